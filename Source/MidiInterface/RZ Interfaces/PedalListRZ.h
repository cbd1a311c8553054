#pragma once

// The pedals of a rack unit, learnt from what it sends: pedals A and B of the
// rack sync interface from their pedal records (07 15) and curve tables
// (07 16), and the single pedal of the rack MIDI interfaces from its stored
// type-2 message (07 32).
//
// Thread: main thread only; the mediator calls the Update operations from the
// port's main-loop timer, the pedal pages the rest from user events.

#include "DeviceRecordRZ.h"
#include "Family07Messages.h"
#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "PedalType2RZ.h"
#include "ProviderInterfaces.h"

#include <cstdint>
#include <vector>

class PedalListRZ;

inline constexpr uint8_t kPedalAID = 0x01;
inline constexpr uint8_t kPedalBID = 0x11;

// Pedal A or B: its device record, edited in place and sent back whole, and
// its curve table, sent whenever the curve is set.
class PedalRZ : public PedalQBRRZProvider {
public:
    PedalRZ(MIDIMediatorRZ* mediator, PedalListRZ* list, uint8_t id);

    uint8_t GetID() override { return id_; }
    uint8_t GetPolarity() override;
    // Broadcasts nothing.
    void SetPolarity(uint8_t polarity) override;
    PEDAL_TYPE GetType() override;
    void SetType(PEDAL_TYPE type) override;
    PEDAL_CLICK_MSG GetClickMsg() override;
    void SetClickMsg(PEDAL_CLICK_MSG& message) override;
    // Sends the record as it stands; waits for no reply. A record that is not
    // a whole frame is not sent. Throws the send's status.
    void WritePedalToBox() override;

    PEDAL_NON_CLICK_COMMON GetPedalNonClickCommon() override;
    void SetPedalNonClickCommon(PEDAL_NON_CLICK_COMMON& common) override;
    // Outside the channel form, first switches the record to the default
    // channel message (and broadcasts).
    KNOB_PEDAL_CHANNEL_MIDI_MSG GetChannelMidiMsg() override;
    void SetChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message) override;
    // Outside the system-exclusive form, first switches the record to an empty
    // system-exclusive message (and broadcasts).
    KNOB_PEDAL_SYS_EX_MSG GetSysExMidiMsg() override;
    // A body longer than 28 bytes is refused: nothing changes.
    void SetSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message) override;
    void GetCurve(PEDAL_CURVE& out) override;
    // Stores the curve and sends the whole table at once. Throws the send's status.
    void SetCurve(PEDAL_CURVE& curve) override;

    // Stores a received record; true when a stored byte changed. A record
    // longer than 46 bytes is refused.
    bool Update(uint8_t* message, uint32_t length);
    // Takes over a received curve table, marking the fields that differ.
    void Update(PedalCurveTableMsg& received);

    const DeviceRecordRZ& Record() const { return record_; }
    // False until the pedal has been announced with PedalFound, which waits
    // for its first record.
    bool IsAnnounced() const { return announced_; }
    void MarkAnnounced() { announced_ = true; }

private:
    // Makes bytes 8-16 the default channel message (17 bytes).
    void ResetToChannelDefault();
    void NotifyChange();

    ScopedReference<MIDIMediatorRZ> mediatorReference_;
    MIDIMediatorRZ* mediator_;
    PedalListRZ* list_;
    uint8_t id_;
    PedalCurveTableMsg curve_;
    DeviceRecordRZ record_;
    PEDAL_TYPE lastSetType_ = kPedalOff;
    bool announced_ = false;
};

class PedalListRZ : public PedalListProvider,
                    public MIDIMediatorRZ::PedalCurveTableListener,
                    public MIDIMediatorRZ::PedalMsgListener,
                    public MIDIMediatorRZ::PedalType2Listener {
public:
    explicit PedalListRZ(MIDIMediatorRZ* mediator);
    ~PedalListRZ() override;

    PedalProvider* GetNthPedal(uint32_t index) override;
    uint32_t GetNumPedals() override;
    // One received pedal record, F0 to F7.
    void Update(uint8_t* message, uint32_t length) override;
    // One received curve table.
    void Update(PedalCurveTableMsg* curve) override;
    // The current setup's type-2 pedal message has been stored.
    void UpdatePedalType2() override;

    void NotifyListenersOfPedalChange(PedalProvider* pedal);
    void NotifyListenersOfFoundPedal(PedalProvider* pedal);
    void NotifyListenersOfPedalCurveChange(PedalProvider* pedal);

private:
    PedalProvider* Find(uint8_t id) const;
    PedalRZ* AppendPedal(uint8_t id);

    MediatorReference mediator_;
    std::vector<PedalProvider*> pedals_;
};
