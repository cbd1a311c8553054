#pragma once

// The single pedal of the rack MIDI interfaces (types 5 and 6). It keeps no
// settings of its own: every operation reads or edits, in place, the type-2
// pedal message of the image's current setup, and WritePedalToBox sends it.
//
// Thread: main thread only.

#include "Family07Messages.h"
#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

#include <cstdint>

class PedalListRZ;

inline constexpr uint8_t kType2PedalID = 2;

// Message number index of a press or release list whose first listBytesInUse
// bytes are in use (each MIDI byte two bytes, high nibble first; bit 4 of the
// first byte of every message after the first marks its start). Copies it to
// out, which holds 47 bytes, and returns its length; 0 when there is none.
uint32_t GetNthMsg(const uint8_t* list, uint32_t listBytesInUse, uint32_t index, uint8_t* out);

class PedalType2RZ : public PedalType2Provider {
public:
    PedalType2RZ(MIDIMediatorRZ* mediator, PedalListRZ* list, uint8_t id);

    uint8_t GetID() override { return id_; }
    uint8_t GetPolarity() override;
    void SetPolarity(uint8_t polarity) override;
    PEDAL_TYPE GetType() override;
    // Stores the type as given and broadcasts nothing.
    void SetType(PEDAL_TYPE type) override;
    // The merge cable is always 0: the type-2 message has no room for one.
    PEDAL_CLICK_MSG GetClickMsg() override;
    void SetClickMsg(PEDAL_CLICK_MSG& message) override;
    // Sends the whole 212-byte message and clears its dirty mark. Throws the
    // send's status.
    void WritePedalToBox() override;

    uint32_t GetOutputMergeEnable() override;
    void SetOutputMergeEnable(uint32_t mask) override;
    uint32_t GetNumMsgs(bool list) override;
    // False, changing nothing, when the message is empty or does not fit.
    bool AddMsg(bool list, uint8_t* message, uint8_t length) override;
    uint32_t GetMsg(bool list, uint32_t index, uint8_t* out) override;
    void ClearMsgs() override;
    // A count from the unit above 47 counts as a full list.
    uint32_t GetRemainingMem(bool list) override;

    // True when the last received type-2 message changed a pedal setting.
    bool Update();

private:
    PedalType2Msg& Message() const;
    // The count byte and the list of the press (false) or release (true) list.
    FieldValue<1>& Count(bool list) const;
    ArrayField<1, kType2ListBytes>& List(bool list) const;
    // The list's MIDI byte count, at most 47.
    uint32_t UsedBytes(bool list) const;
    void NotifyChange();

    ScopedReference<MIDIMediatorRZ> mediatorReference_;
    MIDIMediatorRZ* mediator_;
    PedalListRZ* list_;
    uint8_t id_;
};
