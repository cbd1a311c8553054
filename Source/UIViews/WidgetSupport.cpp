/*
 * Provides the shared image loading, strip drawing and hit testing of the widgets, and the pointer
 * tracking that decides whether a held button looks down.
 */
#include "WidgetSupport.h"

#include "PngImageMacCarbon.h"
#include "TempolarisError.h"

#include <algorithm>
#include <cmath>

namespace Velmo {

namespace {

constexpr char kSourceUnit[] = "Source/UIViews";
constexpr int kMissingResourceFile = 13;

} // namespace

const PngImage* WidgetImages::LoadRequired(const char* name, int line)
{
    const PngImage* image = PngImage::GetPngImage(name);
    if (image == nullptr) {
        TempolarisError error(kMissingResourceFile);
        error.file = kSourceUnit;
        error.line = line;
        throw error;
    }
    return image;
}

void WidgetImages::DrawStrip(DrawingContext& dc, const PngImage* left, const PngImage* centre, const PngImage* right,
                             float y, const Rect& middle, float rightX)
{
    dc.DrawImage(left, Point{0, y});
    dc.TileImageHorizontal(centre, middle);
    dc.DrawImage(right, Point{rightX, y});
}

// A width of 62.3 gives ceil(52.3) = 53; widths of 10 or less give 0.
float WidgetImages::MiddleWidth(float viewWidth) { return std::max(0.0f, std::ceil(viewWidth - 10)); }

bool IsInsideButton(const View& button, const Point& p)
{
    const Rect r = button.GetLocalRect();
    // Since edges count as inside, an empty rectangle would still match its own corner without the
    // size checks.
    return r.width > 0 && r.height > 0 && p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y &&
           p.y <= r.y + r.height;
}

void ButtonPress::Track(View& button, const Point& p)
{
    const bool inside = IsInsideButton(button, p);
    // Redraws only when a held button crosses its edge, not on every pointer move.
    const bool changed = fPressed && inside != fInside;
    fInside = inside;
    if (changed)
        button.Inval();
}

} // namespace Velmo
