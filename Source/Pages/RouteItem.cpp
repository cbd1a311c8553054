#include "RouteItem.h"

#include "PngImageMacCarbon.h"
#include "RoutingColours.h"

#include <algorithm>
#include <string>

namespace Velmo {

namespace {

constexpr float kIconGap = 4;    // between the anchor and the icon
constexpr float kLabelGap = 8;   // between the anchor and the label, past the icon
constexpr float kLabelReach = 112; // icon and label together
constexpr float kLabelHeight = 16;
constexpr float kHighlightWidth = 2;

// The name as the tooltip shows it: what ASCII cannot hold becomes a blank.
// The sentence is composed here, never used as a format, so a name holding
// '%' is shown as it is.
UString ToolTipFor(const UString& name, bool isSource)
{
    std::string text = "Route " + name.string(UString::kASCII, ' ');
    text += isSource ? ", use SHIFT drag to route to multiple outputs" : ", use SHIFT drag to route multiple inputs";
    return UString(text, UString::kASCII);
}

} // namespace

RouteItem::RouteItem(uint8_t id, const PngImage* icon) : fID(id), fImage(icon)
{
    if (fImage != nullptr) {
        const Rect frame = fImage->GetFrameRect();
        SetDimensions(frame.width, frame.height);
    }
}

RouteItem::~RouteItem()
{
    fLabel.RemoveFromSuperview();
    ClearRoutings();
}

void RouteItem::Init(View* page, DrawRouteInfo& info, const UString& name)
{
    const Size size = GetDimensions();
    const float labelWidth = std::max(kLabelReach - size.width, 0.0f);
    const float top = static_cast<float>(info.y);
    const float anchor = static_cast<float>(info.anchorX);
    if (info.isSource) {
        PlaceInView(page, anchor - kIconGap - size.width, top);
        fLabel.Init(page, name, Rect{anchor - kLabelGap - size.width - labelWidth, top, labelWidth, kLabelHeight},
                    kTextAlignEnd);
    } else {
        PlaceInView(page, anchor + kIconGap, top);
        fLabel.Init(page, name, Rect{anchor + kLabelGap + size.width, top, labelWidth, kLabelHeight},
                    kTextAlignStart);
    }
    fLabel.fTextColor = RoutingColours::kDeviceGreen;
    SetToolTip(ToolTipFor(name, info.isSource));
    info.y = static_cast<int32_t>(top + size.height / 2);
    fDrawInfo = info;
    ShowHide(true);
    Inval();
}

bool RouteItem::IsLinkedTo(const RouteItem* other) const
{
    return std::find(fLinks.begin(), fLinks.end(), other) != fLinks.end();
}

void RouteItem::AddRouting(RouteItem* other)
{
    if (other == nullptr || IsLinkedTo(other))
        return;
    fLinks.push_back(other);
    other->AddRouting(this);
}

void RouteItem::RemoveRouting(RouteItem* other)
{
    const auto found = std::find(fLinks.begin(), fLinks.end(), other);
    if (found == fLinks.end())
        return;
    fLinks.erase(found);
    other->RemoveRouting(this);
}

void RouteItem::ClearRoutings()
{
    while (!fLinks.empty())
        RemoveRouting(fLinks.back());
}

void RouteItem::SetHighlighted(bool highlighted)
{
    fPlain = !highlighted;
    Inval();
}

// Transparent and without clicks of its own, so that the page gets them.
bool RouteItem::SupportsFeature(ViewFeature feature) { return feature == kFeatureTransparent; }

void RouteItem::DoDraw(DrawingContext& dc)
{
    if (!fPlain)
        dc.FrameRect(GetLocalRect(), kHighlightWidth, RoutingColours::kDeviceGreen);
    dc.DrawImage(fImage, Point{0, 0});
}

} // namespace Velmo
