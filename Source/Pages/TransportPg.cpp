/*
 * Connects the transport buttons, time counter, locate points and menus with two providers: the
 * transport and the SMPTE engine. Init takes the holds, builds the controls for the device type,
 * loads stored locate times, subscribes and starts a timer that keeps requesting the engine's
 * global parameters. A widget's message goes through MaybeHandleTransportUIMessage, then
 * HandleLocateButton if nothing else matched, and ends with the lamps being set from the
 * transport's state. Changes from the device come in through the listener callbacks. The page
 * keeps its own copy of the locate times in fLocates, which SaveOffPrefs writes back.
 */
#include "TransportPg.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"
#include "ZervIdentifiers.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace Velmo {

namespace {

// The two panel backgrounds: 0 the reduced panel, 1 the full one.
constexpr char kBackgroungImages[2][16] = {"panel2", "panel"};
// These index kBackgroungImages and also the image array in DoDraw, so both must keep the same
// order.
constexpr uint32_t kReducedBackground = 0;
constexpr uint32_t kFullBackground = 1;

constexpr char kClockImage[] = "clockbtnon";
constexpr char kRecordModeOnImage[] = "recordmodeonbtn";
constexpr char kRecordModeOffImage[] = "recordmodeoffbtn";
constexpr char kRewind[] = "rewind";
constexpr char kRewindDown[] = "rewinddown";
constexpr char kStop[] = "stop";
constexpr char kStopDown[] = "stopdown";
constexpr char kPlay[] = "play";
constexpr char kPlayDown[] = "playdown";
constexpr char kPlayOn[] = "playon";
constexpr char kPause[] = "pause";
constexpr char kPauseDown[] = "pausedown";
constexpr char kPauseOn[] = "pauseon";
constexpr char kRecord[] = "rec";
constexpr char kRecordDown[] = "recdown";
constexpr char kRecordOn[] = "recon";
constexpr char kLocate[] = "transportbtn";
constexpr char kLocateDown[] = "transportbtnon";

constexpr Point kRewindPlace{10, 17};
constexpr Point kStopPlace{55, 17};
constexpr Point kReducedStopPlace{17, 17};
constexpr Point kPlayPlace{100, 17};
constexpr Point kReducedPlayPlace{62, 17};
constexpr Point kPausePlace{145, 17};
constexpr Point kRecordPlace{190, 17};
constexpr Point kCounterPlace{255, 15};
constexpr float kLocateLeft = 254;
constexpr float kLocateStep = 26;
constexpr float kLocateTop = 38;
// The numbers stand under their buttons.
constexpr float kLocateNumberDrop = 16;
constexpr Point kSyncSourcePlace{36, 90};
constexpr float kSyncSourceWidth = 150;
constexpr Point kFrameFormatPlace{200, 90};
constexpr float kFrameFormatWidth = 100;
constexpr Point kRecordModePlace{364, 90};
constexpr float kRecordModeWidth = 100;
constexpr Point kClockPlace{7, 89};
constexpr Point kRecordModeLampPlace{336, 89};
constexpr Rect kFirmwareRect{16, 70, 184, 10};
constexpr uint32_t kFirmwarePointSize = 10;
constexpr RGBAColor kLocateNumberColour{0.8f, 0.8f, 0.8f, 1};

// Must equal the value of "Internal" in kCommonSources, since FollowsStartTime compares the menu's
// value with it.
constexpr unsigned long kInternalSource = 1;

using MenuItem = Velmo::MenuItem<unsigned long>;

// Every device type gets these, followed by exactly one of the tables below. Those tables avoid
// the values 1 to 3, so a value selects a single entry.
constexpr MenuItem kCommonSources[] = {{"Internal", 1}, {"MTC", 2}, {"LTC", 3}};
constexpr MenuItem kRackSyncSources[] = {
    {"LTC Holdfix", 0}, {"Video/Internal", 4}, {"Video/MTC", 5}, {"Video/LTC", 6}};
// No value 16.
constexpr MenuItem kSyncBoxSources[] = {
    {"Video/Internal", 4},      {"Video/MTC", 5},           {"Video/LTC", 6},           {"Video/VITC", 7},
    {"Video/Sony", 8},          {"Word 1x/Internal", 9},    {"Word 1x/MTC", 10},        {"Word 1x/LTC", 11},
    {"Word 256x/Internal", 12}, {"Word 256x/MTC", 13},      {"Word 256x/LTC", 14},      {"S/PDIF/Internal", 15},
    {"Control Track 1", 17},    {"Control Track 2", 18},    {"DA-88", 19},              {"ADAT", 20},
    {"Word 1x/Video/Int.", 21}, {"Word 1x/Video/MTC", 22},  {"Word 1x/Video/LTC", 23},  {"Word 1x/Video/VITC", 24},
    {"Word 1x/Video/Sony", 25}, {"Word 1x/Ctrl Trk 1", 26}, {"Word 1x/Ctrl Trk 2", 27}, {"Word 1x/DA-88", 28},
    {"Word 1x/ADAT", 29}};
constexpr MenuItem kOtherSources[] = {{"LTC Holdfix", 0}};

// Kept apart from the other formats because it is added only once the firmware version is known to
// support it.
constexpr MenuItem kFilmRate[] = {{"23.976 fps", kSmpte23976}};
constexpr MenuItem kFrameFormats[] = {{"24 fps", kSmpte24},
                                      {"25 fps", kSmpte25},
                                      {"29.97 df", kSmpte2997DropFrame},
                                      {"30 fps", kSmpte30},
                                      {"29.97 nd", kSmpte2997NonDrop}};
constexpr MenuItem kRecordModes[] = {
    {"Safe", kRecordModeSafe}, {"Rehearse", kRecordModeRehearse}, {"Record", kRecordModeRecord}};

// Firmware from this major version on knows the 23.976 fps format.
constexpr uint32_t kLastMajorWithoutFilmRate = 2;

// The shift is in bits, not bytes: Byte(0x01020304, 16) gives 2.
int Byte(uint32_t value, unsigned shift) { return static_cast<int>((value >> shift) & 0xFF); }

} // namespace

TransportPg::~TransportPg()
{
    // The timer is stopped before the holds are released, because its callback uses the engine.
    Stop();
    fEngine.Release();
    fTransport.Release();
    fInterface.Release();
}

void TransportPg::Init(MidiInterfaceProvider* provider, DevicePrefs* prefs)
{
    // Without a provider the page stays unbuilt, the timer is not started and fLocatesRead stays
    // false, so SaveOffPrefs writes nothing.
    if (provider == nullptr)
        return;
    const MidiPortDeviceInfo* info = provider->GetDeviceInfo();
    const uint32_t type = info != nullptr ? info->type : 0;
    // Held with no listener, while the two holds below register this page as the listener.
    fInterface.Hold(nullptr, provider);
    fTransport.Hold(this, provider->GetTransport());
    fEngine.Hold(this, provider->GetSMPTEEngine());
    fFullTransport = type == zerv::kDeviceTypeRack3 || type == zerv::kDeviceTypeSyncBox;

    // Both layouts take their size from the reduced panel's image.
    const PngImage* panel = PngImage::GetPngImage(kBackgroungImages[kReducedBackground]);
    SetDimensions(panel->GetWidth(), panel->GetHeight());
    // The controls and menus must exist before the code below moves, hides or selects anything in
    // them.
    SetUpControls();
    SetUpMenus(type);
    if (fFullTransport) {
        fBackground = kFullBackground;
    } else {
        fBackground = kReducedBackground;
        // With Rewind hidden, Stop and Play move 38 points left, from 55 to 17 and from 100 to 62,
        // and stay 45 points apart.
        fStop.MoveTo(kReducedStopPlace);
        fPlay.MoveTo(kReducedPlayPlace);
        fRewind.ShowHide(false);
        fPause.ShowHide(false);
        fRecord.ShowHide(false);
        fRecordMode.ShowHide(false);
    }
    fRecordMode.SelectValue(kRecordModeSafe);
    // Starting values, shown until the providers report others. FollowsStartTime reads this menu,
    // so the choice of Internal also affects how the counter behaves from the start.
    fSyncSource.SelectValue(kInternalSource);
    fFrameFormat.SelectValue(kSmpte30);

    if (prefs != nullptr && prefs->HasName()) {
        for (uint32_t i = 0; i < kLocatePoints; ++i) {
            uint32_t stored = 0;
            // A point that was not stored is skipped and keeps its initial time. A stored one
            // takes the same path as a point announced by the transport, which also sets its
            // tooltip.
            if (prefs->GetLocate(i, stored))
                LocatePointChanged(i, stored);
        }
        // Set even if no point was found, so that points set later are saved under these
        // preferences.
        fLocatesRead = true;
    }
    // The locate buttons are absent here because SetUpControls has already subscribed to them.
    for (Provider* widget : std::initializer_list<Provider*>{&fStop, &fPlay, &fRewind, &fPause, &fRecord, &fCounter,
                                                              &fRecordMode, &fSyncSource, &fFrameFormat})
        DependUpon(widget);
    SetInterval(kGlobalParametersPeriodSeconds);
    Start();
    ShowHide(true);
    Inval();
}

void TransportPg::SetUpControls()
{
    fRewind.Init(this, kRewindPlace, kRewindDown, kRewind, false);
    fStop.Init(this, kStopPlace, kStopDown, kStop, false);
    // Play, Pause and Record have a third image for their lit state, which TransportStateChanged
    // switches; Rewind and Stop have just the two.
    fPlay.Init(this, kPlayPlace, kPlayDown, kPlay, kPlayOn, UString());
    fPause.Init(this, kPausePlace, kPauseDown, kPause, kPauseOn, UString());
    fRecord.Init(this, kRecordPlace, kRecordDown, kRecord, kRecordOn, UString());
    fCounter.Init(this, kCounterPlace);
    for (size_t i = 0; i < kLocatePoints; ++i) {
        // The buttons stand in a row 26 points apart: index 0 at 254, index 2 at 254 + 2 * 26 =
        // 306.
        fLocates[i].button.Init(this, Point{kLocateLeft + kLocateStep * static_cast<float>(i), kLocateTop},
                                kLocateDown, kLocate, true);
        DependUpon(&fLocates[i].button);
    }
}

void TransportPg::SetUpMenus(uint32_t type)
{
    fSyncSource.Init(this, kSyncSourcePlace, kSyncSourceWidth);
    fFrameFormat.Init(this, kFrameFormatPlace, kFrameFormatWidth);
    fRecordMode.Init(this, kRecordModePlace, kRecordModeWidth);
    fRecordMode.AddItems(kRecordModes);
    fSyncSource.AddItems(kCommonSources);
    if (type == zerv::kDeviceTypeRack3)
        fSyncSource.AddItems(kRackSyncSources);
    else if (type == zerv::kDeviceTypeSyncBox)
        fSyncSource.AddItems(kSyncBoxSources);
    else
        fSyncSource.AddItems(kOtherSources);
    // The firmware version is not known yet, so the list starts without 23.976 fps; RomVersion
    // refills it when the version allows.
    FillFrameFormats(false);
}

// Rebuilds the whole list so that the film rate comes first. The caller has to select a format
// afterwards: Init picks 30 fps, RomVersion the engine's format.
void TransportPg::FillFrameFormats(bool withFilmRate)
{
    fFrameFormat.ClearAll();
    if (withFilmRate)
        fFrameFormat.AddItems(kFilmRate);
    fFrameFormat.AddItems(kFrameFormats);
}

void TransportPg::SaveOffPrefs(DevicePrefs* prefs)
{
    // Until Init has read the stored points, fLocates holds just initial values, and saving those
    // would overwrite what is stored.
    if (prefs == nullptr || !fLocatesRead)
        return;
    for (uint32_t i = 0; i < kLocatePoints; ++i) {
        const SYNCCOUNT time = fLocates[i].time;
        // Packs hours into the top byte and frames into the lowest: 1 h 2 min 3 s 4 frames is
        // stored as 0x01020304. Init hands the number back to LocatePointChanged unchanged, so the
        // layout must match SYNCCOUNT.
        prefs->SetLocate(i, ByteTo32Bits(SyncCountFrames(time), 0) | ByteTo32Bits(SyncCountSeconds(time), 1) |
                                ByteTo32Bits(SyncCountMinutes(time), 2) | ByteTo32Bits(SyncCountHours(time), 3));
    }
}

void TransportPg::DoSpaceKey()
{
    if (!fTransport)
        return;
    // Play starts from the stopped state alone; in any other state, pause and record included, the
    // key stops the transport.
    fTransport->SetTransportState(fTransport->GetTransportState() == kTransportStop ? kTransportPlay
                                                                                    : kTransportStop);
    // The key does not pass through ListenToMessage, so the lamps are updated here.
    ShowLamps();
}

void TransportPg::SetLocateToolTipString(unsigned long index, SYNCCOUNT time)
{
    if (index >= kLocatePoints)
        return;
    char text[64];
    // A time of 0x01020304 reads "Locate to 01 : 02 : 03 / 04, SHIFT click to set". Even four
    // parts of 255 give 51 characters, which fit the buffer.
    std::snprintf(text, sizeof text, "Locate to %.2d : %.2d : %.2d / %.2d, SHIFT click to set", Byte(time, 24),
                  Byte(time, 16), Byte(time, 8), Byte(time, 0));
    fLocates[index].button.SetToolTip(UString(text, UString::kASCII));
}

// True on the reduced transport with the Internal source. The counter then doubles as the SMPTE
// start time: editing it or going to a locate point sets the start time, and an announced start
// time is shown in it.
bool TransportPg::FollowsStartTime() const
{
    return !fFullTransport && fSyncSource.GetCurrentValue() == kInternalSource;
}

// Feeds the current state through the page's own callback, so the lamps are set in one place.
void TransportPg::ShowLamps()
{
    if (fTransport)
        TransportStateChanged(fTransport->GetTransportState());
}

void TransportPg::ListenToMessage(const void* sender, unsigned long value)
{
    MaybeHandleTransportUIMessage(sender, value);
    // Runs whether or not the message was handled, so the buttons show the transport's real state
    // and not merely the click.
    ShowLamps();
}

// Returns whether the sender was one of this page's controls. Both providers are required, even
// for the buttons that use the transport alone.
bool TransportPg::MaybeHandleTransportUIMessage(const void* sender, unsigned long value)
{
    TransportProvider* transport = fTransport.get();
    SMPTEEngineProvider* engine = fEngine.get();
    if (transport == nullptr || engine == nullptr)
        return false;
    if (sender == &fStop) {
        transport->SetTransportState(kTransportStop);
    } else if (sender == &fPlay) {
        transport->SetTransportState(kTransportPlay);
    } else if (sender == &fRecord) {
        transport->SetTransportState(kTransportRecord);
    } else if (sender == &fPause) {
        // Pause works as a toggle: pressed while paused it resumes with play, in any other state
        // it pauses.
        transport->SetTransportState(transport->GetTransportState() == kTransportPause ? kTransportPlay
                                                                                        : kTransportPause);
    } else if (sender == &fRewind) {
        transport->ReturnToZero();
    } else if (sender == &fCounter) {
        const SYNCCOUNT time = fCounter.Get();
        transport->SetSelectedTimeCode(time);
        // Comes after the transport has the new time; other layouts and sources leave the start
        // time alone.
        if (FollowsStartTime())
            engine->SetSmpteStartTime(time);
    } else if (sender == &fRecordMode) {
        if (const auto mode = fRecordMode.GetChosenValue())
            transport->SetRecordMode(static_cast<RecordMode>(*mode));
        // DoDraw picks the record mode lamp from this menu's value, so the page itself has to be
        // repainted.
        Inval();
    } else if (sender == &fSyncSource) {
        if (const auto source = fSyncSource.GetChosenValue())
            engine->SetSyncTimebaseAddress(static_cast<uint8_t>(*source));
    } else if (sender == &fFrameFormat) {
        if (const auto format = fFrameFormat.GetChosenValue())
            engine->SetSmpteFrameFormat(static_cast<uint8_t>(*format));
    } else {
        // HandleLocateButton uses both providers without testing them and relies on the check at
        // the top of this method.
        return HandleLocateButton(sender, value);
    }
    return true;
}

bool TransportPg::HandleLocateButton(const void* sender, unsigned long value)
{
    for (uint32_t i = 0; i < kLocatePoints; ++i) {
        if (sender != &fLocates[i].button)
            continue;
        // The message value carries the modifier keys: with Shift the button stores the counter's
        // time, without it the transport goes to the point.
        if ((value & kShiftKey) != 0) {
            const SYNCCOUNT time = fCounter.Get();
            // The page's copy is updated along with the transport's, since SaveOffPrefs, the
            // tooltip and the start time below work from it.
            fLocates[i].time = time;
            SetLocateToolTipString(i, time);
            fTransport->SetLocatePoint(i, time);
        } else {
            fTransport->GotoLocatePoint(i);
            // The transport is given just the index, while the start time is taken from the page's
            // copy of the point.
            if (FollowsStartTime())
                fEngine->SetSmpteStartTime(fLocates[i].time);
        }
        return true;
    }
    return false;
}

void TransportPg::DoTimerCallback()
{
    // Sends a request and does not wait for the values.
    if (fEngine)
        fEngine->RequestGlobalParms();
}

void TransportPg::DoDraw(DrawingContext& dc)
{
    // Loaded at the first draw and shared by all pages of this class. The entries stand in the
    // order of the background indices.
    static const PngImage* const sBackgrounds[] = {PngImage::GetPngImage(kBackgroungImages[kReducedBackground]),
                                                   PngImage::GetPngImage(kBackgroungImages[kFullBackground])};
    static const PngImage* const sClock = PngImage::GetPngImage(kClockImage);
    // An index outside the array falls back to the reduced panel.
    dc.DrawImage(sBackgrounds[fBackground < std::size(sBackgrounds) ? fBackground : kReducedBackground],
                 Point{0, 0});
    dc.DrawImage(sClock, kClockPlace);
    if (fFullTransport) {
        static const PngImage* const sLampOn = PngImage::GetPngImage(kRecordModeOnImage);
        static const PngImage* const sLampOff = PngImage::GetPngImage(kRecordModeOffImage);
        // Safe and Rehearse both show the unlit image; Record alone lights the lamp.
        dc.DrawImage(fRecordMode.GetCurrentValue() == kRecordModeRecord ? sLampOn : sLampOff,
                     kRecordModeLampPlace);
    }
    dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, kLocateNumberColour);
    for (size_t i = 0; i < kLocatePoints; ++i) {
        Rect r = fLocates[i].button.GetRect();
        r.y += kLocateNumberDrop;
        // The points are indexed from 0 but numbered from 1 on the panel and so in the drawing.
        dc.DrawString(UString(std::to_string(i + 1), UString::kASCII), r, kTextAlignCenter);
    }
    dc.SetupFont(WidgetImages::kWidgetFont, kFirmwarePointSize, kRGBBlack);
    dc.DrawString(fFirmwareText, kFirmwareRect, kTextAlignStart);
}

void TransportPg::TransportStateChanged(TransportState state)
{
    // Play stays lit while recording or paused: Record lights Play and Record, Pause lights Play
    // and Pause, and Stop lights none of the three.
    fPlay.SetOnOff(state == kTransportPlay || state == kTransportRecord || state == kTransportPause);
    fPause.SetOnOff(state == kTransportPause);
    fRecord.SetOnOff(state == kTransportRecord);
}

void TransportPg::RecordModeChanged(RecordMode mode)
{
    fRecordMode.SelectValue(mode);
    // Needed for the lamp that DoDraw paints from the menu's value.
    Inval();
}

void TransportPg::SelectedTimecodeChanged(SYNCCOUNT time) { fCounter.Set(time); }

// Running time code and a newly selected time share the counter, so the latest to arrive is the
// one shown.
void TransportPg::UpdateMTCTime(SYNCCOUNT time) { fCounter.Set(time); }

void TransportPg::SmpteStartTimeChanged(SYNCCOUNT start)
{
    // Under other sources or on a full transport, a start time must not replace the time in the
    // counter.
    if (FollowsStartTime())
        fCounter.Set(start);
}

void TransportPg::LocatePointChanged(uint32_t point, SYNCCOUNT time)
{
    // Guards the array, as the index comes from the caller; points beyond the page's buttons are
    // ignored.
    if (point >= kLocatePoints)
        return;
    fLocates[point].time = time;
    SetLocateToolTipString(point, time);
}

void TransportPg::SmpteFrameFormatChanged(uint8_t format)
{
    fFrameFormat.SelectValue(format);
    // Of the formats in the menu, 29.97 df alone sets the flag. It is assigned directly to the
    // field, hence the explicit repaint below.
    fCounter.fDropFrame = format == kSmpte2997DropFrame;
    fCounter.Inval();
}

void TransportPg::SyncTimebaseAddressChanged(uint8_t source) { fSyncSource.SelectValue(source); }

// The version is packed with the major number in bits 8 to 15 and the next two numbers above it;
// the lowest byte is not shown. 0x01020300 reads as 3.2.1.
void TransportPg::RomVersion(uint32_t version, uint32_t networkVersion)
{
    const int major = Byte(version, 8);
    char text[96];
    // A network version of 0 leaves the network part out of the text.
    if (networkVersion != 0)
        std::snprintf(text, sizeof text, "ROM Version: %d.%d.%d, Net ROM Version %d.%d.%d", major,
                      Byte(version, 16), Byte(version, 24), Byte(networkVersion, 8), Byte(networkVersion, 16),
                      Byte(networkVersion, 24));
    else
        std::snprintf(text, sizeof text, "Rom Version: %d.%d.%d", major, Byte(version, 16), Byte(version, 24));
    fFirmwareText = UString(text, UString::kASCII);
    if (static_cast<uint32_t>(major) > kLastMajorWithoutFilmRate) {
        FillFrameFormats(true);
        // Refilling the list cleared it, so the engine's current format is selected again.
        if (fEngine)
            fFrameFormat.SelectValue(fEngine->GetSmpteFrameFormat());
    }
    Inval();
}

// These announcements change nothing on this page.
void TransportPg::MDMListChanged() {}
void TransportPg::RequestedOffsetChanged(uint8_t, SYNCCOUNT) {}
void TransportPg::RecordEnableChanged(uint8_t, uint8_t, bool) {}
void TransportPg::GlobalFlagsChanged() {}
void TransportPg::SmpteFreewheelChanged(uint8_t) {}
void TransportPg::SmpteOutputVUSettingChanged(uint8_t) {}
void TransportPg::SmpteOffsetChanged(SYNCCOUNT) {}
void TransportPg::SyncWordClockModeChanged(uint8_t) {}
void TransportPg::SyncWordClockOutputChanged(uint8_t) {}
void TransportPg::SyncInputCableAttributeChanged(uint8_t, uint8_t) {}
void TransportPg::SyncOutputCableAttributeChanged(uint8_t, uint8_t) {}
void TransportPg::SyncAttributeChanged() {}
void TransportPg::SyncStillFrameSensitivityChanged(uint8_t) {}
void TransportPg::MMCDeviceIDChanged(uint8_t) {}
void TransportPg::SyncStatusChanged() {}

} // namespace Velmo
