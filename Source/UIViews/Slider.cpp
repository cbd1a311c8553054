#include "Slider.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <cmath>

namespace Velmo {

namespace {

// The well lies 14 points down, the knob 10, the label in the top 10.
constexpr float kWellTop = 14;
constexpr float kKnobTop = 10;
constexpr float kLabelHeight = 10;
constexpr float kCapWidth = 5;

} // namespace

void Slider::Init(View* parent, const Point& origin, float width, const UString& label, int32_t min, int32_t max)
{
    fLabel = label;
    fMin = min;
    fMax = max;
    PlaceInView(parent, origin);
    fKnobImage = PngImage::GetPngImage(WidgetImages::kSliderKnob);
    SetDimensions(width, fKnobImage->GetHeight() + kKnobTop);
    ShowHide(true);
    Inval();
}

void Slider::Set(int32_t value)
{
    if (value < fMin || value > fMax || value == fValue)
        return;
    fValue = value;
    Inval();
}

void Slider::SetLabel(const UString& label)
{
    if (label == fLabel)
        return;
    fLabel = label;
    Inval();
}

void Slider::DoDraw(DrawingContext& dc)
{
    static const PngImage* const sWellLeft = PngImage::GetPngImage(WidgetImages::kSliderWellLeft);
    static const PngImage* const sWellCentre = PngImage::GetPngImage(WidgetImages::kSliderWellCentre);
    static const PngImage* const sWellRight = PngImage::GetPngImage(WidgetImages::kSliderWellRight);
    const float width = GetLocalRect().width;
    const float middle = WidgetImages::MiddleWidth(width);
    WidgetImages::DrawStrip(dc, sWellLeft, sWellCentre, sWellRight, kWellTop,
                            Rect{kCapWidth, kWellTop, middle, sWellLeft->GetHeight()}, middle + sWellLeft->GetWidth());
    dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, kRGBBlack);
    dc.DrawString(fLabel, Rect{0, 0, width, kLabelHeight}, kTextAlignStart);
    if (fKnobImage == nullptr)
        return;
    // An empty range has nowhere to move the knob: it stays at the left end.
    const double range = static_cast<double>(fMax) - fMin;
    const double fraction = range > 0 ? (static_cast<double>(fValue) - fMin) / range : 0;
    dc.DrawImage(fKnobImage, Point{static_cast<float>(fraction * (width - fKnobImage->GetWidth())), kKnobTop});
}

void Slider::DoClick(const Point& p, uint32_t modifiers, bool)
{
    fTracking = true;
    DoTrack(p, modifiers);
}

// Both ends take the knob's half width, so the pointer's x maps onto the track
// between them. Ranges are computed in double: min and max may span the whole
// 32-bit range.
void Slider::DoTrack(const Point& p, uint32_t)
{
    const double knob = fKnobImage != nullptr ? fKnobImage->GetWidth() : 0;
    const double width = GetLocalRect().width;
    const double x = p.x;
    if (x <= knob / 2)
        fValue = fMin;
    else if (x >= width - knob / 2)
        fValue = fMax;
    else
        fValue = static_cast<int32_t>(fMin + std::trunc((x - knob / 2) / (width - knob) *
                                                        (static_cast<double>(fMax) - fMin)));
    ReportToListeners(this, this, 0);
    Inval();
}

void Slider::DoMouseUp(uint32_t) { fTracking = false; }

} // namespace Velmo
