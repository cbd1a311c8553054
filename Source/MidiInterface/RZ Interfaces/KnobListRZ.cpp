/*
 * Keeps one editable record per knob id and tells listeners when a knob appears or changes.
 * Received records enter through KnobListRZ::Update, which finds the knob by id or creates it, and
 * the knob stores the bytes in its DeviceRecordRZ. Setters change that stored record and notify
 * through the list, but nothing reaches the unit until WriteKnobToBox sends the whole record.
 */
#include "KnobListRZ.h"

#include "Log.h"

namespace {

// Positions in the whole frame, counted from F0 at 0; the id is the first byte after the six-byte
// header.
constexpr size_t kIdByte = 6;
constexpr size_t kTopLimitByte = 8;
constexpr size_t kBottomLimitByte = 9;
constexpr size_t kStepPerClickByte = 10;
constexpr size_t kStartValueByte = 11;
// The shortest record the unit sends for a knob.
constexpr uint32_t kMinimumKnobRecord = 14;
// Ids with this bit set are not knobs.
constexpr uint8_t kIgnoredIdBit = 0x08;

} // namespace

KnobRZ::KnobRZ(MIDIMediatorRZ* mediator, KnobListRZ* list, uint8_t id)
    : mediatorReference_(mediator), mediator_(mediator), list_(list), id_(id)
{
}

uint8_t KnobRZ::GetKnobTopLimit() { return record_.Get(kTopLimitByte); }
void KnobRZ::SetKnobTopLimit(uint8_t value) { SetByte(kTopLimitByte, value); }
uint8_t KnobRZ::GetKnobBottomLimit() { return record_.Get(kBottomLimitByte); }
void KnobRZ::SetKnobBottomLimit(uint8_t value) { SetByte(kBottomLimitByte, value); }
uint8_t KnobRZ::GetKnobStepPerClick() { return record_.Get(kStepPerClickByte); }
void KnobRZ::SetKnobStepPerClick(uint8_t value) { SetByte(kStepPerClickByte, value); }
uint8_t KnobRZ::GetKnobStartValue() { return record_.Get(kStartValueByte); }
void KnobRZ::SetKnobStartValue(uint8_t value) { SetByte(kStartValueByte, value); }
uint8_t KnobRZ::GetKnobMidiDataType() { return record_.Get(DeviceRecordRZ::kDataTypeByte); }
void KnobRZ::SetKnobMidiDataType(uint8_t type) { SetByte(DeviceRecordRZ::kDataTypeByte, type); }

KNOB_PEDAL_CHANNEL_MIDI_MSG KnobRZ::GetKnobChannelMidiMsg() { return record_.GetChannelForm(); }

void KnobRZ::SetKnobChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message)
{
    record_.SetChannelForm(message);
    list_->NotifyListenersOfKnobChange(this);
}

KNOB_PEDAL_SYS_EX_MSG KnobRZ::GetKnobSysExMidiMsg() { return record_.GetSysExForm(); }

void KnobRZ::SetKnobSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message)
{
    // Refused before the first write, so an overlong body leaves the top limit as it was too.
    if (message.length > kMaxSysExBodyLength)
        return;
    // The unit takes the top limit of a system-exclusive knob from its first body byte.
    record_.Set(kTopLimitByte, message.body[0]);
    record_.SetSysExForm(message);
    // Both writes above go straight to the record, not through SetByte, so listeners hear of the
    // edit once and see it complete.
    list_->NotifyListenersOfKnobChange(this);
}

void KnobRZ::WriteKnobToBox()
{
    if (!record_.IsSendable()) {
        Log("WriteKnobToBox: knob %u holds no whole record\n", id_);
        return;
    }
    mediator_->SendMsg(record_.Data(), record_.Length());
}

bool KnobRZ::Update(uint8_t* message, uint32_t length)
{
    return record_.Store(message, length);
}

// Notifies even when the value equals the stored one, unlike a received record, which is announced
// only if a byte changed.
void KnobRZ::SetByte(size_t position, uint8_t value)
{
    record_.Set(position, value);
    list_->NotifyListenersOfKnobChange(this);
}

KnobListRZ::KnobListRZ(MIDIMediatorRZ* mediator) : mediator_(this, mediator) {}

KnobListRZ::~KnobListRZ()
{
    // The list holds a reference to each knob it created and gives it up here, newest first.
    for (auto knob = knobs_.rbegin(); knob != knobs_.rend(); ++knob)
        (*knob)->RemoveReference();
}

void KnobListRZ::Update(uint8_t* message, uint32_t length)
{
    Log("UpdateKnobMsg\n");
    // Accepts 14 bytes up to the record's capacity; the lower bound also covers the read of the id
    // at byte 6.
    if (message == nullptr || length < kMinimumKnobRecord || length > DeviceRecordRZ::kCapacity)
        return;
    const uint8_t id = message[kIdByte];
    // For example id 0x09 has the bit and is dropped, while 0x01 goes on.
    if ((id & kIgnoredIdBit) != 0)
        return;
    for (KnobRZ* knob : knobs_) {
        if (knob->GetID() == id) {
            if (knob->Update(message, length))
                NotifyListenersOfKnobChange(knob);
            return;
        }
    }
    auto* knob = new KnobRZ(mediator_.get(), this, id);
    // The record is stored before KnobFound goes out, so a listener can read the knob's values at
    // once. A new knob is announced as found only, not also as changed.
    knobs_.push_back(knob);
    knob->Update(message, length);
    BroadcastMessage(this, &KnobListProvider::Listener::KnobFound, static_cast<KnobProvider*>(knob));
}

// The index follows the order in which knobs were first seen; past the end the result is null.
KnobProvider* KnobListRZ::GetNthKnob(uint32_t index)
{
    return index < knobs_.size() ? knobs_[index] : nullptr;
}

uint32_t KnobListRZ::GetNumKnobs()
{
    return static_cast<uint32_t>(knobs_.size());
}

void KnobListRZ::NotifyListenersOfKnobChange(KnobProvider* knob)
{
    BroadcastMessage(this, &KnobListProvider::Listener::KnobChanged, knob);
}
