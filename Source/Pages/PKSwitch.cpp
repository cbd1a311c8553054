/*
 * Shows a footswitch's message and stores what the user changes, in one of two forms, channel
 * message or system-exclusive. RefreshView picks the form by the record's dataType and shows the
 * matching controls. ListenToMessage reads the controls, stores the part that belongs to the
 * sender, with StoreSysEx for typed text, writes the pedal if the store worked, and refreshes. The
 * pedal's two message getters are not plain reads: asking for the form the pedal does not hold
 * converts it, so a path has to settle the form before it calls one.
 */
#include "PKSwitch.h"

#include "MIDIMsgString.h"
#include "NumberedItems.h"
#include "PedalSubPages.h"
#include "XMLSerializableUtils.h"

#include <algorithm>
#include <array>

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<unsigned long>;

constexpr unsigned long kSysExKind = 0xF0;
// The values are status bytes with channel 0, so a kind can be combined with a channel: 0x90 and 2
// make 0x92.
constexpr MenuItem kKindItems[] = {
    {"Note on", 0x90},           {"Note off", 0x80},        {"Patch change", 0xC0},        {"Controller", 0xB0},
    {"Channel aftertouch", 0xD0}, {"Poly aftertouch", 0xA0}, {"System exclusive", kSysExKind},
};
constexpr MenuItem kPolarityItems[] = {{"+", 1}, {"-", 2}};

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;

constexpr Rect kKindLabel{10, 0, 110, 10};
constexpr Point kKindMenu{10, 10};
constexpr float kKindMenuWidth = 130;
constexpr Rect kPolarityLabel{155, 0, 110, 10};
constexpr Point kPolarityMenu{155, 10};
constexpr Rect kCableLabel{10, 40, 110, 10};
constexpr Point kCableMenu{10, 50};
constexpr Rect kChannelLabel{125, 40, 110, 10};
constexpr Point kChannelMenu{125, 50};
// The text field shares its place with the down and up controls; ShowChannelControls shows one
// group at a time.
constexpr Point kSysExField{10, 80};
constexpr float kSysExFieldWidth = 200;
constexpr char kInitialSysEx[] = "f0 f7";
constexpr Rect kDownLabel{10, 80, 110, 10};
constexpr Rect kUpLabel{125, 80, 110, 10};
constexpr Point kDownField{10, 90};
constexpr Point kUpField{125, 90};
constexpr Rect kDataLabel{10, 120, 110, 10};
constexpr Point kDataField{10, 130};

} // namespace

void PKSwitch::Init()
{
    fKindLabel.Init(this, LookupString("Midi Message"), kKindLabel, kTextAlignStart);
    fKind.Init(this, kKindMenu, kKindMenuWidth);
    fKind.AddItems(kKindItems);
    fPolarityLabel.Init(this, LookupString("Polarity"), kPolarityLabel, kTextAlignStart);
    fPolarity.Init(this, kPolarityMenu, PedalSubPages::kSmallWidth);
    fPolarity.AddItems(kPolarityItems);
    fPolarity.SelectValue(1);
    fCableLabel.Init(this, LookupString("Merge with cable"), kCableLabel, kTextAlignStart);
    fCable.Init(this, kCableMenu, PedalSubPages::kSmallWidth);
    AddNumberedItems(fCable, " In ", PedalSubPages::kCables);
    fChannelLabel.Init(this, LookupString("Channel"), kChannelLabel, kTextAlignStart);
    fChannel.Init(this, kChannelMenu, PedalSubPages::kSmallWidth);
    AddNumberedItems(fChannel, "", PedalSubPages::kChannels);
    fSysEx.Init(this, kSysExField, kSysExFieldWidth, false);
    fSysEx.SetText(UString(kInitialSysEx, UString::kASCII));
    fDownLabel.Init(this, LookupString("Down velocity"), kDownLabel, kTextAlignStart);
    fUpLabel.Init(this, LookupString("Up velocity"), kUpLabel, kTextAlignStart);
    PedalSubPages::InitDataField(this, fDown, kDownField);
    PedalSubPages::InitDataField(this, fUp, kUpField);
    fDataLabel.Init(this, LookupString("Pitch "), kDataLabel, kTextAlignStart);
    PedalSubPages::InitDataField(this, fData, kDataField);
    for (Provider* widget : std::initializer_list<Provider*>{&fKind, &fPolarity, &fCable, &fChannel, &fDown, &fUp,
                                                              &fData, &fSysEx})
        DependUpon(widget);
}

void PKSwitch::ShowPedal(PedalQBRRZProvider* pedal)
{
    fPedal = pedal;
    if (pedal != nullptr)
        RefreshView();
    ShowHide(pedal != nullptr);
}

// The data field and its label are left to RefreshView, since not every channel message needs
// them.
void PKSwitch::ShowChannelControls(bool show)
{
    fSysEx.ShowHide(!show);
    for (View* view : std::initializer_list<View*>{&fDownLabel, &fDown, &fUpLabel, &fUp, &fChannelLabel, &fChannel})
        view->ShowHide(show);
}

void PKSwitch::RefreshView()
{
    PedalQBRRZProvider* pedal = fPedal;
    if (pedal == nullptr)
        return;
    const PEDAL_NON_CLICK_COMMON common = pedal->GetPedalNonClickCommon();
    // Tested before a message is read, because GetChannelMidiMsg would turn a system-exclusive
    // pedal into a channel one.
    if (common.dataType != 0) {
        ShowChannelControls(false);
        fDataLabel.ShowHide(false);
        fData.ShowHide(false);
        const KNOB_PEDAL_SYS_EX_MSG message = pedal->GetSysExMidiMsg();
        // The record cannot hold more; a longer claim is the device's error.
        const size_t length = std::min(message.length, kMaxSysExBodyLength);
        std::array<uint8_t, kMaxSysExText> bytes{};
        bytes[0] = kSysExStart;
        std::copy_n(message.body, length, bytes.begin() + 1);
        // A body of 2 bytes puts the end mark at index 3 and gives a text of 4 bytes; the longest
        // body fills the array exactly.
        bytes[length + 1] = kSysExEnd;
        fSysEx.SetText(MidiToStr(bytes.data(), static_cast<long>(length + 2)));
        fKind.SelectValue(kSysExKind);
        fCable.SelectValue(message.cable);
        fPolarity.SelectValue(pedal->GetPolarity());
        return;
    }
    ShowChannelControls(true);
    const KNOB_PEDAL_CHANNEL_MIDI_MSG message = pedal->GetChannelMidiMsg();
    fPolarity.SelectValue(pedal->GetPolarity());
    fCable.SelectValue(message.cable);
    fDown.Set(common.value1);
    fUp.Set(common.value0);
    fChannel.SelectValue(message.status & 0x0Fu);
    fData.Set(message.data1);
    const unsigned long kind = message.status & 0xF0u;
    fKind.SelectValue(kind);
    // In MIDI, patch change and channel aftertouch carry a single data byte, so the data field is
    // hidden for them while the down and up values stay.
    const bool data = kind != 0xC0 && kind != 0xD0;
    fDataLabel.ShowHide(data);
    fData.ShowHide(data);
    if (kind == 0xB0) {
        fDataLabel.fText = LookupString("Controller");
    } else {
        fDataLabel.fText = LookupString("Pitch ");
        fDataLabel.fText.append(NumToNoteStr(static_cast<uint8_t>(std::clamp(fData.Get(), 0L, 255L))));
    }
    fDataLabel.Inval();
}

void PKSwitch::ListenToMessage(const void* sender, unsigned long)
{
    PedalQBRRZProvider* pedal = fPedal;
    if (pedal == nullptr || PedalSubPages::Dismissed(sender, {&fKind, &fPolarity, &fCable, &fChannel}))
        return;
    // Every control is read before the first write: each setter announces,
    // and the pedal page shows this sub-page again, which resets them.
    const auto kind = fKind.GetCurrentValue();
    const bool sysEx = kind == kSysExKind;
    const auto cable = static_cast<uint8_t>(fCable.GetCurrentValue().value_or(0));
    const auto channel = static_cast<uint8_t>(fChannel.GetCurrentValue().value_or(0));
    const auto down = static_cast<uint8_t>(fDown.Get());
    const auto up = static_cast<uint8_t>(fUp.Get());
    const auto data = static_cast<uint8_t>(fData.Get());
    // Reads the record anew and replaces two values, so its other fields stay; the values
    // themselves are the ones captured above.
    const auto storeValues = [&] {
        PEDAL_NON_CLICK_COMMON common = pedal->GetPedalNonClickCommon();
        common.value1 = down;
        common.value0 = up;
        pedal->SetPedalNonClickCommon(common);
    };
    bool stored = true;
    // A cable change on a system-exclusive message belongs here: the branch for single fields
    // below calls GetChannelMidiMsg, which would convert the pedal.
    if ((sender == &fKind || sender == &fCable) && sysEx) {
        stored = StoreSysEx(*pedal, cable);
    } else if (sender == &fKind && kind) {
        storeValues();
        // Built from the captured controls rather than the stored message, which may still be
        // system-exclusive. Kind 0xB0 and channel 2 give status 0xB2.
        KNOB_PEDAL_CHANNEL_MIDI_MSG message = {cable, static_cast<uint8_t>(*kind | channel), data};
        pedal->SetChannelMidiMsg(message);
    } else if (sender == &fPolarity) {
        pedal->SetPolarity(static_cast<uint8_t>(fPolarity.GetCurrentValue().value_or(1)));
    } else if (sender == &fCable || sender == &fChannel || sender == &fData) {
        // One field of the stored message changes and the rest stays: status 0x92 with channel 5
        // becomes 0x95.
        KNOB_PEDAL_CHANNEL_MIDI_MSG message = pedal->GetChannelMidiMsg();
        if (sender == &fCable)
            message.cable = cable;
        else if (sender == &fChannel)
            message.status = static_cast<uint8_t>((message.status & 0xF0) | channel);
        else
            message.data1 = data;
        pedal->SetChannelMidiMsg(message);
    } else if (sender == &fDown || sender == &fUp) {
        storeValues();
    } else if (sender == &fSysEx) {
        stored = StoreSysEx(*pedal, cable);
    } else {
        return;
    }
    if (stored)
        pedal->WritePedalToBox();
    // Also brings the data field and its label in line with the new kind.
    RefreshView();
}

bool PKSwitch::StoreSysEx(PedalQBRRZProvider& pedal, uint8_t cable)
{
    // A pedal holding a channel message turns to an empty SysEx here (and
    // announces it, which shows that message's text in the field).
    KNOB_PEDAL_SYS_EX_MSG message = pedal.GetSysExMidiMsg();
    std::array<uint8_t, kMaxSysExText> bytes{};
    size_t count = 0;
    // The text is read after the getter above, so a switch from a channel message picks up the
    // text of the fresh empty message, not what the field held before.
    if (!StrToMidi(fSysEx.GetText(), bytes.data(), bytes.size(), count))
        return false;
    if (count >= 2 && CheckSysEx(std::span(bytes.data(), count), kMaxSysExText) != SysExCheck::kStorable)
        return false;
    // The first and the last byte are the frame, whatever they are.
    const size_t length = count >= 2 ? count - 2 : 0;
    message.cable = cable;
    message.length = static_cast<uint8_t>(length);
    // Clears what a longer earlier body left behind the new length.
    std::fill(std::begin(message.body), std::end(message.body), 0);
    // Starts behind the first frame byte: 5 parsed bytes give length 3, copied from indexes 1 to
    // 3. The array holds the longest body plus two, so the length cannot exceed the body; length 0
    // copies nothing.
    std::copy_n(bytes.begin() + 1, length, message.body);
    pedal.SetSysExMidiMsg(message);
    return true;
}

} // namespace Velmo
