/*
 * Draws a device's routes as lines between a column of sources and a column of destinations, and
 * lets the user edit them. A drag or the Delete key becomes SetRouting calls followed by
 * WriteRoutingsToDevice; the source list answers with RoutingsChanged, and the next DoDraw reads
 * the links back into the items before painting them. RoutingsChanged also builds the items, so
 * Init alone leaves the page without any. Because a rebuild can happen inside SetRouting,
 * fSelected, fDragStart and fTarget may become null during that call, and no local item pointer
 * may be used after it.
 */
#include "RoutingsView.h"

#include "Path.h"
#include "PngImageMacCarbon.h"
#include "RoutingColours.h"
#include "XMLSerializableUtils.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace Velmo {

namespace {

// The images of the page, each name once.
constexpr char kWellImage[] = "routingswell";
constexpr char kComputerImage[] = "computericon";
constexpr char kPortImage[] = "porticon";
constexpr char kAdatImage[] = "adaticon";
constexpr char kMMCImage[] = "mmcicon";
constexpr char kMTCImage[] = "mtcicon";
constexpr char kPedalImage[] = "pedalicon";

constexpr Point kWellOrigin{8, 8};
// The link band between the columns: x from 128 to the well's width - 112, y
// from 12 to the well's height + 4; icons and labels stand outside it.
constexpr int32_t kBandLeft = 128;
constexpr int32_t kBandTop = 12;
// The left margin of 128 plus the right one of 112: a well 500 wide gives a band from 128 to 388.
// As the well is drawn from x 8, that leaves 120 on both sides for icons and labels.
constexpr int32_t kBandWidthInset = 240;
constexpr int32_t kBandHeightInset = 8;
// Rows and lanes leave room for the four items besides the ports.
constexpr int32_t kExtraRows = 4;
constexpr int32_t kExtraLanes = 5;
// With equal port counts both columns have the same row step; this offset then keeps the
// horizontal run of a source apart from that of the destination in the same row.
constexpr int32_t kDestinationDrop = 5;

constexpr float kLineWidth = 2;
constexpr float kLaneBend = 2;

// The port-name buffer the provider writes into, NUL-terminated by us whatever
// it writes.
constexpr uint32_t kPortNameLimit = 255;

// Character codes of the keys the page answers.
constexpr unsigned char kBackspaceKey = 8;
constexpr unsigned char kReturnKey = 13;
constexpr unsigned char kEscapeKey = 27;
constexpr unsigned char kDeleteKey = 127;

// An item the device lacks is a null pointer and is skipped, so the lists built here hold no
// nulls.
void Append(std::vector<RouteItem*>& out, const std::unique_ptr<RouteItem>& item)
{
    if (item)
        out.push_back(item.get());
}

void Append(std::vector<RouteItem*>& out, const std::vector<std::unique_ptr<RouteItem>>& items)
{
    for (const auto& item : items)
        out.push_back(item.get());
}

// Both edges count as inside, and an empty rectangle contains nothing, so the link band matches no
// point before the first build.
bool Contains(const Rect& r, const Point& p)
{
    return r.width > 0 && r.height > 0 && p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

} // namespace

RoutingsView::~RoutingsView() { Release(); }

void RoutingsView::Init(MidiInterfaceProvider* provider)
{
    // Binding again starts from a clean state; a null provider therefore just unbinds the page.
    Release();
    if (provider == nullptr)
        return;
    fProvider = provider;
    fProvider->AddReference();
    DependUpon(fProvider);
    fSourceList = fProvider->GetSourceList();
    if (fSourceList != nullptr) {
        fSourceList->AddReference();
        DependUpon(fSourceList);
    }
}

// Each binding is dropped on its own, so a device without a source list does
// not keep the provider alive.
void RoutingsView::Release()
{
    DeleteItems();
    if (fSourceList != nullptr) {
        // The listener link is cut while our reference still keeps the object alive; after
        // RemoveReference it may be gone.
        CancelDepandancy(fSourceList);
        fSourceList->RemoveReference();
        fSourceList = nullptr;
    }
    if (fProvider != nullptr) {
        CancelDepandancy(fProvider);
        fProvider->RemoveReference();
        fProvider = nullptr;
    }
}

bool RoutingsView::SupportsFeature(ViewFeature feature)
{
    // The items ask for no clicks of their own, so presses on icons arrive here. Key focus is
    // needed for DoTextInput to get the Delete key.
    return feature == kFeatureClicks || feature == kFeatureKeyFocus || feature == kFeatureTransparent;
}

// ADAT and the pedal exclude each other: this type has ADAT in both columns, the others a pedal
// among the sources. Either way the source column has four items besides its ports.
bool RoutingsView::ShowsAdat() const { return fDeviceType == zerv::kDeviceTypeRack3; }

std::vector<RouteItem*> RoutingsView::SourceItems() const
{
    std::vector<RouteItem*> items;
    Append(items, fComputerSource);
    Append(items, fInputs);
    Append(items, fAdatSource);
    Append(items, fMMCSource);
    Append(items, fMTCSource);
    Append(items, fPedalSource);
    return items;
}

std::vector<RouteItem*> RoutingsView::DestinationItems() const
{
    std::vector<RouteItem*> items;
    Append(items, fComputerDestination);
    Append(items, fOutputs);
    Append(items, fAdatDestination);
    Append(items, fMMCDestination);
    Append(items, fMTCDestination);
    return items;
}

// The selection and the drag point into the items: they go first.
void RoutingsView::DeleteItems()
{
    fSelected = nullptr;
    fDragStart = nullptr;
    fTarget = nullptr;
    fDragging = false;
    // An item unlinks itself from its partners as it is destroyed, so the order of these deletions
    // leaves no dangling link.
    fComputerSource.reset();
    fAdatSource.reset();
    fMMCSource.reset();
    fMTCSource.reset();
    fPedalSource.reset();
    fInputs.clear();
    fComputerDestination.reset();
    fAdatDestination.reset();
    fMMCDestination.reset();
    fMTCDestination.reset();
    fOutputs.clear();
}

void RoutingsView::SetupRoutingItems(const MidiPortDeviceInfo& info)
{
    DeleteItems();
    fDeviceType = info.type;

    const PngImage* well = PngImage::GetPngImage(kWellImage);
    const auto wellWidth = static_cast<int32_t>(well->GetWidth());
    const auto wellHeight = static_cast<int32_t>(well->GetHeight());
    const int32_t bandWidth = wellWidth - kBandWidthInset;
    const int32_t bandHeight = wellHeight - kBandHeightInset;
    fLinkBand = Rect{static_cast<float>(kBandLeft), static_cast<float>(kBandTop), static_cast<float>(bandWidth),
                     static_cast<float>(bandHeight)};

    // Clamped so that port identifiers stay at 0 to 15 and cannot collide with kComputerID, which
    // is 16.
    const auto sources = static_cast<int32_t>(std::min(info.numSources, kMaxPorts));
    const auto destinations = static_cast<int32_t>(std::min(info.numDests, kMaxPorts));
    const int32_t sourceStep = bandHeight / (kExtraRows + sources);
    const int32_t destinationStep = bandHeight / (kExtraRows + destinations);
    const int32_t laneStep = bandWidth / (kExtraLanes + sources);
    // Every source gets a lane of its own. With 8 sources and a band 260 wide the step is 260 / 13
    // = 20, so the first lane is at 128 + 30 = 158 and the twelfth at 378, half a step before the
    // band's right edge at 388.
    const int32_t firstLane = kBandLeft + (laneStep * 3) / 2;

    auto place = [&](RouteItem& item, int32_t row, bool isSource, const UString& name) {
        // The lane is filled in for destinations too, but DrawLinks reads it from the source end
        // alone.
        DrawRouteInfo where;
        where.laneX = firstLane + row * laneStep;
        where.anchorX = isSource ? kBandLeft : kBandLeft + bandWidth;
        where.y = isSource ? kBandTop + row * sourceStep : kBandTop + kDestinationDrop + row * destinationStep;
        where.isSource = isSource;
        item.Init(this, where, name);
    };
    auto portName = [this](int32_t index, bool isSource) {
        // Zeroed first, so a provider that writes nothing yields an empty name.
        std::array<char, kPortNameLimit + 1> name{};
        fProvider->GetPortString(static_cast<uint32_t>(index), isSource, name.data(), kPortNameLimit);
        name[kPortNameLimit] = '\0';
        return UString(name.data(), UString::kASCII);
    };
    // One column, top to bottom: the computer, the ports, then those of the
    // other items the device has.
    auto buildColumn = [&](bool isSource, std::unique_ptr<RouteItem>& computer, int32_t ports,
                           std::vector<std::unique_ptr<RouteItem>>& portItems,
                           std::initializer_list<FixedItem> others) {
        int32_t row = 0;
        computer = std::make_unique<RouteItem>(kComputerID, PngImage::GetPngImage(kComputerImage));
        place(*computer, row++, isSource, LookupString("Computer"));
        for (int32_t port = 0; port < ports; ++port) {
            portItems.push_back(
                std::make_unique<RouteItem>(static_cast<uint8_t>(port), PngImage::GetPngImage(kPortImage)));
            place(*portItems.back(), row++, isSource, portName(port, isSource));
        }
        for (const FixedItem& item : others) {
            // An absent item does not advance the row, so the items below it close up without a
            // gap.
            if (!item.present)
                continue;
            *item.slot = std::make_unique<RouteItem>(item.id, PngImage::GetPngImage(item.image));
            place(**item.slot, row++, isSource, LookupString(item.name));
        }
    };

    const bool adat = ShowsAdat();
    buildColumn(true, fComputerSource, sources, fInputs,
                {{&fAdatSource, kAdatID, kAdatImage, "ADAT", adat},
                 {&fMMCSource, kMMCID, kMMCImage, "MMC", true},
                 {&fMTCSource, kMTCID, kMTCImage, "MTC", true},
                 {&fPedalSource, kPedalID, kPedalImage, "Pedal", !adat}});
    buildColumn(false, fComputerDestination, destinations, fOutputs,
                {{&fAdatDestination, kAdatID, kAdatImage, "ADAT", adat},
                 {&fMMCDestination, kMMCID, kMMCImage, "MMC", true},
                 {&fMTCDestination, kMTCID, kMTCImage, "MTC", true}});
}

void RoutingsView::RoutingsChanged()
{
    if (fProvider == nullptr)
        return;
    const MidiPortDeviceInfo* info = fProvider->GetDeviceInfo();
    if (info == nullptr)
        return;
    // Items exist once built, even for a device without ports.
    const bool built = fComputerSource != nullptr;
    // The counts are clamped here as in SetupRoutingItems. Otherwise a device reporting 20 sources
    // would differ from the 16 items built at each announcement, and every rebuild would drop the
    // selection and the drag.
    if (!built || std::min(info->numSources, kMaxPorts) != fInputs.size() ||
        std::min(info->numDests, kMaxPorts) != fOutputs.size())
        SetupRoutingItems(*info);
    // Several announcements before the next drawing, as when many routes are removed at once, cost
    // a single read of the links.
    if (!fRefreshPending) {
        fRefreshPending = true;
        Inval();
    }
}

void RoutingsView::ReadLinks()
{
    std::vector<RouteItem*> sources;
    Append(sources, fComputerSource);
    Append(sources, fMTCSource);
    Append(sources, fMMCSource);
    Append(sources, fInputs);
    Append(sources, fAdatSource);
    Append(sources, fPedalSource);
    std::vector<RouteItem*> destinations;
    Append(destinations, fComputerDestination);
    Append(destinations, fMTCDestination);
    Append(destinations, fMMCDestination);
    Append(destinations, fOutputs);
    Append(destinations, fAdatDestination);

    // Asks for every pair. AddRouting ignores a link that exists and RemoveRouting one that does
    // not, so unchanged links stay as they are.
    for (RouteItem* source : sources) {
        for (RouteItem* destination : destinations) {
            if (fSourceList->IsInputRoutedToOutput(source->GetID(), destination->GetID()))
                source->AddRouting(destination);
            else
                source->RemoveRouting(destination);
        }
    }
    fRefreshPending = false;
}

RoutingsView::RouteEnds RoutingsView::EndsOf(const RouteItem& a, const RouteItem& b)
{
    // A port identifier does not tell the column, since input 2 and output 2 are both 2. The
    // column flag decides, so a drag from output 3 to input 0 still gives source 0, destination 3.
    if (a.GetDrawInfo().isSource)
        return RouteEnds{a.GetID(), b.GetID()};
    return RouteEnds{b.GetID(), a.GetID()};
}

void RoutingsView::DrawLinks(DrawingContext& dc, const RouteItem& item, const RGBAColor& colour)
{
    for (const RouteItem* other : item.GetRoutings()) {
        // The source is the end with the smaller anchor, as its column stands at the band's left
        // edge.
        const bool itemFirst = item.GetDrawInfo().anchorX < other->GetDrawInfo().anchorX;
        const DrawRouteInfo& source = itemFirst ? item.GetDrawInfo() : other->GetDrawInfo();
        const DrawRouteInfo& destination = itemFirst ? other->GetDrawInfo() : item.GetDrawInfo();
        const auto xs = static_cast<float>(source.anchorX);
        const auto ys = static_cast<float>(source.y);
        const auto xd = static_cast<float>(destination.anchorX);
        const auto yd = static_cast<float>(destination.y);
        const auto lane = static_cast<float>(source.laneX);
        // Cuts the corners in the direction of travel, y growing downwards. From y 100 up to 40
        // the bend is -2, and the vertical part runs from 98 to 42.
        const float bend = ys > yd ? -kLaneBend : kLaneBend;
        Path path;
        path.CreateSubpath(xs, ys);
        path.AddLine(lane - kLaneBend, ys);
        path.AddLine(lane, ys + bend);
        path.AddLine(lane, yd - bend);
        path.AddLine(lane + kLaneBend, yd);
        path.AddLine(xd, yd);
        dc.StrokePath(path, kLineWidth, colour, DrawingContext::kAntiAliasDefault);
    }
}

void RoutingsView::DoDraw(DrawingContext& dc)
{
    dc.DrawImage(PngImage::GetPngImage(kWellImage), kWellOrigin);
    // Must come before any link is drawn. Without a source list the request stays pending.
    if (fRefreshPending && fSourceList != nullptr)
        ReadLinks();

    std::vector<RouteItem*> drawn;
    Append(drawn, fComputerSource);
    Append(drawn, fAdatSource);
    Append(drawn, fPedalSource);
    Append(drawn, fMMCSource);
    Append(drawn, fMTCSource);
    Append(drawn, fInputs);
    // fDragStart means the button went down on an item; fDragging means the rubber band is to be
    // shown. A plain click sets the first without the second.
    const bool dragRuns = fDragStart != nullptr;
    for (const RouteItem* source : drawn) {
        if (source != fSelected || dragRuns)
            DrawLinks(dc, *source, RoutingColours::kPlainRoute);
    }

    if (dragRuns && fDragging) {
        Path band;
        band.CreateSubpath(static_cast<float>(fDragStart->GetDrawInfo().anchorX),
                           static_cast<float>(fDragStart->GetDrawInfo().y));
        band.AddLine(fLineEnd);
        dc.StrokePath(band, kLineWidth, RoutingColours::kRubberBand, DrawingContext::kAntiAliasDefault);
    }
    // Drawn last, so the selected item's links lie over the plain ones that share their path.
    if (fSelected != nullptr)
        DrawLinks(dc, *fSelected, RoutingColours::kDeviceGreen);
}

RouteItem* RoutingsView::FindItem(const Point& p) const
{
    // Only the icons are hit; the labels are separate views and are not tested.
    for (RouteItem* item : SourceItems()) {
        if (Contains(item->GetRect(), p))
            return item;
    }
    for (RouteItem* item : DestinationItems()) {
        if (Contains(item->GetRect(), p))
            return item;
    }
    return nullptr;
}

void RoutingsView::SetTarget(RouteItem* item)
{
    if (fTarget != nullptr)
        fTarget->SetHighlighted(false);
    fTarget = item;
    if (fTarget != nullptr)
        fTarget->SetHighlighted(true);
}

void RoutingsView::DoClick(const Point& p, uint32_t, bool)
{
    // Taken even when the press misses the icons. After such a miss fDragStart is null, and the
    // release clears the selection through MakeRoute.
    EnableKeyFocus(true);
    RouteItem* item = FindItem(p);
    if (item == nullptr)
        return;
    fDragStart = item;
    fSelected = item;
    item->SetHighlighted(true);
    fDragging = false;
    fTarget = nullptr;
    Inval();
}

void RoutingsView::DoTrack(const Point& p, uint32_t modifiers)
{
    RouteItem* item = FindItem(p);
    if (item != nullptr) {
        // Moving about inside the current target does nothing, so a Shift drag routes once per
        // entry. fDragStart is null when the press missed or a rebuild ended the drag.
        if (item == fTarget || fDragStart == nullptr)
            return;
        if (item->GetDrawInfo().isSource == fDragStart->GetDrawInfo().isSource) {
            // The pointer can reach its own column without crossing the band
            // (a jump); a release there must route nothing.
            SetTarget(nullptr);
            Inval();
            return;
        }
        SetTarget(item);
        // The line snaps to the point where the target's links end, and is shown although the icon
        // lies outside the band.
        fLineEnd = Point{static_cast<float>(item->GetDrawInfo().anchorX), static_cast<float>(item->GetDrawInfo().y)};
        fDragging = true;
        Inval();
        if ((modifiers & kShiftKey) != 0)
            MakeRoute();
        return;
    }
    SetTarget(nullptr);
    if (fDragStart != nullptr && (p.x != fLineEnd.x || p.y != fLineEnd.y)) {
        fLineEnd = p;
        fDragging = Contains(fLinkBand, p);
        Inval();
    }
}

void RoutingsView::DoMouseUp(uint32_t)
{
    // Done before MakeRoute, which may rebuild the items and clear both pointers.
    if (fDragStart != nullptr)
        fDragStart->SetHighlighted(false);
    if (fTarget != nullptr)
        fTarget->SetHighlighted(false);
    MakeRoute();
    fDragStart = nullptr;
    fTarget = nullptr;
    fDragging = false;
    Inval();
}

// The source list announces the change synchronously, and a change of port
// counts rebuilds the items inside SetRouting: only members, which the rebuild
// clears, are read after the provider calls.
void RoutingsView::MakeRoute()
{
    if (fDragStart != nullptr && fTarget != nullptr && fSourceList != nullptr &&
        fDragStart->GetDrawInfo().isSource != fTarget->GetDrawInfo().isSource) {
        // Copied as identifiers before the calls, as the items may not survive them.
        const RouteEnds ends = EndsOf(*fDragStart, *fTarget);
        fSourceList->SetRouting(ends.source, ends.destination, true);
        fSourceList->WriteRoutingsToDevice();
    }
    // Null after a rebuild, or when the press hit no item, and then nothing is selected.
    fSelected = fDragStart;
    Inval();
}

bool RoutingsView::DoTextInput(const UString&, uint32_t, unsigned char charCode)
{
    switch (charCode) {
    case kBackspaceKey:
    case kDeleteKey:
        if (fSelected != nullptr && fSourceList != nullptr) {
            // Identifiers, not items: each SetRouting may rebuild the items.
            std::vector<RouteEnds> routes;
            for (const RouteItem* other : fSelected->GetRoutings())
                routes.push_back(EndsOf(*fSelected, *other));
            for (const RouteEnds& route : routes)
                fSourceList->SetRouting(route.source, route.destination, false);
            // One write after the whole batch, not one for each route.
            fSourceList->WriteRoutingsToDevice();
        }
        break;
    // Return and Escape change no route; they count as handled and give up the key focus below.
    case kReturnKey:
    case kEscapeKey:
        break;
    default:
        return false;
    }
    EnableKeyFocus(false);
    return true;
}

void RoutingsView::DoKeyFocusStateChanged(bool hasFocus)
{
    // The selection lasts as long as the key focus. fDragStart is kept, so a drag under way
    // continues and its release selects the start item again.
    if (!hasFocus) {
        fSelected = nullptr;
        Inval();
    }
}

// The page shows nothing that depends on these announcements; RoutingsChanged is the one it acts
// on.
void RoutingsView::SaveComplete(CStream*) {}
void RoutingsView::MidiInterfaceMsg(uint32_t) {}
void RoutingsView::MemoryRemainingChanged(uint16_t) {}
void RoutingsView::PanicHit(bool) {}
void RoutingsView::SourceChannelMapChanged() {}
void RoutingsView::SourceChannelMutingChanged() {}
void RoutingsView::SourceMutingChanged() {}

} // namespace Velmo
