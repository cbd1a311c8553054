#pragma once

// Velmo::RouteItem: one source or destination of the routing page, an icon
// with its name beside it, and the items of the other column it is routed to.
// The page owns the items; links are plain pointers kept symmetric, so an item
// that goes away leaves no pointer to itself behind.
//
// Thread: main.

#include "Geometry.h"
#include "Label.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <vector>

namespace Velmo {

class PngImage;

// Where an item stands and where its links run, in page coordinates.
struct DrawRouteInfo {
    // x of the vertical part of the lines drawn from this item (sources).
    int32_t laneX = 0;
    // x where lines meet the column: the band's left edge for sources, its
    // right edge for destinations.
    int32_t anchorX = 0;
    // The item's top until it is placed, its vertical centre afterwards.
    int32_t y = 0;
    bool isSource = false;
};

class RouteItem : public View {
public:
    // The item's size is icon's frame size.
    RouteItem(uint8_t id, const PngImage* icon);
    // Takes the label out of the page and unlinks every item.
    ~RouteItem() override;

    // Places the item and its label in page, beside the anchor on the side of
    // its column, sets the tooltip and shows it; info.y becomes the item's
    // vertical centre, and the item keeps that copy.
    void Init(View* page, DrawRouteInfo& info, const UString& name);

    // Each records the link on both sides, once.
    void AddRouting(RouteItem* other);
    void RemoveRouting(RouteItem* other);
    void ClearRoutings();

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;

    uint8_t GetID() const { return fID; }
    const DrawRouteInfo& GetDrawInfo() const { return fDrawInfo; }
    const std::vector<RouteItem*>& GetRoutings() const { return fLinks; }
    const Label& GetLabel() const { return fLabel; }
    bool IsLinkedTo(const RouteItem* other) const;
    // Highlighted (not plain) while it starts or is the target of a drag.
    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return !fPlain; }

private:
    uint8_t fID;
    const PngImage* fImage;
    bool fPlain = true;
    Label fLabel;
    DrawRouteInfo fDrawInfo;
    std::vector<RouteItem*> fLinks;
};

} // namespace Velmo
