/*
 * Edits one MIDI message through menus for kind, cable and channel, two number fields and a hex
 * field. Each kind keeps its own message in fTemplates, so going back to a kind brings back the
 * values last set there. After Init, SetupMsg takes the message and the limits; SetupData then
 * rebuilds the menus, and RefreshData makes the selected kind current in fCurrent and fills the
 * other widgets. Changes made by the user arrive in ListenToMessage, which updates the template at
 * fCurrent or the cable and notifies the client.
 */
#include "EditMidiMsg.h"

#include "NumberedItems.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <optional>

namespace Velmo {

namespace {

// Which data fields a kind shows, and under which captions.
enum class Fields { note, controller, poly, patch, pressure, songPosition, songSelect, none };

// The status identifies a kind: it is the value of its menu item and the key KindOfStatus looks
// for. The channel kinds hold it with the channel bits clear. Only the first length entries of
// bytes belong to the default message.
struct Kind {
    const char* name;
    uint8_t status;
    uint8_t bytes[3];
    uint8_t length;
    Fields fields;
};

// In menu order; the first six are the channel kinds.
constexpr Kind kKindTable[EditMidiMsg::kKinds] = {
    {"Note on", 0x90, {0x90, 0x3C, 0x40}, 3, Fields::note},
    {"Note off", 0x80, {0x80, 0x3C, 0x40}, 3, Fields::note},
    {"Patch change", 0xC0, {0xC0, 0x00}, 2, Fields::patch},
    {"Controller", 0xB0, {0xB0, 0x00, 0x7F}, 3, Fields::controller},
    {"Channel aftertouch", 0xD0, {0xD0, 0x40}, 2, Fields::pressure},
    {"Poly aftertouch", 0xA0, {0xA0, 0x3C, 0x40}, 3, Fields::poly},
    {"System exclusive", 0xF0, {0xF0, 0xF7}, 2, Fields::none},
    {"Song position", 0xF2, {0xF2, 0x00, 0x00}, 3, Fields::songPosition},
    {"Song select", 0xF3, {0xF3, 0x00}, 2, Fields::songSelect},
    {"Tune request", 0xF6, {0xF6}, 1, Fields::none},
    {"Beat clock", 0xF8, {0xF8}, 1, Fields::none},
    {"Start", 0xFA, {0xFA}, 1, Fields::none},
    {"Continue", 0xFB, {0xFB}, 1, Fields::none},
    {"Stop", 0xFC, {0xFC}, 1, Fields::none},
};
// This count and the index below are positions in kKindTable and have to follow any reordering
// there.
constexpr size_t kChannelKindCount = 6;
constexpr size_t kSysExKind = 6;
constexpr uint8_t kFirstSystemStatus = 0xF0;
// What SetupMsg puts into an empty message: Note off, note 3C, velocity 64h.
constexpr char kEmptyMessageText[] = "80 3c 64";
constexpr unsigned long kChannelAfterSetup = 1;
constexpr size_t kChannels = 16;

constexpr Rect kKindLabel{10, 2, 110, 10};
constexpr Point kKindMenu{95, -2};
constexpr float kKindMenuWidth = 130;
constexpr Rect kCableLabel{10, 30, 110, 10};
constexpr Rect kChannelLabel{125, 30, 110, 10};
constexpr Point kCableMenu{10, 40};
constexpr Point kChannelMenu{125, 40};
constexpr float kSmallMenuWidth = 50;
constexpr Rect kLeftCaption{10, 70, 110, 10};
constexpr Rect kRightCaption{125, 70, 110, 10};
constexpr Point kLeftField{10, 80};
constexpr Point kRightField{125, 80};
constexpr float kFieldWidth = 50;
constexpr long kHighestDataByte = 127;
constexpr Point kHexField{10, 110};
constexpr float kHexFieldWidth = 215;

// Expects a status without its channel: 0x93 matches nothing until it has been reduced to 0x90.
std::optional<size_t> KindOfStatus(unsigned long status)
{
    for (size_t kind = 0; kind < EditMidiMsg::kKinds; ++kind) {
        if (kKindTable[kind].status == status)
            return kind;
    }
    return std::nullopt;
}

UString PitchCaption(uint8_t note)
{
    UString caption = LookupString("Pitch");
    caption.append(UString(" ", UString::kASCII));
    caption.append(NumToNoteStr(note));
    return caption;
}

} // namespace

EditMidiMsg::EditMidiMsg()
{
    // Gives each kind a complete default message, so that choosing a kind never edited before
    // still shows valid values.
    for (size_t kind = 0; kind < kKinds; ++kind) {
        fTemplates[kind] = MIDIMsgString(kKindTable[kind].name);
        fTemplates[kind].SetData(kKindTable[kind].bytes, kKindTable[kind].length);
    }
}

void EditMidiMsg::Init(View* parent, const Rect& rect, MidiMsgClient* client, bool knobMode)
{
    fClient = client;
    fKnobMode = knobMode;
    PlaceInView(parent, rect.x, rect.y);
    SetDimensions(rect.width, rect.height);

    fKindLabel.Init(this, LookupString("MIDI Message"), kKindLabel, kTextAlignStart);
    fKindMenu.Init(this, kKindMenu, kKindMenuWidth);
    fCableLabel.Init(this, LookupString("Output cable"), kCableLabel, kTextAlignStart);
    fChannelLabel.Init(this, LookupString("Channel"), kChannelLabel, kTextAlignStart);
    fCableMenu.Init(this, kCableMenu, kSmallMenuWidth);
    fChannelMenu.Init(this, kChannelMenu, kSmallMenuWidth);
    // The sixteen channels are filled in once here, whereas SetupData clears and refills the kind
    // and cable menus on each call.
    AddNumberedItems(fChannelMenu, "", kChannels);
    fLeftCaption.Init(this, UString(), kLeftCaption, kTextAlignStart);
    fRightCaption.Init(this, UString(), kRightCaption, kTextAlignStart);
    // Limiting both fields to 127 keeps bit 7 clear, as a MIDI data byte requires; OnChangeDlgItem
    // casts their values without a check of its own.
    fLeftField.Init(this, kLeftField, kFieldWidth, 0, kHighestDataByte, false, false);
    fRightField.Init(this, kRightField, kFieldWidth, 0, kHighestDataByte, false, false);
    fHexField.Init(this, kHexField, kHexFieldWidth, false);

    // Connected only after every widget is set up, so that notices raised during their setup do
    // not reach ListenToMessage.
    for (Provider* widget : std::initializer_list<Provider*>{&fKindMenu, &fChannelMenu, &fCableMenu, &fLeftField,
                                                              &fRightField, &fHexField})
        DependUpon(widget);
    ShowHide(true);
}

void EditMidiMsg::SetupMsg(long numCables, uint8_t cable, unsigned long mask, MIDIMsgString* msg)
{
    fMask = mask;
    fNumCables = numCables;
    // Without a message the cable argument is ignored too: the earlier status, cable and templates
    // stay, and only the menus follow the new mask and cable count.
    if (msg == nullptr) {
        SetupData();
        RefreshData();
        return;
    }
    fCable = cable;
    // Writes into the caller's own message, so an empty one is no longer empty after the call.
    if (msg->GetLength() == 0)
        msg->SetData(kEmptyMessageText);
    SetMsg(*msg);
}

void EditMidiMsg::SetMsg(const MIDIMsgString& msg)
{
    const uint8_t first = msg.GetDataAt(0);
    // A channel message loses its channel, 0x93 becoming 0x90, but a system status such as 0xF8 is
    // kept whole, since its low bits are part of the type.
    fStatus = first >= kFirstSystemStatus ? first : first & 0xF0u;
    // A status missing from the table, such as pitch bend 0xE0, changes fStatus but is stored in
    // no template.
    if (const auto kind = KindOfStatus(fStatus))
        fTemplates[*kind] = msg;
    SetupData();
    RefreshData();
}

void EditMidiMsg::SetupData()
{
    fCableMenu.ClearAll();
    fKindMenu.ClearAll();
    for (size_t kind = 0; kind < kKinds; ++kind) {
        // Bit n of the mask offers entry n of the table: a mask of 0x41 offers "Note on" and
        // "System exclusive".
        if ((fMask >> kind & 1) != 0)
            fKindMenu.AddString(LookupString(kKindTable[kind].name), kKindTable[kind].status);
    }
    const bool cables = fNumCables > 0;
    fCableMenu.ShowHide(cables);
    fCableLabel.ShowHide(cables);
    // The test for a positive count also keeps a negative one from turning into a huge size_t.
    AddNumberedItems(fCableMenu, "", cables ? static_cast<size_t>(fNumCables) : 0);
    // Selected only now that the items are back. fStatus stems from the last SetMsg, not from a
    // kind the user has picked since.
    fKindMenu.SelectValue(fStatus);
    fCableMenu.SelectValue(fCable);
    // Both callers go on to RefreshData, which replaces this with the message's own channel when
    // the kind has one.
    fChannelMenu.SelectValue(kChannelAfterSetup);
}

void EditMidiMsg::RefreshData()
{
    const auto status = fKindMenu.GetCurrentValue();
    const std::optional<size_t> kind = status ? KindOfStatus(*status) : std::nullopt;
    const bool known = kind.has_value();
    // Without a known kind fCurrent does not move, and captions and number fields keep what they
    // showed.
    const size_t shown = kind.value_or(fCurrent);
    if (known) {
        fCurrent = shown;
        ShowCaptions(shown);
    }
    const uint8_t first = GetCurrentMessage().GetDataAt(0);
    // With no kind offered for the status the channel stays on show.
    const bool channelKind = known ? shown < kChannelKindCount : first < kFirstSystemStatus;
    // A first byte of 0x93 selects value 3, the same low four bits that ListenToMessage writes
    // back.
    if (channelKind)
        fChannelMenu.SelectValue(first & 0x0Fu);
    fChannelLabel.ShowHide(channelKind || !known);
    fChannelMenu.ShowHide(channelKind || !known);
    fHexField.SetText(UString(GetCurrentMessage().GetString(false), UString::kASCII));
    // The text is kept up to date for every kind, but the field is shown for system exclusive
    // alone.
    fHexField.ShowHide(known && shown == kSysExKind);
}

// Knob mode hides the number field whose byte OnChangeDlgItem then leaves alone: the right one for
// note, controller and poly kinds, the left one for patch and pressure. The two switches have to
// agree, or a visible field would have no effect.
void EditMidiMsg::ShowCaptions(size_t kind)
{
    const MIDIMsgString& message = fTemplates[kind];
    bool left = true;
    bool right = true;
    UString leftText;
    UString rightText;
    switch (kKindTable[kind].fields) {
    case Fields::note:
        leftText = PitchCaption(message.GetDataAt(1));
        rightText = LookupString("Velocity");
        right = !fKnobMode;
        break;
    case Fields::controller:
        leftText = LookupString("Control");
        rightText = LookupString("Value");
        right = !fKnobMode;
        break;
    case Fields::poly:
        leftText = PitchCaption(message.GetDataAt(1));
        rightText = LookupString("Pressure");
        right = !fKnobMode;
        break;
    case Fields::patch:
    case Fields::pressure:
        leftText = LookupString(kKindTable[kind].fields == Fields::patch ? "Patch" : "Pressure");
        left = !fKnobMode;
        right = false;
        break;
    case Fields::songPosition:
        leftText = LookupString("14 bit LSB");
        rightText = LookupString("14 bit MSB");
        break;
    case Fields::songSelect:
        leftText = LookupString("Song");
        right = false;
        break;
    case Fields::none:
        left = false;
        right = false;
        break;
    }
    fLeftCaption.fText = leftText;
    fRightCaption.fText = rightText;
    fLeftCaption.Inval();
    fRightCaption.Inval();
    fLeftField.Set(message.GetDataAt(1));
    fRightField.Set(message.GetDataAt(2));
    fLeftCaption.ShowHide(left);
    fLeftField.ShowHide(left);
    fRightCaption.ShowHide(right);
    fRightField.ShowHide(right);
}

void EditMidiMsg::ListenToMessage(const void* sender, unsigned long)
{
    MIDIMsgString& message = fTemplates[fCurrent];
    const bool sysEx = fKindMenu.GetCurrentValue() == kKindTable[kSysExKind].status;
    // Returns before the text is written back below, so the field keeps exactly what the user
    // typed, even while the bytes are incomplete.
    if (sender == &fHexField && sysEx) {
        message.SetData(fHexField.GetText().string(UString::kASCII, ' ').c_str());
        if (fClient != nullptr)
            fClient->MidiMsgChanged();
        return;
    }
    if (sender == &fKindMenu) {
        // A pop-up closed without a choice changes nothing.
        if (!fKindMenu.GetChosenValue())
            return;
        // Moves fCurrent to the chosen kind, so that later channel and field changes go to that
        // kind's template.
        RefreshData();
    } else if (sender == &fCableMenu) {
        const auto cable = fCableMenu.GetChosenValue();
        if (!cable)
            return;
        // The cable is kept beside the message and changes none of its bytes.
        fCable = static_cast<uint8_t>(*cable);
    } else if (sender == &fChannelMenu) {
        const auto channel = fChannelMenu.GetChosenValue();
        if (!channel)
            return;
        // Replaces the channel and keeps the type: 0x93 with channel value 5 becomes 0x95.
        message.SetDataAt(0, static_cast<uint8_t>((message.GetDataAt(0) & 0xF0u) | *channel));
    } else if (sender == &fLeftField || sender == &fRightField) {
        OnChangeDlgItem();
    } else if (sender != &fHexField) {
        return;
    }
    // A notice from the hex field under any other kind than system exclusive also ends up here,
    // and its text is replaced by the message's own.
    fHexField.SetText(UString(GetCurrentMessage().GetString(false), UString::kASCII));
    if (fClient != nullptr)
        fClient->MidiMsgChanged();
}

void EditMidiMsg::OnChangeDlgItem()
{
    // The menu decides which bytes are written and fCurrent which template receives them;
    // RefreshData brings the two together. With no known kind selected, nothing is written.
    const auto status = fKindMenu.GetCurrentValue();
    const auto kind = status ? KindOfStatus(*status) : std::nullopt;
    if (!kind)
        return;
    MIDIMsgString& message = fTemplates[fCurrent];
    const auto left = static_cast<uint8_t>(fLeftField.Get());
    const auto right = static_cast<uint8_t>(fRightField.Get());
    switch (kKindTable[*kind].fields) {
    case Fields::note:
    case Fields::controller:
    case Fields::poly:
        message.SetDataAt(1, left);
        // The field is hidden in knob mode, and the template keeps the byte it had.
        if (!fKnobMode)
            message.SetDataAt(2, right);
        break;
    case Fields::patch:
    case Fields::pressure:
        if (!fKnobMode)
            message.SetDataAt(1, left);
        break;
    case Fields::songPosition:
        // The low seven bits come first: 16 on the left and 2 on the right stand for position 2 *
        // 128 + 16 = 272. Knob mode makes no difference here, as both fields stay visible.
        message.SetDataAt(1, left);
        message.SetDataAt(2, right);
        break;
    case Fields::songSelect:
        message.SetDataAt(1, left);
        break;
    case Fields::none:
        break;
    }
}

} // namespace Velmo
