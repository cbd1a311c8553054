/*
 * Draws a button from a down and an up image and reports its clicks either at mouse-down or at
 * mouse-up. fFiresOnMouseDown, set in Init, picks the moment, and the three mouse handlers must
 * agree on it so that a press reports at most once.
 */
#include "TwoStateButton.h"

#include "PngImageMacCarbon.h"

namespace Velmo {

namespace {

// The line a missing image of this button is reported with.
constexpr int kMissingImageLine = 54;

} // namespace

TwoStateButton::~TwoStateButton() { RemoveFromSuperview(); }

void TwoStateButton::Init(View* parent, const Point& origin, const char* downImage, const char* upImage,
                          bool firesOnMouseDown)
{
    PlaceInView(parent, origin);
    fDownImage = WidgetImages::LoadRequired(downImage, kMissingImageLine);
    fUpImage = WidgetImages::LoadRequired(upImage, kMissingImageLine);
    fFiresOnMouseDown = firesOnMouseDown;
    const Rect frame = fDownImage->GetFrameRect();
    SetDimensions(frame.width, frame.height);
    ShowHide(true);
    Inval();
}

void TwoStateButton::DoDraw(DrawingContext& dc)
{
    // Before Init both images are null and nothing is drawn.
    if (fPress.ShowsDown() && fDownImage != nullptr)
        dc.DrawImage(fDownImage, Point{0, 0});
    else if (fUpImage != nullptr)
        dc.DrawImage(fUpImage, Point{0, 0});
}

void TwoStateButton::DoClick(const Point&, uint32_t modifiers, bool)
{
    fPress.Click(*this, modifiers, fFiresOnMouseDown);
}

// A button firing on mouse-down keeps its down look while held.
void TwoStateButton::DoTrack(const Point& p, uint32_t)
{
    if (!fFiresOnMouseDown)
        fPress.Track(*this, p);
}

// A button that fired on mouse-down has already reported, so its release only ends the press and
// redraws.
void TwoStateButton::DoMouseUp(uint32_t) { fPress.Release(*this, !fFiresOnMouseDown); }

} // namespace Velmo
