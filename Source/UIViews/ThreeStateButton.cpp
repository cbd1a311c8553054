/*
 * Draws a button from one of three images, chosen by the press state and an on flag, and sizes it
 * to fit an optional label. Mouse events are handed to fPress, which tracks the pointer and
 * reports at release. Init must run before the button can draw.
 */
#include "ThreeStateButton.h"

#include "PngImageMacCarbon.h"

#include <algorithm>
#include <cmath>

namespace Velmo {

namespace {

// The line a missing image of this button is reported with.
constexpr int kMissingImageLine = 119;
// Room between the image and a label, and the least height of a labelled button.
constexpr float kLabelGap = 5;
constexpr float kLabelledMinimumHeight = 15;

} // namespace

ThreeStateButton::~ThreeStateButton() { RemoveFromSuperview(); }

void ThreeStateButton::Init(View* parent, const Point& origin, const char* downImage, const char* upImage,
                            const char* onImage, const UString& label)
{
    fLabel = label;
    PlaceInView(parent, origin);
    fDownImage = WidgetImages::LoadRequired(downImage, kMissingImageLine);
    fUpImage = WidgetImages::LoadRequired(upImage, kMissingImageLine);
    fOnImage = WidgetImages::LoadRequired(onImage, kMissingImageLine);
    Rect size = fDownImage->GetFrameRect();
    if (!fLabel.empty()) {
        // The font must be set before StringWidth measures with it, and must match the one DoDraw
        // uses. A 13 point image with a label 40.2 wide gives 13 + 41 + 5 = 59.
        SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, kRGBBlack);
        size.width += std::ceil(StringWidth(fLabel)) + kLabelGap;
        size.height = std::max(size.height, kLabelledMinimumHeight);
    }
    SetDimensions(size.width, size.height);
    ShowHide(true);
    Inval();
}

void ThreeStateButton::SetOnOff(bool on)
{
    if (on == fOn)
        return;
    fOn = on;
    Inval();
}

void ThreeStateButton::DoDraw(DrawingContext& dc)
{
    if (fDownImage == nullptr || fUpImage == nullptr || fOnImage == nullptr)
        return;
    const Rect local = GetLocalRect();
    // Centres the image vertically: one 11 high in a 15 high button starts at 2.
    const float y = (local.height - fDownImage->GetHeight()) * 0.5f;
    // Being held outranks the on state, so an on button also looks down while pressed.
    const PngImage* image = fPress.ShowsDown() ? fDownImage : (fOn ? fOnImage : fUpImage);
    dc.DrawImage(image, Point{0, y});
    if (!fLabel.empty()) {
        dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, kRGBBlack);
        dc.DrawString(fLabel, local, kTextAlignEnd);
    }
}

void ThreeStateButton::DoClick(const Point&, uint32_t modifiers, bool) { fPress.Click(*this, modifiers, false); }

void ThreeStateButton::DoTrack(const Point& p, uint32_t) { fPress.Track(*this, p); }

// The owner's SetOnOff in its handler is what the next drawing shows.
void ThreeStateButton::DoMouseUp(uint32_t) { fPress.Release(*this, true); }

} // namespace Velmo
