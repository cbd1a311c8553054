#pragma once

// Velmo::RoutingsView: the "Routings" page of a rack interface. Sources stand
// as a column of icons on the left, destinations on the right, every route is
// a line between them; the user drags from one column to the other to route
// and presses Delete or Backspace to unroute the selected item. The page keeps
// no routes of its own: it writes each change to the device's source list and
// reads the links back, lazily, when the list announces RoutingsChanged.
//
// The items are rebuilt whenever the device reports other port counts; every
// pointer the page held to an old item (selection, drag start, drag target) is
// dropped with it.
//
// Thread: main.

#include "Geometry.h"
#include "ProviderInterfaces.h"
#include "RouteItem.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmo {

class RoutingsView : public View, public MidiInterfaceProvider::Listener, public SourceListProvider::Listener {
public:
    // Route identifiers of the items that are not MIDI ports (ports are 0 to
    // kMaxPorts - 1).
    static constexpr uint8_t kComputerID = 16;
    static constexpr uint8_t kAdatID = 17;
    static constexpr uint8_t kMTCID = 18;
    static constexpr uint8_t kMMCID = 19;
    static constexpr uint8_t kPedalID = 20;
    // Port identifiers above this would alias the computer and the others.
    static constexpr uint32_t kMaxPorts = 16;
    // Shift held during a drag routes every item the pointer enters.
    static constexpr uint32_t kShiftKey = 0x200;

    RoutingsView() = default;
    // Deletes the items, cuts the links to the provider and the source list and
    // drops the references on them.
    ~RoutingsView() override;

    // Binds the page to the device: one counted reference on the provider and
    // on its source list, and a listener link to each. The items are built by
    // the first RoutingsChanged, not here.
    void Init(MidiInterfaceProvider* provider);

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;
    bool DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoTrack(const Point& p, uint32_t modifiers) override;
    void DoMouseUp(uint32_t modifiers) override;
    void DoKeyFocusStateChanged(bool hasFocus) override;

    void SaveComplete(CStream* stream) override;
    void MidiInterfaceMsg(uint32_t code) override;
    void MemoryRemainingChanged(uint16_t bytes) override;
    void PanicHit(bool on) override;
    void SourceChannelMapChanged() override;
    void SourceChannelMutingChanged() override;
    void SourceMutingChanged() override;
    // Rebuilds the items when the port counts changed, then marks the links
    // to be read again at the next drawing.
    void RoutingsChanged() override;

    // The items in column order, top to bottom; empty until built.
    std::vector<RouteItem*> SourceItems() const;
    std::vector<RouteItem*> DestinationItems() const;
    // The area between the two columns.
    const Rect& GetLinkBand() const { return fLinkBand; }
    const RouteItem* GetSelected() const { return fSelected; }

private:
    struct RouteEnds {
        uint8_t source;
        uint8_t destination;
    };

    // An item besides the ports: where it is kept, its identifier, image and
    // name, and whether the device has it.
    struct FixedItem {
        std::unique_ptr<RouteItem>* slot;
        uint8_t id;
        const char* image;
        const char* name;
        bool present;
    };

    void Release();
    void SetupRoutingItems(const MidiPortDeviceInfo& info);
    void DeleteItems();
    void ReadLinks();
    void DrawLinks(DrawingContext& dc, const RouteItem& item, const RGBAColor& colour);
    RouteItem* FindItem(const Point& p) const;
    void MakeRoute();
    void SetTarget(RouteItem* item);
    bool ShowsAdat() const;
    // Of the two, the one in the source column first.
    static RouteEnds EndsOf(const RouteItem& a, const RouteItem& b);

    MidiInterfaceProvider* fProvider = nullptr;
    SourceListProvider* fSourceList = nullptr;
    uint32_t fDeviceType = 0;

    std::unique_ptr<RouteItem> fComputerSource;
    std::unique_ptr<RouteItem> fAdatSource;
    std::unique_ptr<RouteItem> fMMCSource;
    std::unique_ptr<RouteItem> fMTCSource;
    std::unique_ptr<RouteItem> fPedalSource;
    std::vector<std::unique_ptr<RouteItem>> fInputs;

    std::unique_ptr<RouteItem> fComputerDestination;
    std::unique_ptr<RouteItem> fAdatDestination;
    std::unique_ptr<RouteItem> fMMCDestination;
    std::unique_ptr<RouteItem> fMTCDestination;
    std::vector<std::unique_ptr<RouteItem>> fOutputs;

    RouteItem* fSelected = nullptr;
    RouteItem* fDragStart = nullptr;
    RouteItem* fTarget = nullptr;
    Point fLineEnd;
    Rect fLinkBand;
    bool fRefreshPending = false;
    bool fDragging = false;
};

} // namespace Velmo
