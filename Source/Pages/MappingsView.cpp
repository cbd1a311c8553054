/*
 * Shows and edits the channel map of one cable on one side. The direction menu decides which list
 * fills the cable menu, the chosen cable decides what the sixteen rows show, and an edit in a row
 * or the Default button writes all sixteen rows back and sends the maps. The side and the cable
 * last shown are remembered, so a refill after a change notice returns to the same place. Edits
 * run under the busy flag, which makes the notice handlers skip their refill.
 */
#include "MappingsView.h"

#include "CableRows.h"
#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <string>

namespace Velmo {

namespace {

constexpr Rect kOnLabel{120, 16, 20, 18};
constexpr Point kDirectionPlace{10, 16};
constexpr float kDirectionWidth = 100;
constexpr Point kCablePlace{146, 16};
constexpr float kCableWidth = 100;
constexpr Point kDefaultPlace{390, 272};
constexpr float kDefaultWidth = 60;
constexpr float kRowX = 40;
constexpr uint8_t kHighestChannel = 15;

// "Ch %d" and "cable %d": the prefix and the number.
UString Numbered(const char* prefix, size_t number)
{
    return UString(prefix + std::to_string(number), UString::kASCII);
}

} // namespace

MappingsView::~MappingsView()
{
    fSources.Release();
    fDestinations.Release();
}

void MappingsView::Init(MidiInterfaceProvider* provider)
{
    if (provider == nullptr)
        return;
    fSources.Hold(this, provider->GetSourceList());
    fDestinations.Hold(this, provider->GetDestinations());
    const PngImage* background = PngImage::GetPngImage(WidgetImages::kTabBackground);
    SetDimensions(background->GetWidth(), background->GetHeight());
    for (size_t c = 0; c < kChannels; ++c)
        fRows[c].Init(this, this, Numbered("Ch ", c + 1), CableRows::RowOrigin(c, kRowX), CheckRow::kExactlyOne);
    fOnLabel.Init(this, LookupString("on"), kOnLabel, kTextAlignStart);
    fDirection.Init(this, kDirectionPlace, kDirectionWidth);
    // The direction menu must have its items before FillCableMenu runs, because that reads the
    // side from it.
    CableRows::FillDirectionMenu(fDirection);
    fCable.Init(this, kCablePlace, kCableWidth);
    FillCableMenu();
    fDefault.Init(this, kDefaultPlace, kDefaultWidth, LookupString("Default"), false);
    // Linked last, when everything ListenToMessage touches has been built.
    DependUpon(&fDirection);
    DependUpon(&fCable);
    DependUpon(&fDefault);
}

void MappingsView::FillCableMenu()
{
    // The side is taken over here and nowhere else, so the rows and the cable menu refer to the
    // same list.
    fInputSide = fDirection.GetCurrentValue() == CableRows::kInputSide;
    fCable.ClearAll();
    uint32_t count = 0;
    if (fInputSide && fSources)
        count = fSources->GetNumSources();
    else if (!fInputSide && fDestinations)
        count = fDestinations->GetNumDests();
    count = CableRows::ClampCableCount(count);
    for (uint32_t k = 0; k < count; ++k)
        fCable.AddString(Numbered("cable ", k + 1), k);
    // Keeps the cable across a change of side or of cable count where it still exists: with index
    // 5 shown and 4 cables left, index 0 is selected instead.
    fCable.SelectValue(fShownCable < count ? fShownCable : 0);
    ShowMappings();
}

// Does not test the list for null: callers come here with a cable selected, and the menu gets
// cables only from a list that is held.
uint8_t MappingsView::MapOf(uint8_t cable, uint8_t channel)
{
    return fInputSide ? fSources->GetChannelMap(cable, channel) : fDestinations->GetChannelMap(cable, channel);
}

void MappingsView::ShowMappings()
{
    // With no cable to choose, the rows keep what they show and fShownCable keeps its last value.
    const auto cable = fCable.GetCurrentValue();
    if (!cable)
        return;
    fShownCable = static_cast<uint8_t>(*cable);
    for (uint8_t c = 0; c < kChannels; ++c) {
        const uint8_t target = MapOf(fShownCable, c);
        if (target <= kHighestChannel)
            fRows[c].SetBit(target);
        else
            fRows[c].SetMap(0);
    }
}

void MappingsView::StoreMappings()
{
    const auto current = fCable.GetCurrentValue();
    if (!current)
        return;
    const auto cable = static_cast<uint8_t>(*current);
    // All sixteen channels are written, whichever row changed, and the device is sent the maps
    // once afterwards rather than per channel.
    for (uint8_t c = 0; c < kChannels; ++c) {
        if (fInputSide)
            fSources->SetChannelMap(cable, c, fRows[c].GetBit());
        else
            fDestinations->SetChannelMap(cable, c, fRows[c].GetBit());
    }
    if (fInputSide)
        fSources->WriteChannelMapsToDevice();
    else
        fDestinations->WriteChannelMapsToDevice();
}

void MappingsView::ListenToMessage(const void* sender, unsigned long)
{
    const CableRows::BusyScope busy(fBusy);
    if (sender == &fDirection) {
        FillCableMenu();
    } else if (sender == &fCable) {
        ShowMappings();
    } else if (sender == &fDefault) {
        // The identity map, channel c to channel c, for the shown cable alone; other cables and
        // the other side keep theirs.
        for (uint8_t c = 0; c < kChannels; ++c)
            fRows[c].SetBit(c);
        StoreMappings();
    }
}

void MappingsView::OnMatrixChanged(CheckRow*)
{
    const CableRows::BusyScope busy(fBusy);
    StoreMappings();
}

void MappingsView::SourceChannelMapChanged()
{
    // A refill during StoreMappings would reload the rows from a half-written list and lose the
    // edits not yet stored. Otherwise the whole cable menu is refilled, as the number of cables
    // may differ too.
    if (!fBusy)
        FillCableMenu();
}

void MappingsView::DestChannelMapChanged()
{
    if (!fBusy)
        FillCableMenu();
}

void MappingsView::SourceChannelMutingChanged() {}
void MappingsView::SourceMutingChanged() {}
void MappingsView::RoutingsChanged() {}
void MappingsView::DestChannelMutingChanged() {}
void MappingsView::DestMutingChanged() {}

} // namespace Velmo
