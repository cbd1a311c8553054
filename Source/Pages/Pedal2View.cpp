/*
 * Edits the first type-2 pedal found on a device, whose type decides which controls are visible.
 * PedalFound takes the pedal and fills fList from its two message lists; from then on the rows in
 * fList are the page's working copy. Edits arrive in ListenToMessage and MidiMsgChanged, change
 * the rows or the type, and go on to UpdatePedal, which stores them and writes the pedal.
 * PedalChanged leads to RefreshView, which has to stay free of writes because the page's own
 * setters announce too. The type menu needs both the pedal and the version, in either order.
 */
#include "Pedal2View.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<unsigned long>;

constexpr MenuItem kPolarityItems[] = {{"Open", 1}, {"Closed", 2}};
// The firmware major version (bits 8-15 of the version) from which the pedal
// no longer converts clicks.
constexpr uint32_t kFirstMajorWithoutClick = 3;

constexpr Rect kTypeLabel{10, 10, 110, 10};
constexpr Rect kPolarityLabel{125, 10, 110, 10};
constexpr Point kTypeMenu{10, 20};
constexpr Point kPolarityMenu{125, 20};
constexpr float kMenuWidth = 100;
constexpr Point kThresholdSlider{10, 50};
constexpr Point kDecaySlider{125, 50};
constexpr float kSliderWidth = 100;
constexpr int32_t kHighestSliderValue = 127;
constexpr float kEditorTop = 90;
constexpr float kEditorHeight = 140;
constexpr float kListTop = 10;
constexpr float kRemainingTop = 4;
constexpr float kRemainingHeight = 14;
constexpr Point kRemoveButton{326, 279};
constexpr Point kAddButton{395, 279};
constexpr float kButtonWidth = 60;

constexpr bool kDown = false;
constexpr bool kUp = true;

MIDIMsgString MessageOf(const uint8_t* bytes, size_t length)
{
    MIDIMsgString message;
    message.SetData(bytes, length);
    return message;
}

} // namespace

Pedal2View::~Pedal2View()
{
    fPedal.Release();
    fPedals.Release();
}

void Pedal2View::Init(MidiInterfaceProvider* device)
{
    // Without a device the page stays empty: no control is set up or linked.
    if (device == nullptr)
        return;
    fPedals.Hold(this, device->GetPedals());
    if (TransportProvider* transport = device->GetTransport())
        DependUpon(transport);

    const float width = WidgetImages::LoadRequired(WidgetImages::kTabBackground, __LINE__)->GetWidth();
    fTypeLabel.Init(this, LookupString("Pedal type"), kTypeLabel, kTextAlignStart);
    fPolarityLabel.Init(this, LookupString("Pedal Normally"), kPolarityLabel, kTextAlignStart);
    fType.Init(this, kTypeMenu, kMenuWidth);
    fPolarity.Init(this, kPolarityMenu, kMenuWidth);
    fThreshold.Init(this, kThresholdSlider, kSliderWidth, LookupString("Threshold"), 0, kHighestSliderValue);
    fDecay.Init(this, kDecaySlider, kSliderWidth, LookupString("Decay"), 0, kHighestSliderValue);
    fEditor.Init(this, Rect{0, kEditorTop, width / 2, kEditorHeight}, this, false);
    fList.Init(this, Point{width / 2, kListTop});
    fList.ShowHide(true);
    // Placed inside the list, whose size it needs first. It ends at 4 + 14 = 18, within the
    // 20-point band above the first row.
    fRemaining.Init(&fList, LookupString("Bytes remaining:"),
                    Rect{0, kRemainingTop, fList.GetDimensions().width, kRemainingHeight}, kTextAlignCenter);
    fRemaining.fTextColor = WidgetImages::kDeviceGreen;
    fRemove.Init(this, kRemoveButton, kButtonWidth, LookupString("Remove"), false);
    fAdd.Init(this, kAddButton, kButtonWidth, LookupString("Add"), false);

    const uint8_t initial[] = {0x80, 0x3C, 0x40};
    // AddRow copies the editor's message when the list is empty, so the editor has to start with
    // one.
    fEditor.SetMsg(MessageOf(initial, sizeof initial));
    fPolarity.AddItems(kPolarityItems);
    fPolarity.SelectValue(1);
    for (Provider* widget : std::initializer_list<Provider*>{&fEditor, &fList, &fType, &fPolarity, &fThreshold,
                                                              &fDecay, &fAdd, &fRemove})
        DependUpon(widget);
}

void Pedal2View::PedalFound(PedalProvider* found)
{
    if (fPedal)
        return;
    auto* pedal = dynamic_cast<PedalType2Provider*>(found);
    if (pedal == nullptr)
        return;
    fPedal.Hold(nullptr, pedal);
    // The version may have come before the pedal.
    BuildTypeMenu();
    fPolarity.SelectValue(pedal->GetPolarity());
    const PEDAL_CLICK_MSG click = pedal->GetClickMsg();
    fThreshold.Set(click.threshold);
    fDecay.Set(click.decay);
    RefreshView();

    std::array<uint8_t, kType2PedalListCapacity> bytes{};
    // The down list gives the count for both, since WritePairs stores the two lists in step, with
    // a filler where a side is empty.
    const uint32_t pairs = pedal->GetNumMsgs(kDown);
    for (uint32_t i = 0; i < pairs; ++i) {
        // Down before up keeps a pair on neighbouring rows, which WritePairs relies on to join
        // them again.
        for (const bool list : {kDown, kUp}) {
            const uint32_t length = pedal->GetMsg(list, i, bytes.data());
            if (length == 0 || bytes[0] == kFiller)
                continue;
            fList.AddMsg(P2MsgItem{MessageOf(bytes.data(), std::min<size_t>(length, bytes.size())), list ? 1 : 0});
        }
    }
    P2MsgItem last;
    // AddMsg left the last row selected, so the editor gets the same message. An empty list is
    // asked for row -1, answers false and leaves the editor as it is.
    if (fList.GetMsgAtRow(fList.GetNumRows() - 1, last))
        fEditor.SetMsg(last.message);
    EnableAdd();
    ShowRemaining();
}

void Pedal2View::PedalChanged(PedalProvider*) { RefreshView(); }

void Pedal2View::PedalCurveChanged(PedalProvider*) {}

void Pedal2View::RomVersion(uint32_t version, uint32_t)
{
    fVersion = version;
    BuildTypeMenu();
}

void Pedal2View::BuildTypeMenu()
{
    PedalType2Provider* pedal = fPedal.get();
    if (pedal == nullptr || !fVersion)
        return;
    // Cleared first, because a new version can build the menu again.
    fType.ClearAll();
    fType.AddString(LookupString("Off"), kType2PedalOff);
    // Version 0x0205 has major 2 and still offers the entry; 0x0312 has major 3 and does not. The
    // shift binds before the mask.
    if ((*fVersion >> 8 & 0xFF) < kFirstMajorWithoutClick)
        fType.AddString(LookupString("Click to MIDI"), kType2PedalClickToMidi);
    fType.AddString(LookupString("Normal"), kType2PedalNormal);
    fType.SetCurrentMenuItem(1);
    fType.SelectValue(pedal->GetType());
}

// Shows the controls for the pedal's type. The rows are not read again, so an announcement that
// arrives while WritePairs has cleared the pedal leaves fList intact.
void Pedal2View::RefreshView()
{
    PedalType2Provider* pedal = fPedal.get();
    if (pedal == nullptr)
        return;
    const PEDAL_TYPE type = pedal->GetType();
    fType.SelectValue(type);
    const bool off = type == kType2PedalOff;
    const bool click = type == kType2PedalClickToMidi;
    fEditor.ShowHide(!off);
    fThreshold.ShowHide(click);
    fDecay.ShowHide(click);
    const bool normal = !off && !click;
    for (View* view : std::initializer_list<View*>{&fList, &fPolarityLabel, &fPolarity, &fRemaining, &fAdd, &fRemove})
        view->ShowHide(normal);
    if (click) {
        const PEDAL_CLICK_MSG message = pedal->GetClickMsg();
        const uint8_t bytes[] = {message.status, message.data1, message.data2};
        MIDIMsgString shown = MessageOf(bytes, sizeof bytes);
        fEditor.SetupMsg(0, 0, EditMidiMsg::kChannelKinds, &shown);
    } else if (normal) {
        fEditor.SetupMsg(0, 0, EditMidiMsg::kAllKinds, nullptr);
    }
    EnableAdd();
}

void Pedal2View::EnableAdd()
{
    // The limit here is on rows, not on bytes; the pedal's memory is checked in WritePairs.
    fAdd.Enable(fList.GetNumRows() < kMaxRows);
    fAdd.Inval();
}

void Pedal2View::UpdatePedal()
{
    PedalType2Provider* pedal = fPedal.get();
    if (pedal == nullptr)
        return;
    const PEDAL_TYPE type = pedal->GetType();
    if (type == kType2PedalClickToMidi) {
        const MIDIMsgString& message = fEditor.GetCurrentMessage();
        // Complete before SetClickMsg, whose announcement loads the editor again.
        PEDAL_CLICK_MSG click = {static_cast<uint8_t>(fThreshold.fValue), static_cast<uint8_t>(fDecay.fValue), 0,
                                 message.GetDataAt(0), message.GetDataAt(1), message.GetDataAt(2)};
        pedal->SetClickMsg(click);
    } else if (type == kType2PedalNormal) {
        // Everything is read before the first write: each setter announces
        // the change, and the page shows the pedal again meanwhile.
        const auto polarity = fPolarity.GetCurrentValue();
        if (polarity)
            pedal->SetPolarity(static_cast<uint8_t>(*polarity));
        // Reads the rows after the polarity was stored, which works because RefreshView does not
        // touch them.
        WritePairs(*pedal);
    }
    pedal->WritePedalToBox();
    ShowRemaining();
}

// Turns the rows into pairs first, then clears the pedal and stores them, both lists growing by
// one entry for each stored pair.
void Pedal2View::WritePairs(PedalType2Provider& pedal)
{
    struct Pair {
        std::vector<uint8_t> down;
        std::vector<uint8_t> up;
    };
    const std::vector<uint8_t> filler{kFiller};
    std::vector<Pair> pairs;
    bool downPending = false;
    // A down row opens a pair, and an up row closes it if it is still open. Down A, down B, up C,
    // up D give (A, filler), (B, C), (filler, D).
    for (long row = 0; row < fList.GetNumRows(); ++row) {
        P2MsgItem item;
        fList.GetMsgAtRow(row, item);
        // A view into item, which ends with this pass, so the bytes are copied into the pair.
        const std::span<const uint8_t> bytes = item.message.GetData();
        if (item.up == 0) {
            pairs.push_back(Pair{{bytes.begin(), bytes.end()}, filler});
            downPending = true;
        } else if (downPending) {
            pairs.back().up.assign(bytes.begin(), bytes.end());
            downPending = false;
        } else {
            pairs.push_back(Pair{filler, {bytes.begin(), bytes.end()}});
        }
    }
    pedal.ClearMsgs();
    // The remaining memory is asked anew for each pair. One that does not fit is skipped, and a
    // shorter one after it can still go in; a message without bytes drops its whole pair. The rows
    // stay in fList either way.
    for (Pair& pair : pairs) {
        // Both halves or neither: a half alone would pair the rest wrongly.
        const bool fits = !pair.down.empty() && !pair.up.empty() &&
                          pair.down.size() <= pedal.GetRemainingMem(kDown) &&
                          pair.up.size() <= pedal.GetRemainingMem(kUp);
        if (!fits)
            continue;
        pedal.AddMsg(kDown, pair.down.data(), static_cast<uint8_t>(pair.down.size()));
        pedal.AddMsg(kUp, pair.up.data(), static_cast<uint8_t>(pair.up.size()));
    }
}

void Pedal2View::ShowRemaining()
{
    PedalType2Provider* pedal = fPedal.get();
    if (pedal == nullptr)
        return;
    fRemaining.fText = UString("Bytes remaining: " + std::to_string(pedal->GetRemainingMem(kDown)) + " down, " +
                                   std::to_string(pedal->GetRemainingMem(kUp)) + " up",
                               UString::kASCII);
    fRemaining.Inval();
}

void Pedal2View::ListenToMessage(const void* sender, unsigned long)
{
    PedalType2Provider* pedal = fPedal.get();
    if (pedal == nullptr)
        return;
    if (sender == &fType) {
        const auto type = fType.GetChosenValue();
        if (!type)
            return;
        pedal->SetType(static_cast<PEDAL_TYPE>(*type));
        // Has to come before UpdatePedal: for Click to MIDI it loads the stored click message into
        // the editor, and without it UpdatePedal could store a list row's message as the click.
        RefreshView();
    } else if (sender == &fList) {
        P2MsgItem selected;
        // A click below the last row ends here without a write. With a selection the flow goes on
        // to UpdatePedal, since the click may have flipped the row's direction.
        if (!fList.GetMsg(selected))
            return;
        fEditor.SetMsg(selected.message);
    } else if (sender == &fRemove) {
        fList.RemoveMsg();
        EnableAdd();
    } else if (sender == &fAdd) {
        if (fList.GetNumRows() >= kMaxRows)
            return;
        AddRow();
        EnableAdd();
    } else if (sender == &fPolarity && !fPolarity.GetChosenValue()) {
        return;
    }
    UpdatePedal();
}

// The selected row again; a copy of the editor's message, sent on the way
// down, on an empty list or when no row is selected.
void Pedal2View::AddRow()
{
    P2MsgItem item;
    if (!fList.GetMsg(item))
        item = P2MsgItem{fEditor.GetCurrentMessage(), 0};
    fList.AddMsg(item);
}

void Pedal2View::MidiMsgChanged()
{
    PedalType2Provider* pedal = fPedal.get();
    if (pedal == nullptr)
        return;
    const MIDIMsgString message = fEditor.GetCurrentMessage();
    // In Click to MIDI the editor holds the click message: the hidden list's
    // rows are not its to change.
    P2MsgItem selected;
    // GetMsg fills the whole item, so the row keeps its direction while its message changes.
    if (pedal->GetType() == kType2PedalNormal && fList.GetMsg(selected)) {
        selected.message = message;
        fList.SetMsg(selected);
    }
    fEditor.SetMsg(message);
    UpdatePedal();
}

// The page shows nothing that depends on these announcements.
void Pedal2View::MDMListChanged() {}
void Pedal2View::RecordModeChanged(RecordMode) {}
void Pedal2View::TransportStateChanged(TransportState) {}
void Pedal2View::SelectedTimecodeChanged(SYNCCOUNT) {}
void Pedal2View::LocatePointChanged(uint32_t, SYNCCOUNT) {}
void Pedal2View::RequestedOffsetChanged(uint8_t, SYNCCOUNT) {}
void Pedal2View::RecordEnableChanged(uint8_t, uint8_t, bool) {}
void Pedal2View::GlobalFlagsChanged() {}

} // namespace Velmo
