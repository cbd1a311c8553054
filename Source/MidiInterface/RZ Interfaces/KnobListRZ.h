#pragma once

// The knobs of the rack sync interface, learnt from the knob records (07 17)
// that the unit sends: one KnobRZ per knob id, in the order first seen.
//
// Thread: main thread only; the mediator calls Update from the port's
// main-loop timer, the knob page the rest from user events.

#include "DeviceRecordRZ.h"
#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

#include <cstdint>
#include <vector>

class KnobListRZ;

// One knob: its device record, edited in place and sent back whole.
class KnobRZ : public KnobProvider {
public:
    // The record arrives with the first Update, which the list calls at once.
    KnobRZ(MIDIMediatorRZ* mediator, KnobListRZ* list, uint8_t id);

    uint8_t GetID() override { return id_; }
    uint8_t GetKnobTopLimit() override;
    void SetKnobTopLimit(uint8_t value) override;
    uint8_t GetKnobBottomLimit() override;
    void SetKnobBottomLimit(uint8_t value) override;
    uint8_t GetKnobStepPerClick() override;
    void SetKnobStepPerClick(uint8_t value) override;
    uint8_t GetKnobStartValue() override;
    void SetKnobStartValue(uint8_t value) override;
    uint8_t GetKnobMidiDataType() override;
    void SetKnobMidiDataType(uint8_t type) override;
    KNOB_PEDAL_CHANNEL_MIDI_MSG GetKnobChannelMidiMsg() override;
    void SetKnobChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message) override;
    KNOB_PEDAL_SYS_EX_MSG GetKnobSysExMidiMsg() override;
    // A body longer than 28 bytes is refused: nothing changes.
    void SetKnobSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message) override;
    // Sends the record as it stands; waits for no reply. A record that is not
    // a whole frame (never received) is not sent. Throws the send's status.
    void WriteKnobToBox() override;

    // Stores a received record; true when a stored byte changed. A record
    // longer than 46 bytes is refused.
    bool Update(uint8_t* message, uint32_t length);

    const DeviceRecordRZ& Record() const { return record_; }

private:
    void SetByte(size_t position, uint8_t value);

    ScopedReference<MIDIMediatorRZ> mediatorReference_;
    MIDIMediatorRZ* mediator_;
    KnobListRZ* list_;
    uint8_t id_;
    DeviceRecordRZ record_;
};

class KnobListRZ : public MIDIMediatorRZ::KnobMsgListener, public KnobListProvider {
public:
    explicit KnobListRZ(MIDIMediatorRZ* mediator);
    ~KnobListRZ() override;

    // One received knob record, F0 to F7.
    void Update(uint8_t* message, uint32_t length) override;
    KnobProvider* GetNthKnob(uint32_t index) override;
    uint32_t GetNumKnobs() override;

    void NotifyListenersOfKnobChange(KnobProvider* knob);

private:
    MediatorReference mediator_;
    std::vector<KnobRZ*> knobs_;
};
