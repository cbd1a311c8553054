/*
 * Keeps a local image of each pedal and turns received bytes into found, changed and curve-changed
 * broadcasts. A received record or curve table is matched to a pedal by its selector bits,
 * creating the pedal on first contact, and is stored before listeners hear of it. Edits work the
 * other way: the setters rewrite the stored record in place, and nothing reaches the unit until
 * WritePedalToBox sends the record whole. A curve is the exception, being sent as soon as it is
 * set. The record's layout depends on the pedal type, so a type change may also rewrite the bytes
 * after the pedal byte and the length.
 */
#include "PedalListRZ.h"

#include "Log.h"

#include <algorithm>
#include <array>

namespace {

constexpr size_t kPedalByte = 6;
constexpr size_t kValue0Byte = 8;
constexpr size_t kValue1Byte = 9;
constexpr size_t kOptionByte = 10;
constexpr size_t kReservedByte = 11;
constexpr size_t kClickThresholdByte = 8;
constexpr size_t kClickDecayByte = 9;
constexpr size_t kClickCableStatusByte = 10;
constexpr size_t kClickStatusHighByte = 11;
constexpr size_t kClickData1Byte = 12;
constexpr size_t kClickData2Byte = 13;
constexpr size_t kClickEndByte = 14;
constexpr uint8_t kClickRecordSize = 15;
constexpr size_t kJTMEndByte = 8;
constexpr uint8_t kJTMRecordSize = 9;

// Pedal byte: bits 0-2 the type code, bit 3 "not a pedal", bit 4 pedal B,
// bit 5 the second polarity.
constexpr uint8_t kTypeCodeMask = 0x07;
constexpr uint8_t kIgnoredBit = 0x08;
constexpr uint8_t kPedalBBit = 0x10;
constexpr uint8_t kPolarity2Bit = 0x20;
// Bits 3 to 5 survive a type change; only the type code is replaced.
constexpr uint8_t kKeptBySetType = 0x38;
constexpr uint8_t kSelectorBits = 0x18;
constexpr uint8_t kCurveSelectPedalB = 0x01;
// The cable sits in bits 4 to 6, so cables 0 to 7 fit without setting bit 7 of a data byte.
constexpr uint8_t kCableMask = 0x70;

constexpr uint8_t kTypeCodeRoland = 0;
constexpr uint8_t kTypeCodeKorg = 1;
constexpr uint8_t kTypeCodeClickOrJTM = 2;
constexpr uint8_t kTypeCodeFootswitch = 3;
constexpr uint8_t kTypeCodeOff = 4;

// The shortest record the unit sends for a pedal.
constexpr uint32_t kMinimumPedalRecord = 8;

// Bytes 8-16 of the default channel message: both values 64, option 0,
// reserved 0, data type 0, cable 0, status 0x80, data byte 0x3C.
constexpr std::array<uint8_t, 9> kChannelDefault = {0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x08, 0x3C, kSysExEnd};
// Bytes 8-14 of the default click: threshold 10, decay 10, cable 0, status
// 0x80, data bytes 0x3C and 0x40.
constexpr std::array<uint8_t, 7> kClickDefault = {0x0A, 0x0A, 0x00, 0x08, 0x3C, 0x40, kSysExEnd};
// The footswitch's defaults: both values 64 and an empty system-exclusive
// message on cable 0.
constexpr uint8_t kFootswitchValue = 0x40;

constexpr KNOB_PEDAL_CHANNEL_MIDI_MSG kDefaultChannelMessage = {0, 0x80, 0x40};

} // namespace

PedalRZ::PedalRZ(MIDIMediatorRZ* mediator, PedalListRZ* list, uint8_t id)
    : mediatorReference_(mediator), mediator_(mediator), list_(list), id_(id)
{
    // A table sent before one was received must still address this pedal.
    curve_.curveSelect = id == kPedalBID ? kCurveSelectPedalB : 0;
}

// Bit 5 set means polarity 2 and clear means 1, so a pedal byte of 0x23 gives 2.
uint8_t PedalRZ::GetPolarity() { return (record_.Get(kPedalByte) & kPolarity2Bit) != 0 ? 2 : 1; }

void PedalRZ::SetPolarity(uint8_t polarity)
{
    const uint8_t pedalByte = record_.Get(kPedalByte);
    // Any value other than 2 selects polarity 1. The type code and the pedal selector are left as
    // they were.
    record_.Set(kPedalByte, polarity == 2 ? pedalByte | kPolarity2Bit : pedalByte & ~kPolarity2Bit);
}

PEDAL_TYPE PedalRZ::GetType()
{
    const uint8_t pedalByte = record_.Get(kPedalByte);
    switch (pedalByte & kTypeCodeMask) {
    case kTypeCodeRoland: return kPedalRoland;
    case kTypeCodeKorg: return kPedalKorg;
    // Click and JTM share type code 2 and are told apart by the pedal B bit: 0x02 reads as click,
    // 0x12 as JTM.
    case kTypeCodeClickOrJTM: return (pedalByte & kPedalBBit) != 0 ? kPedalJTM : kPedalClickToMidi;
    case kTypeCodeFootswitch: return kPedalFootswitch;
    // Codes 4 to 7 all read as off.
    default: return kPedalOff;
    }
}

void PedalRZ::ResetToChannelDefault()
{
    // Written raw because the last default byte is F7, which is not a data byte.
    for (size_t i = 0; i < kChannelDefault.size(); ++i)
        record_.SetRaw(kValue0Byte + i, kChannelDefault[i]);
    record_.SetLength(DeviceRecordRZ::kChannelFormSize);
}

// Rewrites the record's layout to suit the new type, then its type code. The comparison is with
// the type last set through this method, which starts as off and is not changed by a received
// record.
void PedalRZ::SetType(PEDAL_TYPE type)
{
    const PEDAL_TYPE last = lastSetType_;
    uint8_t pedalByte = record_.Get(kPedalByte) & kKeptBySetType;
    // Leaving click: bytes 8 to 14 still hold threshold, decay and a note, which other types would
    // read as values and options.
    if (type != last && last == kPedalClickToMidi)
        ResetToChannelDefault();
    const bool nonClickType = type == kPedalRoland || type == kPedalKorg || type == kPedalFootswitch;
    // A click or JTM layout left in place would lose its F7 to the next edit of
    // bytes 8-16.
    if (nonClickType && !record_.HasMessageForm())
        ResetToChannelDefault();
    switch (type) {
    case kPedalRoland: pedalByte |= kTypeCodeRoland; break;
    case kPedalKorg: pedalByte |= kTypeCodeKorg; break;
    case kPedalClickToMidi:
        pedalByte |= kTypeCodeClickOrJTM;
        // Choosing click again keeps the threshold, decay and message already edited; the defaults
        // go in only on a change of type.
        if (last != kPedalClickToMidi) {
            for (size_t i = 0; i < kClickDefault.size(); ++i)
                record_.SetRaw(kClickThresholdByte + i, kClickDefault[i]);
            record_.SetLength(kClickRecordSize);
        }
        break;
    case kPedalJTM:
        pedalByte |= kTypeCodeClickOrJTM;
        // A JTM record has no value bytes: F7 directly follows byte 7, giving 9 bytes in all.
        record_.SetRaw(kJTMEndByte, kSysExEnd);
        record_.SetLength(kJTMRecordSize);
        break;
    case kPedalFootswitch:
        pedalByte |= kTypeCodeFootswitch;
        // As with click, choosing footswitch again keeps the present values and message.
        if (last != kPedalFootswitch) {
            record_.Set(kValue0Byte, kFootswitchValue);
            record_.Set(kValue1Byte, kFootswitchValue);
            // Calls the record directly rather than SetSysExMidiMsg, which would replace both
            // values of 64 with the first body byte, 0.
            record_.SetSysExForm(KNOB_PEDAL_SYS_EX_MSG{});
        }
        break;
    // Off changes the type code alone; the rest of the record stays in place.
    default: pedalByte |= kTypeCodeOff; break;
    }
    record_.Set(kPedalByte, pedalByte);
    lastSetType_ = type;
    NotifyChange();
}

// Rebuilds the status from two nibbles, as a status byte has bit 7 set and cannot travel as a data
// byte. With bytes 10 and 11 holding 0x23 and 0x09, the cable is 2 and the status 0x93.
PEDAL_CLICK_MSG PedalRZ::GetClickMsg()
{
    const uint8_t cableStatus = record_.Get(kClickCableStatusByte);
    return {record_.Get(kClickThresholdByte),
            record_.Get(kClickDecayByte),
            static_cast<uint8_t>(cableStatus >> 4),
            static_cast<uint8_t>((cableStatus & 0x0F) | record_.Get(kClickStatusHighByte) << 4),
            record_.Get(kClickData1Byte),
            record_.Get(kClickData2Byte)};
}

// Imposes the 15-byte click layout whatever length the record had before. The type code in the
// pedal byte is not touched; that is the work of SetType.
void PedalRZ::SetClickMsg(PEDAL_CLICK_MSG& click)
{
    record_.Set(kClickThresholdByte, click.threshold);
    record_.Set(kClickDecayByte, click.decay);
    record_.Set(kClickCableStatusByte,
                static_cast<uint8_t>(((click.mergeCable << 4) & kCableMask) | (click.status & 0x0F)));
    record_.Set(kClickStatusHighByte, static_cast<uint8_t>(click.status >> 4));
    record_.Set(kClickData1Byte, click.data1);
    record_.Set(kClickData2Byte, click.data2);
    record_.SetRaw(kClickEndByte, kSysExEnd);
    record_.SetLength(kClickRecordSize);
    NotifyChange();
}

void PedalRZ::WritePedalToBox()
{
    // A pedal created by an early curve table has not yet stored a received record.
    if (!record_.IsSendable()) {
        Log("WritePedalToBox: pedal %u holds no whole record\n", id_);
        return;
    }
    mediator_->SendMsg(record_.Data(), record_.Length());
}

// The last value is the data type, which tells whether the record carries a channel or a
// system-exclusive message.
PEDAL_NON_CLICK_COMMON PedalRZ::GetPedalNonClickCommon()
{
    return {record_.Get(kValue0Byte), record_.Get(kValue1Byte), record_.Get(kOptionByte),
            record_.Get(kReservedByte), record_.Get(DeviceRecordRZ::kDataTypeByte)};
}

// Ignores the data type and the reserved value passed in: the first changes only with the message
// form, the second is written as 0.
void PedalRZ::SetPedalNonClickCommon(PEDAL_NON_CLICK_COMMON& common)
{
    record_.Set(kValue0Byte, common.value0);
    record_.Set(kValue1Byte, common.value1);
    record_.Set(kOptionByte, common.option);
    record_.Set(kReservedByte, 0);
    NotifyChange();
}

KNOB_PEDAL_CHANNEL_MIDI_MSG PedalRZ::GetChannelMidiMsg()
{
    if (record_.Get(DeviceRecordRZ::kDataTypeByte) == DeviceRecordRZ::kDataTypeChannel)
        return record_.GetChannelForm();
    // A read in the wrong form alters the record and broadcasts PedalChanged before it returns.
    // The change stays local until WritePedalToBox.
    KNOB_PEDAL_CHANNEL_MIDI_MSG message = kDefaultChannelMessage;
    SetChannelMidiMsg(message);
    return message;
}

void PedalRZ::SetChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message)
{
    record_.SetChannelForm(message);
    NotifyChange();
}

KNOB_PEDAL_SYS_EX_MSG PedalRZ::GetSysExMidiMsg()
{
    if (record_.Get(DeviceRecordRZ::kDataTypeByte) == DeviceRecordRZ::kDataTypeSysEx)
        return record_.GetSysExForm();
    KNOB_PEDAL_SYS_EX_MSG message = {};
    SetSysExMidiMsg(message);
    return message;
}

void PedalRZ::SetSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message)
{
    // Checked before the first write, so a refused message leaves the values and the form as they
    // were.
    if (message.length > kMaxSysExBodyLength)
        return;
    // Both values follow the first body byte, even for an empty body; the empty message made by
    // GetSysExMidiMsg therefore sets them to 0.
    record_.Set(kValue0Byte, message.body[0]);
    record_.Set(kValue1Byte, message.body[0]);
    record_.SetSysExForm(message);
    NotifyChange();
}

void PedalRZ::GetCurve(PEDAL_CURVE& out)
{
    const auto& entries = curve_.curve.Elements();
    for (size_t i = 0; i < entries.size(); ++i)
        out.curve[i] = entries[i].Get();
}

void PedalRZ::SetCurve(PEDAL_CURVE& in)
{
    auto& entries = curve_.curve.Elements();
    // Each field write keeps seven bits per byte and marks the table dirty.
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = in.curve[i];
    // Sent before the broadcast: if the send throws, the new curve is already stored but listeners
    // are not told.
    mediator_->SendMsg(curve_);
    list_->NotifyListenersOfPedalCurveChange(this);
}

bool PedalRZ::Update(uint8_t* message, uint32_t length)
{
    // Stays silent; the list decides from the result whether to announce the pedal, report a
    // change or do nothing.
    return record_.Store(message, length);
}

void PedalRZ::Update(PedalCurveTableMsg& received)
{
    curve_.Copy(received);
}

void PedalRZ::NotifyChange() { list_->NotifyListenersOfPedalChange(this); }

PedalListRZ::PedalListRZ(MIDIMediatorRZ* mediator) : mediator_(this, mediator) {}

// Drops the reference the list has held on each pedal since creating it, newest first.
PedalListRZ::~PedalListRZ()
{
    for (auto pedal = pedals_.rbegin(); pedal != pedals_.rend(); ++pedal)
        (*pedal)->RemoveReference();
}

// The index follows the order of first contact, not the ID, and may reach a pedal that has not
// been announced yet. Null when out of range.
PedalProvider* PedalListRZ::GetNthPedal(uint32_t index)
{
    return index < pedals_.size() ? pedals_[index] : nullptr;
}

uint32_t PedalListRZ::GetNumPedals() { return static_cast<uint32_t>(pedals_.size()); }

PedalProvider* PedalListRZ::Find(uint8_t id) const
{
    const auto found = std::find_if(pedals_.begin(), pedals_.end(),
                                    [id](PedalProvider* pedal) { return pedal->GetID() == id; });
    return found != pedals_.end() ? *found : nullptr;
}

// Adds the pedal without announcing it; the callers decide when listeners hear of it.
PedalRZ* PedalListRZ::AppendPedal(uint8_t id)
{
    auto* pedal = new PedalRZ(mediator_.get(), this, id);
    pedals_.push_back(pedal);
    return pedal;
}

void PedalListRZ::Update(uint8_t* message, uint32_t length)
{
    Log("UpdatePedalMsg\n");
    // The minimum length also guarantees that the pedal byte at index 6 can be read.
    if (message == nullptr || length < kMinimumPedalRecord || length > DeviceRecordRZ::kCapacity)
        return;
    const uint8_t selector = message[kPedalByte] & kSelectorBits;
    if ((selector & kIgnoredBit) != 0)
        return;
    // A pedal byte of 0x32 leaves 0x10 after masking, which becomes 0x11, pedal B; 0x02 leaves 0
    // and becomes 0x01, pedal A.
    const uint8_t id = selector | kPedalAID;
    auto* pedal = dynamic_cast<PedalRZ*>(Find(id));
    if (pedal == nullptr)
        pedal = AppendPedal(id);
    // Stored first, so a listener that queries the pedal during the broadcast sees the new record.
    const bool changed = pedal->Update(message, length);
    // The first record is announced even when no stored byte changed; later ones are reported only
    // if they differ. The mark is set before the broadcast so that a nested update cannot announce
    // the pedal twice.
    if (!pedal->IsAnnounced()) {
        pedal->MarkAnnounced();
        NotifyListenersOfFoundPedal(pedal);
    } else if (changed) {
        NotifyListenersOfPedalChange(pedal);
    }
}

void PedalListRZ::Update(PedalCurveTableMsg* curve)
{
    Log("UpdatePedalCurve\n");
    if (curve == nullptr)
        return;
    const uint8_t selector = curve->curveSelect;
    if ((selector & kIgnoredBit) != 0)
        return;
    // The curve table selects the pedal with bit 0, not bit 4, hence the shift: a selector of 1
    // gives 0x11, 0 gives 0x01.
    const uint8_t id = static_cast<uint8_t>((selector & kCurveSelectPedalB) << 4 | kPedalAID);
    auto* pedal = dynamic_cast<PedalRZ*>(Find(id));
    // A curve may come before its pedal's record: the pedal keeps it and is
    // announced when the record arrives.
    if (pedal == nullptr)
        pedal = AppendPedal(id);
    pedal->Update(*curve);
    // Each table for an announced pedal is broadcast, even one equal to the stored curve.
    if (pedal->IsAnnounced())
        NotifyListenersOfPedalCurveChange(pedal);
}

void PedalListRZ::UpdatePedalType2()
{
    Log("UpdatePedalType2Msg\n");
    // The message itself lives in the mediator's current setup, so a known pedal has nothing to
    // store and only checks for changed fields.
    if (auto* pedal = dynamic_cast<PedalType2RZ*>(Find(kType2PedalID))) {
        if (pedal->Update())
            NotifyListenersOfPedalChange(pedal);
        return;
    }
    auto* pedal = new PedalType2RZ(mediator_.get(), this, kType2PedalID);
    pedals_.push_back(pedal);
    pedal->Update();
    // The first notice announces the pedal whether or not a field is marked as changed.
    NotifyListenersOfFoundPedal(pedal);
}

void PedalListRZ::NotifyListenersOfPedalChange(PedalProvider* pedal)
{
    BroadcastMessage(this, &PedalListProvider::Listener::PedalChanged, pedal);
}

void PedalListRZ::NotifyListenersOfFoundPedal(PedalProvider* pedal)
{
    BroadcastMessage(this, &PedalListProvider::Listener::PedalFound, pedal);
}

void PedalListRZ::NotifyListenersOfPedalCurveChange(PedalProvider* pedal)
{
    BroadcastMessage(this, &PedalListProvider::Listener::PedalCurveChanged, pedal);
}
