/*
 * Carries the chosen knob's settings between the device's record and the page's controls, in both
 * directions. UpdateView reads the knob into the number fields and into fMessage and fCable, then
 * hands those two to the message editor. An edit comes in through ListenToMessage or
 * MidiMsgChanged and ends in UpdateKnob, which writes all the settings to the knob, whichever one
 * changed, and then reads them again. While it writes, fUpdating makes KnobChanged ignore the
 * knob's own announcements.
 */
#include "KnobView.h"

#include "MessageBox.h"
#include "XMLSerializableUtils.h"

#include <algorithm>
#include <string>

namespace Velmo {

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr long kKnobCables = 8;
constexpr uint8_t kDataTypeChannel = 0;
constexpr uint8_t kDataTypeSysEx = 1;

constexpr Rect kKnobLabel{10, 14, 45, 10};
constexpr Point kKnobMenu{55, 10};
constexpr float kKnobMenuWidth = 110;
constexpr float kFieldWidth = 60;
constexpr long kHighestValue = 127;
constexpr float kEditorTop = 130;
constexpr float kEditorHeight = 200;

struct FieldSpec {
    const char* label;
    Rect labelRect;
    Point origin;
};

// Set while the page writes to a knob, on every way out.
class UpdatingScope {
public:
    explicit UpdatingScope(bool& flag) : fFlag(flag) { fFlag = true; }
    ~UpdatingScope() { fFlag = false; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& fFlag;
};

// Indexed by KnobView::Field, so the rows must stay in the order of that enumeration.
constexpr FieldSpec kFieldSpecs[KnobView::kFieldCount] = {
    {"Steps Per Click", Rect{10, 50, 110, 10}, Point{10, 60}},
    {"Default value", Rect{125, 50, 110, 10}, Point{125, 60}},
    {"Minimum value", Rect{10, 90, 110, 10}, Point{10, 100}},
    {"Maximum value", Rect{125, 90, 110, 10}, Point{125, 100}},
};

} // namespace

KnobView::KnobView()
{
    const uint8_t initial[] = {0x80, 0x3C, 0x7F};
    fMessage.SetData(initial, sizeof initial);
}

// fKnobs is the first member declared and would be destroyed last, so it is released here, while
// the menu and fields that KnobFound and KnobChanged use still exist.
KnobView::~KnobView() { fKnobs.Release(); }

void KnobView::Init(MidiInterfaceProvider* device)
{
    if (device == nullptr)
        return;
    fKnobs.Hold(this, device->GetKnobs());
    fKnobLabel.Init(this, LookupString("Knob"), kKnobLabel, kTextAlignStart);
    fKnobMenu.Init(this, kKnobMenu, kKnobMenuWidth);
    for (size_t i = 0; i < kFieldCount; ++i) {
        fLabels[i].Init(this, LookupString(kFieldSpecs[i].label), kFieldSpecs[i].labelRect, kTextAlignStart);
        fFields[i].Init(this, kFieldSpecs[i].origin, kFieldWidth, 0, kHighestValue, false, false);
    }
    fEditor.Init(this, Rect{0, kEditorTop, GetDimensions().width, kEditorHeight}, this, true);
    fKnobMenu.ClearAll();
    DependUpon(&fKnobMenu);
    for (NumericEditBox& field : fFields)
        DependUpon(&field);
}

KnobProvider* KnobView::GetCurrentKnob() const
{
    if (!fKnobs || fKnobs->GetNumKnobs() == 0)
        return nullptr;
    return fKnobMenu.GetCurrentValue().value_or(nullptr);
}

void KnobView::KnobFound(KnobProvider* knob)
{
    if (knob == nullptr)
        return;
    // The id is read as signed and counted from one: 0 becomes "Knob 1", and 255, read as -1,
    // becomes "Knob 0".
    const int number = static_cast<int8_t>(knob->GetID()) + 1;
    fKnobMenu.AddString(UString("Knob " + std::to_string(number), UString::kASCII), knob);
    if (fKnobs && fKnobs->GetNumKnobs() == 1)
        fKnobMenu.SelectValue(knob);
    UpdateView();
}

void KnobView::KnobChanged(KnobProvider* knob)
{
    if (fUpdating || knob == nullptr || knob != GetCurrentKnob())
        return;
    UpdateView();
}

void KnobView::UpdateView()
{
    KnobProvider* knob = GetCurrentKnob();
    if (knob == nullptr)
        return;
    fFields[kStep].Set(knob->GetKnobStepPerClick());
    fFields[kDefault].Set(knob->GetKnobStartValue());
    fFields[kMinimum].Set(knob->GetKnobBottomLimit());
    fFields[kMaximum].Set(knob->GetKnobTopLimit());
    const bool sysEx = knob->GetKnobMidiDataType() != kDataTypeChannel;
    for (size_t i = 0; i < kFieldCount; ++i) {
        fFields[i].ShowHide(!sysEx);
        fLabels[i].ShowHide(!sysEx);
    }
    if (sysEx) {
        const KNOB_PEDAL_SYS_EX_MSG stored = knob->GetKnobSysExMidiMsg();
        // The record cannot hold more; a longer claim is the device's error.
        const size_t length = std::min(stored.length, kMaxSysExBodyLength);
        // Two bytes more than the body for the frame: a body of 7D 01 02 becomes F0 7D 01 02 F7,
        // five bytes.
        uint8_t bytes[kMaxSysExBodyLength + 2];
        bytes[0] = kSysExStart;
        std::copy_n(stored.body, length, bytes + 1);
        bytes[length + 1] = kSysExEnd;
        fCable = stored.cable;
        fMessage.SetData(bytes, length + 2);
    } else {
        const KNOB_PEDAL_CHANNEL_MIDI_MSG stored = knob->GetKnobChannelMidiMsg();
        const uint8_t bytes[] = {stored.status, stored.data1, knob->GetKnobTopLimit()};
        fCable = stored.cable;
        fMessage.SetData(bytes, sizeof bytes);
    }
    fEditor.SetupMsg(kKnobCables, fCable, EditMidiMsg::kChannelKindsAndSysEx, &fMessage);
}

void KnobView::MidiMsgChanged()
{
    const MIDIMsgString& edited = fEditor.GetCurrentMessage();
    const char* refusal = nullptr;
    // The length is tested first, so CheckSysEx can only refuse a message for a missing frame or a
    // status byte in the body: F0 alone and F0 90 F7 both fail. A refusal returns before fMessage
    // and fCable are touched, and they keep the last accepted message.
    if (edited.GetLength() > kMaxMessageLength)
        refusal = "knobmsgtobig";
    else if (edited.GetDataAt(0) == kSysExStart && CheckSysEx(edited.GetData(), kMaxMessageLength) != SysExCheck::kStorable)
        refusal = "knobmsginvalid";
    if (refusal != nullptr) {
        MessageBox(LookupString(refusal), LookupString("Invalid Message"), kMessageBoxOK);
        return;
    }
    fMessage = edited;
    fCable = fEditor.GetCable();
    UpdateKnob();
}

void KnobView::ListenToMessage(const void* sender, unsigned long)
{
    // Choosing a knob only reads it; any other sender is a number field, and its edit is written.
    if (sender == &fKnobMenu) {
        if (fKnobMenu.GetChosenValue())
            UpdateView();
        return;
    }
    UpdateKnob();
}

void KnobView::UpdateKnob()
{
    KnobProvider* knob = GetCurrentKnob();
    if (knob == nullptr)
        return;
    {
        // The knob announces each write; the page shows it once, at the end.
        const UpdatingScope updating(fUpdating);
        WriteKnob(*knob);
    }
    // Read back, so that the page shows what the knob kept rather than what was typed.
    UpdateView();
}

void KnobView::WriteKnob(KnobProvider& knob)
{
    knob.SetKnobBottomLimit(static_cast<uint8_t>(fFields[kMinimum].Get()));
    knob.SetKnobTopLimit(static_cast<uint8_t>(fFields[kMaximum].Get()));
    knob.SetKnobStartValue(static_cast<uint8_t>(fFields[kDefault].Get()));
    knob.SetKnobStepPerClick(static_cast<uint8_t>(fFields[kStep].Get()));
    knob.SetKnobMidiDataType(fMessage.GetDataAt(0) == kSysExStart ? kDataTypeSysEx : kDataTypeChannel);
    // Asks the knob again instead of reusing the test above, so that the record written matches
    // the type the knob now reports.
    if (knob.GetKnobMidiDataType() != kDataTypeChannel) {
        // The last byte is taken as the closing F7 whatever it is.
        KNOB_PEDAL_SYS_EX_MSG message = {};
        const std::span<const uint8_t> bytes = fMessage.GetData();
        // Sizes below two would wrap around in the subtraction, so they give an empty body. F0 7D
        // 01 F7 has four bytes and gives length 2, body 7D 01.
        const size_t length = bytes.size() >= 2 ? std::min(bytes.size() - 2, size_t{kMaxSysExBodyLength}) : 0;
        message.length = static_cast<uint8_t>(length);
        message.cable = fCable;
        std::copy_n(bytes.begin() + (bytes.empty() ? 0 : 1), length, message.body);
        knob.SetKnobSysExMidiMsg(message);
    } else {
        // Only the status and the first data byte go into this record; the maximum, which
        // UpdateView puts in the third byte of fMessage, was written from its own field above.
        KNOB_PEDAL_CHANNEL_MIDI_MSG message = {fCable, fMessage.GetDataAt(0), fMessage.GetDataAt(1)};
        knob.SetKnobChannelMidiMsg(message);
    }
    knob.WriteKnobToBox();
}

} // namespace Velmo
