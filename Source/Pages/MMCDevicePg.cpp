/*
 * Runs the strip for one tape or video machine: its record-enable buttons, record mode, two flags
 * and offset. Init has to come first; it fixes the machine number the strip works for, fills the
 * controls and only then links them. Clicks arrive in ListenToMessage, which picks the handler by
 * sender, and the handlers pass the change to fTransport. Changes reported from outside come in
 * through the three Changed methods, which only update the controls.
 */
#include "MMCDevicePg.h"

#include "MMCDevicesPg.h"
#include "MessageBox.h"
#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <string>

namespace Velmo {

namespace {

using MenuItem = Velmo::MenuItem<unsigned long>;

constexpr char kBackgroundImage[] = "mmcbackground";
constexpr char kRecordEnableOn[] = "recordenableon";
constexpr char kRecordEnableOff[] = "recordenableoff";

constexpr MenuItem kRecordModeItems[] = {
    {"Insert", kVTRInsert}, {"Assemble", kVTRAssemble}, {"Crash/Full Record", kVTRCrashRecord}};

// Machine kinds as the transport reports them; a video recorder arms two
// tracks and has a record mode.
constexpr uint32_t kVideoRecorder = 2;
// The name is the kind's, then the machine's MMC id in brackets.
struct KindSpec {
    const char* image;
    const char* name;
};
// Indexed by the kind the transport reports, so the row for kVideoRecorder, 2, must stay the
// third.
constexpr KindSpec kKinds[] = {
    {"Adat", "ADAT"},
    {"Tascam", "Tascam DA-88"},
    {"Sony9Pin", "Sony 9-pin"},
};
constexpr size_t kVideoTracks = 2;

constexpr Point kIconPlace{18, 20};
// About centred over the icon, from the strip's edge, so that the longest name
// ("Tascam DA-88 (127)") is shown whole.
constexpr Rect kNameLabel{0, 8, 112, 10};
constexpr float kRecordEnableLeft = 302;
constexpr float kRecordEnablePitch = 22;
constexpr float kRecordEnableTop = 58;
// Shares its left edge with the third record-enable button, at 302 + 2 * 22 = 346, which a video
// recorder hides.
constexpr Point kRecordModeMenu{346, 56};
constexpr float kRecordModeWidth = 126;
constexpr Point kWaitFlagPlace{5, 50};
constexpr Point kSecondFlagPlace{5, 65};
constexpr Point kOffsetWell{300, 8};

constexpr uint32_t kAnswerYes = 1;

std::string MachineName(const char* kind, uint8_t id)
{
    return std::string(kind) + " (" + std::to_string(id) + ")";
}

} // namespace

MMCDevicePg::MMCDevicePg(MMCDevicesPg& panel) : fPanel(panel) {}

void MMCDevicePg::Init(TransportProvider* transport, uint8_t machine)
{
    fMachine = machine;
    fBackground = WidgetImages::LoadRequired(kBackgroundImage, __LINE__);
    SetDimensions(fBackground->GetWidth(), fBackground->GetHeight());
    fTransport.Hold(nullptr, transport);
    // Without a transport the strip keeps its size and background but its controls are not set up,
    // and ListenToMessage and GlobalFlagsChanged do nothing.
    if (transport == nullptr)
        return;

    for (size_t track = 0; track < kTracks; ++track)
        fRecordEnables[track].Init(this,
                                   Point{kRecordEnableLeft + kRecordEnablePitch * static_cast<float>(track),
                                         kRecordEnableTop},
                                   kRecordEnableOn, kRecordEnableOff, kRecordEnableOn, UString());
    fRecordMode.Init(this, kRecordModeMenu, kRecordModeWidth);

    fKind = transport->GetMDMDeviceType(machine);
    const uint8_t id = transport->GetMMCDeviceID(machine);
    std::string name;
    if (fKind < std::size(kKinds)) {
        fIcon = WidgetImages::LoadRequired(kKinds[fKind].image, __LINE__);
        name = MachineName(kKinds[fKind].name, id);
    }
    if (fKind == kVideoRecorder) {
        for (size_t track = kVideoTracks; track < kTracks; ++track)
            fRecordEnables[track].ShowHide(false);
    }
    fRecordMode.ShowHide(fKind >= std::size(kKinds) || fKind == kVideoRecorder);

    fName.Init(this, UString(name, UString::kUTF8), kNameLabel, kTextAlignCenter);
    fWait.Init(this, kWaitFlagPlace, WidgetImages::kCheckOn, WidgetImages::kCheckOff, WidgetImages::kCheckOn,
               LookupString("Wait for device on play"));
    fSecond.Init(this, kSecondFlagPlace, WidgetImages::kCheckOn, WidgetImages::kCheckOff, WidgetImages::kCheckOn,
                 LookupString("donotsendtxt"));
    fOffset.Init(this, kOffsetWell);

    // The current state is shown before the controls are linked below, so that filling them in is
    // not mistaken for clicks and sent to the transport.
    GlobalFlagsChanged();
    RequestedOffsetChanged(machine, transport->GetRequestedOffset(machine));
    fRecordMode.AddItems(kRecordModeItems);
    fRecordMode.SelectValue(kVTRInsert);

    fOffset.LinkTo(*this);
    for (Provider* widget : std::initializer_list<Provider*>{&fWait, &fSecond, &fRecordMode})
        DependUpon(widget);
    for (ThreeStateButton& button : fRecordEnables)
        DependUpon(&button);
}

void MMCDevicePg::GlobalFlagsChanged()
{
    if (!fTransport)
        return;
    fWait.SetOnOff(fTransport->IsEnabledGlobalFlag(fMachine, kWaitFlag));
    fSecond.SetOnOff(fTransport->IsEnabledGlobalFlag(fMachine, kSecondFlag));
}

void MMCDevicePg::RequestedOffsetChanged(uint8_t machine, SYNCCOUNT offset)
{
    if (machine == fMachine)
        fOffset.Show(offset);
}

void MMCDevicePg::RecordEnableChanged(uint8_t machine, uint8_t track, bool on)
{
    // Announcements for other machines are ignored, and track is checked before it serves as an
    // index.
    if (machine == fMachine && track < kTracks)
        fRecordEnables[track].SetOnOff(on);
}

void MMCDevicePg::ListenToMessage(const void* sender, unsigned long)
{
    if (!fTransport)
        return;
    // Stays in force until the handler returns, because HandleRecordEnable can wait on a message
    // box and then asks the panel whether a rebuild is pending.
    const MMCDevicesPg::HandlerScope acting(fPanel);
    for (size_t track = 0; track < kTracks; ++track) {
        if (sender == &fRecordEnables[track]) {
            HandleRecordEnable(track);
            return;
        }
    }
    // The offset control comes last: it is not compared by address but asked through Handle, and
    // only a true answer sends the offset on.
    if (sender == &fRecordMode)
        HandleRecordMode();
    else if (sender == &fWait)
        HandleFlag(fWait, kWaitFlag);
    else if (sender == &fSecond)
        HandleFlag(fSecond, kSecondFlag);
    else if (fOffset.Handle(sender))
        fTransport->SetRequestedOffset(fMachine, fOffset.Get());
}

void MMCDevicePg::HandleRecordEnable(size_t track)
{
    // The button has not changed itself yet, so the wish is the opposite of what it shows. It is
    // switched only after the transport has been told, which leaves it as it was when the user
    // answers no.
    const bool on = !fRecordEnables[track].IsOn();
    if (fTransport->GetRecordMode() == kRecordModeSafe) {
        if (MessageBox(LookupString("safemodemsg"), LookupString("Note:"), kMessageBoxYesNo) != kAnswerYes)
            return;
        // The machines changed while the question was up: this strip's machine
        // may be another one now, and the strip goes at once.
        if (fPanel.IsRebuildPending())
            return;
        fTransport->SetRecordMode(kRecordModeRecord);
    }
    fTransport->TrackEnable(fMachine, static_cast<uint8_t>(track), on);
    fRecordEnables[track].SetOnOff(on);
}

void MMCDevicePg::HandleRecordMode()
{
    const auto mode = fRecordMode.GetChosenValue();
    if (!mode || fTransport->GetRecordMode() != kRecordModeRecord)
        return;
    fTransport->SetVTRRecordMode(static_cast<VTRRecordMode>(*mode));
    // Takes the mode from the transport, not from the menu. In insert mode both buttons go off and
    // can be clicked; in the other modes both show on and are locked.
    const bool insert = fTransport->GetVTRRecordMode() == kVTRInsert;
    for (size_t track = 0; track < kVideoTracks; ++track) {
        fRecordEnables[track].SetOnOff(!insert);
        fRecordEnables[track].Enable(insert);
    }
    // Disarms the tracks themselves, to agree with the buttons just switched off.
    if (insert) {
        fTransport->TrackEnable(fMachine, 0, false);
        fTransport->TrackEnable(fMachine, 1, false);
    }
}

void MMCDevicePg::HandleFlag(CheckBox& box, uint8_t flag)
{
    // As with the record buttons, the box still shows its old state here.
    const bool on = !box.IsOn();
    box.SetOnOff(on);
    fTransport->EnableGlobalFlag(fMachine, flag, on);
}

void MMCDevicePg::DoDraw(DrawingContext& dc)
{
    // Painted from back to front: the icon and the offset would vanish under a background drawn
    // later.
    if (fBackground != nullptr)
        dc.DrawImage(fBackground, Point{0, 0});
    if (fIcon != nullptr)
        dc.DrawImage(fIcon, kIconPlace);
    fOffset.Draw(dc);
}

} // namespace Velmo
