/*
 * Shows an on or off state as one of two images beside a caption. Init must run before the first
 * drawing, since it fetches the images that DoDraw uses.
 */
#include "StatusView.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <cmath>

namespace Velmo {

namespace {

constexpr float kCaptionGap = 5;

} // namespace

void StatusView::Init(View* parent, const Point& origin, const UString& caption)
{
    fOnImage = PngImage::GetPngImage(WidgetImages::kStatusOn);
    fOffImage = PngImage::GetPngImage(WidgetImages::kStatusOff);
    fCaption = caption;
    PlaceInView(parent, origin);
    // The font is set before StringWidth so that the caption is measured as it will be drawn.
    SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, WidgetImages::kDeviceGreen);
    const Rect lamp = fOffImage->GetFrameRect();
    SetDimensions(lamp.width + std::ceil(StringWidth(fCaption)) + kCaptionGap, lamp.height);
    ShowHide(true);
    Inval();
}

void StatusView::Set(bool on)
{
    if (on == fOn)
        return;
    fOn = on;
    Inval();
}

bool StatusView::SupportsFeature(ViewFeature feature) { return feature == kFeatureTransparent; }

void StatusView::DoDraw(DrawingContext& dc)
{
    dc.DrawImage(fOn ? fOnImage : fOffImage, Point{0, 0});
    dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, WidgetImages::kDeviceGreen);
    // Aligned to the end, the caption leaves the spare width, kCaptionGap plus the rounding,
    // between itself and the lamp.
    dc.DrawString(fCaption, GetLocalRect(), kTextAlignEnd);
}

} // namespace Velmo
