/*
 * Translates between muting bytes and rows of buttons, one row per cable. The kind menu's value
 * supplies a bit mask and tells whether the per-channel bytes or the cable's single byte are
 * meant; Update reads those bytes into the rows, and Write merges the rows back and sends them to
 * the device. Rows for both sides exist at once, with one side visible, and are rebuilt when a
 * cable count no longer matches. Update and Write share the busy flag, so notices arriving during
 * either are ignored.
 */
#include "MutingsView.h"

#include "CableRows.h"
#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <cstdio>

namespace Velmo {

namespace {

// The same low byte can occur in both groups: 0x104 and 0x204 both have mask 0x04, but the first
// applies to a channel's byte and the second to the cable's. A mask may hold several bits, as
// 0x103 does with 0x03.
constexpr MenuItem<unsigned long> kKinds[] = {
    {"Notes", 0x103},          {"Mono Touch", 0x120},     {"Poly Touch", 0x104},   {"Pitch Bend", 0x140},
    {"Patch Change", 0x110},   {"Controllers", 0x108},    {"Song Select", 0x240},  {"System Reset", 0x220},
    {"Realtime", 0x210},       {"Tune Request", 0x208},   {"Active Sensing", 0x204}, {"System Exclusive", 0x202},
    {"MIDI Time Code", 0x201},
};
constexpr unsigned long kNotes = 0x103;
constexpr unsigned long kMaskBits = 0xFF;

constexpr Rect kMuteLabel{10, 16, 40, 18};
constexpr Rect kOnLabel{168, 16, 20, 18};
constexpr Rect kCablesLabel{298, 16, 40, 18};
constexpr Point kKindPlace{42, 16};
constexpr float kKindWidth = 120;
constexpr Point kDirectionPlace{190, 16};
constexpr float kDirectionWidth = 100;
constexpr Point kSetAllPlace{302, 272};
constexpr Point kClearPlace{380, 272};
constexpr float kButtonWidth = 70;
constexpr float kRowX = 55;
constexpr uint8_t kChannels = 16;

// "Cable" and the number from 1: the looked-up word goes in as an argument,
// never as a format.
UString CableCaption(size_t index)
{
    char number[16];
    std::snprintf(number, sizeof number, " %zu", index + 1);
    UString caption = LookupString("Cable");
    caption.append(UString(number, UString::kASCII));
    return caption;
}

} // namespace

MutingsView::~MutingsView()
{
    // The lists are let go while the rows still exist. Left to member destruction, the rows would
    // go first, being declared after the holds.
    fSources.Release();
    fDestinations.Release();
}

void MutingsView::Init(MidiInterfaceProvider* provider)
{
    if (provider == nullptr)
        return;
    fSources.Hold(this, provider->GetSourceList());
    fDestinations.Hold(this, provider->GetDestinations());
    fMuteLabel.Init(this, LookupString("Mute"), kMuteLabel, kTextAlignStart);
    fOnLabel.Init(this, LookupString("on"), kOnLabel, kTextAlignStart);
    fCablesLabel.Init(this, LookupString("cables"), kCablesLabel, kTextAlignStart);
    fKind.Init(this, kKindPlace, kKindWidth);
    fKind.AddItems(kKinds);
    fKind.SelectValue(kNotes);
    fDirection.Init(this, kDirectionPlace, kDirectionWidth);
    CableRows::FillDirectionMenu(fDirection);
    const PngImage* background = PngImage::GetPngImage(WidgetImages::kTabBackground);
    SetDimensions(background->GetWidth(), background->GetHeight());
    // Needs the kind menu filled and a kind selected, since building ends in Update, which reads
    // it.
    BuildRows();
    fSetAll.Init(this, kSetAllPlace, kButtonWidth, LookupString("Set All"), false);
    fClear.Init(this, kClearPlace, kButtonWidth, LookupString("Clear"), false);
    DependUpon(&fKind);
    DependUpon(&fDirection);
    DependUpon(&fSetAll);
    DependUpon(&fClear);
}

// Zero without a list, so no rows are built for that side and the loops over them never reach the
// null list.
uint32_t MutingsView::InputCount() { return fSources ? CableRows::ClampCableCount(fSources->GetNumSources()) : 0; }

uint32_t MutingsView::OutputCount()
{
    return fDestinations ? CableRows::ClampCableCount(fDestinations->GetNumDests()) : 0;
}

// Discards and recreates the rows of both sides, so references to old rows end here. New rows get
// their visibility and contents from ShowSide, which calls Update.
void MutingsView::BuildRows()
{
    fInputRows.clear();
    fOutputRows.clear();
    const auto build = [this](std::vector<std::unique_ptr<CheckRow>>& rows, uint32_t count) {
        for (size_t k = 0; k < count; ++k) {
            auto row = std::make_unique<CheckRow>();
            row->Init(this, this, CableCaption(k), CableRows::RowOrigin(k, kRowX), CheckRow::kIndependent);
            rows.push_back(std::move(row));
        }
    };
    build(fInputRows, InputCount());
    build(fOutputRows, OutputCount());
    ShowSide(fInputSide);
}

void MutingsView::ShowSide(bool input)
{
    // Set before the loops, because ShownRows and HiddenRows choose their vector by it.
    fInputSide = input;
    for (const auto& row : ShownRows())
        row->ShowHide(true);
    for (const auto& row : HiddenRows())
        row->ShowHide(false);
    Update();
}

void MutingsView::Update()
{
    const CableRows::BusyScope busy(fBusy);
    // BuildRows comes back into Update through ShowSide; by then the counts match, so that inner
    // call fills the rows and this one has nothing left to do.
    if (fInputRows.size() != InputCount() || fOutputRows.size() != OutputCount()) {
        BuildRows();
        return;
    }
    const auto kind = fKind.GetCurrentValue();
    if (!kind)
        return;
    const auto mask = static_cast<uint8_t>(*kind & kMaskBits);
    const bool system = (*kind & kSystemKind) != 0;
    const auto& rows = ShownRows();
    for (size_t k = 0; k < rows.size(); ++k) {
        const auto cable = static_cast<uint8_t>(k);
        CheckRow& row = *rows[k];
        if (system) {
            // The mode is set on each pass because the same rows serve both groups of kinds. A
            // system kind has one state per cable, so the whole row switches together.
            row.SetMode(CheckRow::kAllTogether);
            const uint8_t muting = fInputSide ? fSources->GetMuting(cable) : fDestinations->GetMuting(cable);
            // Any bit of the mask counts as muted: a byte of 0x01 shows a kind with mask 0x03 as
            // on.
            row.EnableAll((muting & mask) != 0);
        } else {
            row.SetMode(CheckRow::kIndependent);
            uint16_t bits = 0;
            for (uint8_t c = 0; c < kChannels; ++c) {
                const uint8_t muting = fInputSide ? fSources->GetChannelMuting(cable, c)
                                                  : fDestinations->GetChannelMuting(cable, c);
                // Bit c stands for channel index c: muting on indexes 0 and 2 gives 0x0005.
                if ((muting & mask) != 0)
                    bits = static_cast<uint16_t>(bits | 1u << c);
            }
            row.SetMap(bits);
        }
    }
}

// Stores every row of the shown side, not just the edited one. It never rebuilds rows, so a row
// reporting through OnMatrixChanged still exists when the call returns to it.
void MutingsView::Write()
{
    const CableRows::BusyScope busy(fBusy);
    const auto kind = fKind.GetCurrentValue();
    if (!kind)
        return;
    const auto mask = static_cast<uint8_t>(*kind & kMaskBits);
    const bool system = (*kind & kSystemKind) != 0;
    // Changes just the mask's bits. With mask 0x03, a byte of 0x21 becomes 0x23 when on and 0x20
    // when off, so 0x20, which belongs to another kind, survives.
    const auto merge = [mask](uint8_t current, bool on) {
        return static_cast<uint8_t>(on ? current | mask : current & ~mask);
    };
    const auto& rows = ShownRows();
    for (size_t k = 0; k < rows.size(); ++k) {
        const auto cable = static_cast<uint8_t>(k);
        const CheckRow& row = *rows[k];
        if (system) {
            if (fInputSide)
                fSources->SetMuting(cable, merge(fSources->GetMuting(cable), row.AreAllBitsOn()));
            else
                fDestinations->SetMuting(cable, merge(fDestinations->GetMuting(cable), row.AreAllBitsOn()));
            continue;
        }
        for (uint8_t c = 0; c < kChannels; ++c) {
            if (fInputSide)
                fSources->SetChannelMuting(cable, c, merge(fSources->GetChannelMuting(cable, c), row.IsBitOn(c)));
            else
                fDestinations->SetChannelMuting(cable, c,
                                                merge(fDestinations->GetChannelMuting(cable, c), row.IsBitOn(c)));
        }
    }
    // Reached even when there are no rows, hence the null tests here and not in the loop.
    if (fSources)
        fSources->WriteMutingsToDevice();
    if (fDestinations)
        fDestinations->WriteMutingsToDevice();
}

void MutingsView::ListenToMessage(const void* sender, unsigned long)
{
    if (sender == &fKind) {
        Update();
    } else if (sender == &fDirection) {
        ShowSide(fDirection.GetCurrentValue() == CableRows::kInputSide);
    } else if (sender == &fSetAll || sender == &fClear) {
        // Applies to the chosen kind on the shown side; Write then stores all rows in a single
        // pass.
        const bool on = sender == &fSetAll;
        for (const auto& row : ShownRows())
            row->EnableAll(on);
        Write();
    }
}

void MutingsView::OnMatrixChanged(CheckRow*) { Write(); }

void MutingsView::SourceMutingChanged()
{
    // An Update in the middle of Write would overwrite rows still to be stored with the old values
    // from the list. The other muting notices are held off for the same reason.
    if (!fBusy)
        Update();
}

void MutingsView::SourceChannelMutingChanged()
{
    if (!fBusy)
        Update();
}

void MutingsView::DestMutingChanged()
{
    if (!fBusy)
        Update();
}

void MutingsView::DestChannelMutingChanged()
{
    if (!fBusy)
        Update();
}

void MutingsView::SourceChannelMapChanged() {}
void MutingsView::RoutingsChanged() {}
void MutingsView::DestChannelMapChanged() {}

} // namespace Velmo
