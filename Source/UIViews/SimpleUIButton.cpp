#include "SimpleUIButton.h"

#include "PngImageMacCarbon.h"

namespace Velmo {

namespace {

constexpr RGBAColor kDisabledLabel{0.5f, 0.5f, 0.5f, 1};
// The strip's caps are 5 points wide and its middle 24 high.
constexpr float kCapWidth = 5;
constexpr float kStripHeight = 24;

struct Strip {
    const PngImage* left;
    const PngImage* centre;
    const PngImage* right;
};

Strip LoadStrip(const char* left, const char* centre, const char* right)
{
    return Strip{PngImage::GetPngImage(left), PngImage::GetPngImage(centre), PngImage::GetPngImage(right)};
}

// Fetched at the first drawing and kept.
const Strip& StripFor(bool down)
{
    namespace Images = WidgetImages;
    static const Strip sUp = LoadStrip(Images::kButtonUpLeft, Images::kButtonUpCentre, Images::kButtonUpRight);
    static const Strip sDown =
        LoadStrip(Images::kButtonDownLeft, Images::kButtonDownCentre, Images::kButtonDownRight);
    return down ? sDown : sUp;
}

} // namespace

SimpleUIButton::~SimpleUIButton() { RemoveFromSuperview(); }

void SimpleUIButton::Init(View* parent, const Point& origin, float width, const UString& label, bool firesOnMouseDown)
{
    fLabel = label;
    fFiresOnMouseDown = firesOnMouseDown;
    PlaceInView(parent, origin);
    SetDimensions(width, PngImage::GetPngImage(WidgetImages::kButtonDownLeft)->GetHeight());
    ShowHide(true);
    Inval();
}

void SimpleUIButton::Enable(bool enable)
{
    View::Enable(enable);
    Inval();
}

void SimpleUIButton::DoDraw(DrawingContext& dc)
{
    const Strip& strip = StripFor(fPress.ShowsDown());
    const float middle = WidgetImages::MiddleWidth(GetLocalRect().width);
    WidgetImages::DrawStrip(dc, strip.left, strip.centre, strip.right, 0, Rect{kCapWidth, 0, middle, kStripHeight},
                            middle + strip.left->GetWidth());
    dc.SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, IsEnabled() ? kRGBBlack : kDisabledLabel);
    dc.DrawString(fLabel, GetLocalRect(), kTextAlignCenter);
}

void SimpleUIButton::DoClick(const Point&, uint32_t modifiers, bool)
{
    if (IsEnabled())
        fPress.Click(*this, modifiers, fFiresOnMouseDown);
}

void SimpleUIButton::DoTrack(const Point& p, uint32_t)
{
    if (!fFiresOnMouseDown)
        fPress.Track(*this, p);
}

// A button disabled while held (by its own mouse-down report, say) still ends
// its press, so that it is not left drawn down; it just does not report.
void SimpleUIButton::DoMouseUp(uint32_t) { fPress.Release(*this, IsEnabled() && !fFiresOnMouseDown); }

} // namespace Velmo
