/*
 * Runs a settings page on top of one engine interface. Constant tables tie lamps, check boxes and
 * offset fields to a place and to the bit, id or range behind them, and the methods walk these
 * tables by index. Init binds the engine, creates the controls, hides those the device type lacks,
 * loads the values and subscribes to the controls last. After that, a control's message reaches
 * ListenToMessage, which writes to the engine, while status and offset announcements lead to
 * RefreshDlg, which reads the settings back. The flag fFull, settled in Init, selects the full or
 * the reduced layout in refreshing and drawing.
 */
#include "SyncView.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"
#include "ZervIdentifiers.h"

#include <string>

namespace Velmo {

namespace {

constexpr char kStatusWellImage[] = "statuswell";
constexpr char kOffsetWellImage[] = "timebaseoffsetwell";
constexpr char kPlusImage[] = "tbpluson";
constexpr char kMinusImage[] = "tbminuson";

constexpr Point kStatusWellPlace{6, 28};
constexpr float kStatusCaptionTop = 10;
constexpr float kStatusCaptionHeight = 18;
constexpr uint32_t kStatusCaptionPointSize = 14;
constexpr Rect kTimebaseLabel{14, 34, 180, 12};

// The bit is a position counted from 0 at the low end of the flags byte: a lamp with bit 4 is lit
// when flags & 0x10 is set.
struct LampSpec {
    const char* caption;
    Point origin;
    uint8_t bit;
};

// Bits 5 and 7 of the flags are not shown; the last lamp only on a full page.
constexpr std::array<LampSpec, SyncView::kLamps> kLampSpecs{{
    {"Output phase lock", Point{14, 52}, 4},
    {"Input frame phase lock", Point{14, 68}, 3},
    {"Input quarter frame phase", Point{14, 84}, 2},
    {"External timecode detect", Point{14, 100}, 1},
    {"Framelocked", Point{14, 116}, 6},
    {"Word clock stable", Point{14, 132}, 0},
}};
// RefreshDlg's first loop stops before this index, so this lamp must stay the last entry of
// kLampSpecs.
constexpr size_t kWordClockLamp = 5;

// What a check box shows and writes, and whether it shows the setting
// inverted.
enum class Setting { syncAttribute, globalFlag, superclock };

// With inverted set, a ticked box means that the engine's setting is off. The id names a sync
// attribute or a global flag, depending on setting; the superclock case does not use it.
struct BoxSpec {
    const char* label;
    Point origin;
    Setting setting;
    uint8_t id;
    bool inverted;
};

// Indexed by SyncView::Box, so the rows must keep the order of that enum. Init's hiding and
// SetBoxes' split at kAutoAdatDetection depend on it too.
constexpr std::array<BoxSpec, SyncView::kBoxCount> kBoxSpecs{{
    {"Frame lock", Point{16, 165}, Setting::syncAttribute, kSyncAttributeFrameLock, false},
    {"Generate signal when stopped", Point{16, 183}, Setting::syncAttribute, kSyncAttributeNoOutputWhenStopped,
     true},
    {"Auto-detect input frame rate", Point{16, 201}, Setting::globalFlag, kGlobalFlagNoFrameRateDetection, true},
    {"Enable automatic ADAT detection", Point{16, 219}, Setting::globalFlag, kGlobalFlagAutoAdatDetection, false},
    {"Always send ADAT commands", Point{16, 237}, Setting::globalFlag, kGlobalFlagAlwaysSendAdat, false},
    {"Enable superclock", Point{16, 255}, Setting::superclock, 0, false},
    {"Lock word clock to video", Point{16, 273}, Setting::syncAttribute, kSyncAttributeWordClockNotVideoLocked, true},
}};

using MenuItem = Velmo::MenuItem<unsigned long>;

// The values are codes, not frame counts. From 1 to 6 the count is 2 to the power of (code - 1):
// code 4 gives 8 frames, code 6 gives 32.
constexpr MenuItem kFreewheelItems[] = {{"0 Frames", 0},  {"1 Frames", 1},  {"2 Frames", 2},
                                        {"4 Frames", 3},  {"8 Frames", 4},  {"16 Frames", 5},
                                        {"32 Frames", 6}, {"Infinite", 7}};
constexpr MenuItem kSampleRateItems[] = {{"44.1 kHz", 1}, {"44.1 kHz + 0.1%", 2}, {"44.1 kHz - 0.1%", 3},
                                         {"48 kHz", 4},   {"48 kHz + 0.1%", 5},   {"48 kHz - 0.1%", 6}};

constexpr Point kOutputSliderPlace{220, 24};
constexpr float kOutputSliderWidth = 70;
constexpr long kHighestOutputLevel = 7;
constexpr Point kStillFrameSliderPlace{300, 24};
constexpr float kStillFrameSliderWidth = 150;
constexpr long kHighestStillFrame = 127;
constexpr Rect kFreewheelLabel{220, 64, 80, 10};
constexpr Point kFreewheelPlace{220, 74};
constexpr Rect kSampleRateLabel{350, 64, 80, 10};
constexpr Point kSampleRatePlace{350, 74};
constexpr float kMenuWidth = 100;
constexpr Rect kMMCIDLabel{220, 110, 80, 10};
constexpr Point kMMCIDPlace{220, 120};
constexpr long kHighestMMCID = 127;
constexpr Rect kAdatChainLabel{310, 110, 150, 10};
constexpr Rect kAdatHoursLabel{365, 125, 80, 10};
constexpr Point kAdatChainPlace{310, 120};
constexpr long kHighestHour = 23;
constexpr float kNumberWidth = 50;
constexpr Rect kOffsetLabel{220, 156, 180, 10};
constexpr Point kOffsetWellPlace{220, 166};
constexpr Point kSignPlace{226, 172};
constexpr float kOffsetTop = 172;
constexpr float kOffsetFieldWidth = 34;
// The captions under the offset fields stand 16 points lower.
constexpr float kOffsetCaptionDrop = 16;

// One part of the packed offset. RefreshDlg shifts the count right by shift and applies mask; max
// limits what can be typed into the field.
struct OffsetSpec {
    float x;
    long max;
    const char* caption;
    unsigned shift;
    uint8_t mask;
};

// Frames up to 30: the byte holds five bits of them.
constexpr std::array<OffsetSpec, SyncView::kOffsetFields> kOffsetSpecs{{
    {236, 23, "hrs", 24, 0xFF},
    {276, 59, "min", 16, 0xFF},
    {316, 59, "sec", 8, 0xFF},
    {356, 30, "frm", 0, 0x1F},
}};

// "Still frame sensitivity: %d" and "Measured Timebase : %d": the prefix and
// the number.
UString Formatted(const char* prefix, long value)
{
    return UString(prefix + std::to_string(value), UString::kASCII);
}

} // namespace

// The engine was given this view as its listener, so the hold ends here, before the destruction of
// the members that its callbacks use.
SyncView::~SyncView() { fEngine.Release(); }

void SyncView::Init(MidiInterfaceProvider* provider)
{
    // Without a provider no control is created, no engine is held and nothing is subscribed.
    if (provider == nullptr)
        return;
    fEngine.Hold(this, provider->GetSMPTEEngine());
    const MidiPortDeviceInfo* info = provider->GetDeviceInfo();
    const uint32_t type = info != nullptr ? info->type : 0;

    fTimebase.Init(this, UString(), kTimebaseLabel, kTextAlignStart);
    fTimebase.fTextColor = WidgetImages::kDeviceGreen;
    for (size_t i = 0; i < kLamps; ++i)
        fLamps[i].Init(this, kLampSpecs[i].origin, LookupString(kLampSpecs[i].caption));
    for (size_t i = 0; i < kBoxCount; ++i)
        fBoxes[i].Init(this, kBoxSpecs[i].origin, WidgetImages::kCheckOn, WidgetImages::kCheckOff,
                       WidgetImages::kCheckOn, LookupString(kBoxSpecs[i].label));
    fOutputLevel.Init(this, kOutputSliderPlace, kOutputSliderWidth, LookupString("LTC Output"), 0,
                      kHighestOutputLevel);
    // Starts with an empty label, because the label includes the current number and is written by
    // SetStillFrameLabel.
    fStillFrame.Init(this, kStillFrameSliderPlace, kStillFrameSliderWidth, UString(), 0, kHighestStillFrame);
    SetStillFrameLabel(0);
    fFreewheelLabel.Init(this, LookupString("Freewheel"), kFreewheelLabel, kTextAlignStart);
    fFreewheel.Init(this, kFreewheelPlace, kMenuWidth);
    fFreewheel.AddItems(kFreewheelItems);
    fSampleRateLabel.Init(this, LookupString("Sample Rate"), kSampleRateLabel, kTextAlignStart);
    // Left without items here; the full layout adds them below.
    fSampleRate.Init(this, kSampleRatePlace, kMenuWidth);
    fMMCIDLabel.Init(this, LookupString("MMC ID"), kMMCIDLabel, kTextAlignStart);
    fMMCID.Init(this, kMMCIDPlace, kNumberWidth, 0, kHighestMMCID, false, false);
    fAdatChainLabel.Init(this, LookupString("Offset entire ADAT chain"), kAdatChainLabel, kTextAlignStart);
    fAdatHoursLabel.Init(this, LookupString("hours"), kAdatHoursLabel, kTextAlignStart);
    fAdatChain.Init(this, kAdatChainPlace, kNumberWidth, 0, kHighestHour, false, false);
    fOffsetLabel.Init(this, LookupString("Offset external timebase by"), kOffsetLabel, kTextAlignStart);
    fSign.Init(this, kSignPlace, kPlusImage, kMinusImage, kPlusImage, UString());
    for (size_t i = 0; i < kOffsetFields; ++i)
        fOffset[i].Init(this, Point{kOffsetSpecs[i].x, kOffsetTop}, kOffsetFieldWidth, 0, kOffsetSpecs[i].max, false,
                        true);

    // Two device types get the full layout. It must be known before RefreshDlg, which uses it to
    // decide what to read.
    fFull = type == zerv::kDeviceTypeRack3 || type == zerv::kDeviceTypeSyncBox;
    // The sync box has the full layout except for the ADAT chain offset, superclock and
    // word-clock-to-video controls.
    if (type == zerv::kDeviceTypeSyncBox) {
        for (View* view : std::initializer_list<View*>{&fAdatChain, &fAdatChainLabel, &fAdatHoursLabel,
                                                       &fBoxes[kSuperclock], &fBoxes[kWordClockToVideo]})
            view->ShowHide(false);
    }
    if (fFull) {
        fSampleRate.AddItems(kSampleRateItems);
    } else {
        // On the reduced layout the first three check boxes, the freewheel menu, both sliders and
        // the MMC ID remain, along with the first five lamps.
        for (View* view : std::initializer_list<View*>{
                 &fSign, &fOffsetLabel, &fSampleRateLabel, &fSampleRate, &fLamps[kWordClockLamp],
                 &fBoxes[kSuperclock], &fBoxes[kWordClockToVideo], &fBoxes[kAutoAdatDetection],
                 &fBoxes[kAlwaysSendAdat], &fAdatChain, &fAdatChainLabel, &fAdatHoursLabel, &fTimebase})
            view->ShowHide(false);
        for (NumericEditBox& field : fOffset)
            field.ShowHide(false);
    }
    // Loads the values before the subscriptions below, so that filling the controls for the first
    // time does not reach ListenToMessage as if the user had made the change.
    RefreshDlg();

    for (CheckBox& box : fBoxes)
        DependUpon(&box);
    for (Provider* widget : std::initializer_list<Provider*>{&fOutputLevel, &fStillFrame, &fFreewheel,
                                                              &fSampleRate, &fMMCID, &fAdatChain, &fSign})
        DependUpon(widget);
    for (NumericEditBox& field : fOffset)
        DependUpon(&field);
}

// The number is part of the label text, so this must be called whenever the slider's value
// changes, from the engine or from the user.
void SyncView::SetStillFrameLabel(long value)
{
    fStillFrame.SetLabel(Formatted("Still frame sensitivity: ", value));
}

// Handles one group of boxes per call: those before kAutoAdatDetection for false, the rest for
// true. The caller must have checked that fEngine is held.
void SyncView::SetBoxes(bool fullLayout)
{
    for (size_t i = 0; i < kBoxCount; ++i) {
        // Index 2, kAutoDetectRate, passes with false and is skipped with true; index 3,
        // kAutoAdatDetection, is the other way round.
        if ((i >= kAutoAdatDetection) != fullLayout)
            continue;
        const BoxSpec& spec = kBoxSpecs[i];
        bool on = false;
        switch (spec.setting) {
        case Setting::syncAttribute:
            on = fEngine->IsEnabledSyncAttribute(spec.id);
            break;
        case Setting::globalFlag:
            on = fEngine->IsEnabledGlobalFlag(spec.id);
            break;
        case Setting::superclock:
            // The superclock is on when the word clock output is 0; HandleCheckBox writes the same
            // coding.
            on = fEngine->GetSyncWordClockOutput() == 0;
            break;
        }
        // Acts as an exclusive or: with the "no output when stopped" attribute on, the inverted
        // box "Generate signal when stopped" is shown clear.
        fBoxes[i].SetOnOff(on != spec.inverted);
    }
}

// Reads the values from the engine instead of taking them from an announcement, so one method
// serves Init and both callbacks. Does nothing while no engine is held.
void SyncView::RefreshDlg()
{
    SMPTEEngineProvider* engine = fEngine.get();
    if (engine == nullptr)
        return;
    const uint8_t flags = engine->GetSyncStatusTimebaseFlags1();
    // Shifting binds tighter than &, so this tests a single bit. Flags of 0x18 light the first two
    // lamps, bits 4 and 3.
    for (size_t i = 0; i < kWordClockLamp; ++i)
        fLamps[i].Set((flags >> kLampSpecs[i].bit & 1) != 0);
    SetBoxes(false);
    fMMCID.Set(engine->GetMMCDeviceID());
    // Hidden controls are filled as well, so this needs no test of the device type.
    fAdatChain.Set(engine->GetEntireAdatChainOffset());
    fFreewheel.SelectValue(engine->GetSmpteFreewheel());
    const uint8_t stillFrame = engine->GetSyncStillFrameSensitivity();
    fStillFrame.Set(stillFrame);
    SetStillFrameLabel(stillFrame);
    fOutputLevel.Set(engine->GetSmpteOutputVUSetting());
    // The sample rate menu has items on the full layout only, so its value is selected here and
    // not above.
    if (fFull) {
        fSampleRate.SelectValue(engine->GetSyncWordClockMode());
        fLamps[kWordClockLamp].Set((flags >> kLampSpecs[kWordClockLamp].bit & 1) != 0);
        SetBoxes(true);
        fTimebase.fText =
            Formatted("Measured Timebase : ", static_cast<long>(engine->GetSyncStatusMeasuredTimebase()));
        // The text was assigned straight to the field, so the repaint has to be requested
        // separately.
        fTimebase.Inval();
    }
    const SYNCCOUNT offset = engine->GetSmpteOffset();
    // An offset of 0x01020305 shows 1 hour, 2 minutes, 3 seconds and 5 frames. The mask of the
    // last field keeps the upper three bits of the frames byte out of the number.
    for (size_t i = 0; i < kOffsetFields; ++i)
        fOffset[i].Set(offset >> kOffsetSpecs[i].shift & kOffsetSpecs[i].mask);
    // The button is on for plus, that is, when the negative flag in the frames part is clear.
    fSign.SetOnOff((SyncCountFrames(offset) & kSyncCountNegativeOffset) == 0);
}

// Tells the controls apart by the sender's address and ignores the message value; the new value is
// read from the control itself.
void SyncView::ListenToMessage(const void* sender, unsigned long)
{
    SMPTEEngineProvider* engine = fEngine.get();
    if (engine == nullptr || HandleCheckBox(sender))
        return;
    if (sender == &fFreewheel) {
        // The choice is optional: when the menu has none, the engine is left alone.
        if (const auto freewheel = fFreewheel.GetChosenValue())
            engine->SetSmpteFreewheel(static_cast<uint8_t>(*freewheel));
    } else if (sender == &fSampleRate) {
        if (const auto rate = fSampleRate.GetChosenValue())
            engine->SetSyncWordClockMode(static_cast<uint8_t>(*rate));
    } else if (sender == &fMMCID) {
        engine->SetMMCDeviceID(static_cast<uint8_t>(fMMCID.Get()));
    } else if (sender == &fAdatChain) {
        engine->SetEntireAdatChainOffset(static_cast<uint8_t>(fAdatChain.Get()));
    } else if (sender == &fOutputLevel) {
        // The slider runs from 0 to 7, so the narrowing to a byte loses nothing.
        engine->SetSmpteOutputVUSetting(static_cast<uint8_t>(fOutputLevel.fValue));
    } else if (sender == &fStillFrame) {
        engine->SetSyncStillFrameSensitivity(static_cast<uint8_t>(fStillFrame.fValue));
        // The engine's callback for this setting is empty, so the label is updated here.
        SetStillFrameLabel(fStillFrame.fValue);
    } else if (sender == &fSign) {
        // The button is flipped first because WriteOffset reads the sign from its state.
        fSign.SetOnOff(!fSign.IsOn());
        WriteOffset();
    } else {
        // The engine takes the offset as one packed value, so a change in one field sends all four
        // parts and the sign.
        for (const NumericEditBox& field : fOffset) {
            if (sender == &field) {
                WriteOffset();
                return;
            }
        }
    }
}

// The box does not toggle itself: the page does, then writes the new state.
bool SyncView::HandleCheckBox(const void* sender)
{
    // The result tells ListenToMessage whether the sender was a check box and needs no further
    // matching.
    for (size_t i = 0; i < kBoxCount; ++i) {
        if (sender != &fBoxes[i])
            continue;
        const BoxSpec& spec = kBoxSpecs[i];
        // IsOn still gives the state before the click, so its opposite is the state wanted.
        const bool checked = !fBoxes[i].IsOn();
        fBoxes[i].SetOnOff(checked);
        // Ticking "Generate signal when stopped" gives checked true and inverted true, so the
        // setting is false and the "no output" attribute is switched off.
        const bool setting = checked != spec.inverted;
        switch (spec.setting) {
        case Setting::syncAttribute:
            fEngine->EnableSyncAttribute(spec.id, setting);
            break;
        case Setting::globalFlag:
            fEngine->EnableGlobalFlag(spec.id, setting);
            break;
        case Setting::superclock:
            fEngine->SetSyncWordClockOutput(checked ? 0 : 1);
            break;
        }
        return true;
    }
    return false;
}

// Packs the four fields and the sign button into one count. It sends what the page shows, so
// RefreshDlg must have filled the fields before a single one is edited.
void SyncView::WriteOffset()
{
    uint8_t parts[kOffsetFields] = {};
    for (size_t i = 0; i < kOffsetFields; ++i)
        parts[i] = static_cast<uint8_t>(fOffset[i].Get());
    // The sign shares the byte with the frames. It is cleared first, then set from the button
    // alone, so the typed number cannot change it.
    uint8_t frames = static_cast<uint8_t>(parts[3] & ~kSyncCountNegativeOffset);
    if (!fSign.IsOn())
        frames = static_cast<uint8_t>(frames | kSyncCountNegativeOffset);
    fEngine->SetSmpteOffset(MakeSyncCount(parts[0], parts[1], parts[2], frames));
}

void SyncView::DoDraw(DrawingContext& dc)
{
    // A function-level static: the image is looked up at the first draw and the pointer is then
    // shared by all views of this class.
    static const PngImage* const sStatusWell = PngImage::GetPngImage(kStatusWellImage);
    dc.DrawImage(sStatusWell, kStatusWellPlace);
    dc.SetupFont(WidgetImages::kWidgetFont, kStatusCaptionPointSize, kRGBBlack);
    // The caption's box is as wide as the well image, which centres the text above it.
    dc.DrawString(LookupString("Status"),
                  Rect{kStatusWellPlace.x, kStatusCaptionTop, sStatusWell->GetWidth(), kStatusCaptionHeight},
                  kTextAlignCenter);
    // The rest belongs to the offset fields, which the reduced layout hides.
    if (!fFull)
        return;
    static const PngImage* const sOffsetWell = PngImage::GetPngImage(kOffsetWellImage);
    dc.DrawImage(sOffsetWell, kOffsetWellPlace);
    dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, WidgetImages::kDeviceGreen);
    for (size_t i = 0; i < kOffsetFields; ++i) {
        // Starts from the field's own rectangle, so a caption keeps the column and width of its
        // field.
        Rect r = fOffset[i].GetRect();
        r.y += kOffsetCaptionDrop;
        dc.DrawString(LookupString(kOffsetSpecs[i].caption), r, kTextAlignCenter);
    }
}

// The announced offset is not used; the refresh asks the engine for it.
void SyncView::SmpteOffsetChanged(SYNCCOUNT) { RefreshDlg(); }
void SyncView::SyncStatusChanged() { RefreshDlg(); }

// These announcements do not refresh the page. Where it shows the value concerned, the new one
// appears at the next RefreshDlg.
void SyncView::SmpteFrameFormatChanged(uint8_t) {}
void SyncView::SmpteFreewheelChanged(uint8_t) {}
void SyncView::SmpteOutputVUSettingChanged(uint8_t) {}
void SyncView::SmpteStartTimeChanged(SYNCCOUNT) {}
void SyncView::SyncTimebaseAddressChanged(uint8_t) {}
void SyncView::SyncWordClockModeChanged(uint8_t) {}
void SyncView::SyncWordClockOutputChanged(uint8_t) {}
void SyncView::SyncInputCableAttributeChanged(uint8_t, uint8_t) {}
void SyncView::SyncOutputCableAttributeChanged(uint8_t, uint8_t) {}
void SyncView::SyncAttributeChanged() {}
void SyncView::SyncStillFrameSensitivityChanged(uint8_t) {}
void SyncView::MMCDeviceIDChanged(uint8_t) {}
void SyncView::UpdateMTCTime(SYNCCOUNT) {}

} // namespace Velmo
