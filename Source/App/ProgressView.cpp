/*
 * Draws a shaded overlay with centred text and a moving dot. Enable starts the timer, each tick
 * advances fDot and invalidates the view, and DoDraw places the dot from fDot through DotCentre.
 * Disable hides the view and stops the timer.
 */
#include "ProgressView.h"

#include "Path.h"
#include "TextLayoutMac.h"

namespace Velmo {

namespace {

constexpr RGBAColor kShade{0, 0, 0, 0.8F};
constexpr RGBAColor kDotColour{0.8F, 0.8F, 0.8F, 1};
constexpr unsigned long kTextSize = 18;
constexpr float kDotRadius = 4;
constexpr float kDotSpacing = 20;
constexpr float kDotFirstOffset = -40;
constexpr float kDotBelowCentre = 20;

} // namespace

void ProgressView::Enable(const UString& text)
{
    fText = text;
    SetInterval(kStepSeconds);
    Start();
    fStepping = true;
    ShowHide(true);
    Inval();
}

void ProgressView::Disable()
{
    ShowHide(false);
    Stop();
    fStepping = false;
}

Point ProgressView::DotCentre() const
{
    const Rect r = GetLocalRect();
    // The five places lie evenly about the middle: in a view 400 wide at x 0, they run from 160 to
    // 240 in steps of 20.
    return Point{r.x + r.width / 2 + kDotFirstOffset + kDotSpacing * static_cast<float>(fDot),
                 r.y + r.height / 2 + kDotBelowCentre};
}

void ProgressView::DoDraw(DrawingContext& dc)
{
    const Rect r = GetLocalRect();
    dc.FillRect(r, kShade);
    dc.SetupFont(kFontRegularLocalizable, kTextSize, kRGBWhite);
    dc.DrawString(fText, r, kTextAlignCenter);
    Path dot;
    const Point centre = DotCentre();
    dot.AddCircle(centre.x, centre.y, kDotRadius);
    dc.FillPath(dot, kDotColour);
}

void ProgressView::DoTimerCallback()
{
    fDot = (fDot + 1) % kDotPlaces;
    Inval();
}

} // namespace Velmo
