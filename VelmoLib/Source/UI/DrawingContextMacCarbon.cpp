/*
 * Draws a view's shapes, images and text by handing them to the platform context bound for the
 * current draw. SetDrawEventContextInfo must bind that context first; the drawing methods fetch it
 * through DemandContext, which throws when there is none, except for the image scaled into a
 * rectangle. Text goes through one layout that lives as long as the object, so measuring and
 * drawing share its font, text and alignment. Saving and restoring the graphics state moves the
 * platform context and the layout together.
 */
#include "DrawingContextMacCarbon.h"

#include "Gc.h"
#include "FrameworkFailure.h"
#include "Log.h"
#include "Path.h"
#include "PngImageMacCarbon.h"

#include <cmath>

namespace Velmo {

namespace {

constexpr int32_t kNotInDrawEventStatus = -603;
// The line the diagnostic has always named for this failure; kept so that logs
// read the same.
constexpr int kNotInDrawEventLine = 38;

plat::Rect ToPlatform(const Rect& r)
{
    const Rect ruled = ApplyRectangleRule(r);
    return plat::Rect{ruled.x, ruled.y, ruled.width, ruled.height};
}

bool HasExtent(const Rect& r) { return r.width > 0 && r.height > 0; }

} // namespace

// The state behind a DrawingContext. The platform context is borrowed and null outside a draw; the
// layout stays between draws, which is why text can be measured at any time.
class DrawingContext::DrawingContextData {
public:
    DrawingContextData()
    {
        fLayout.SetTruncate(kTruncateNone);
        fLayout.SetWrap(kWrapNone);
        fLayout.SetLineSpacing(0);
    }

    plat::Gc* fContext = nullptr;
    TextLayoutMac fLayout;
};

DrawingContext::WithInvertedContext::WithInvertedContext(DrawingContext& dc, float x, float y) : fContext(dc)
{
    plat::Gc& gc = dc.DemandContext();
    gc.SaveGState();
    // The move comes before the flip, so x and y are still read in the view's downward
    // coordinates. With x 10 and y 40, the point (0, 5) then lands on (10, 35) of the view.
    gc.TranslateCTM(x, y);
    gc.ScaleCTM(1, -1);
}

DrawingContext::WithInvertedContext::~WithInvertedContext()
{
    // The context may have been unbound meanwhile only by a caller's mistake;
    // then there is nothing left to restore.
    if (plat::Gc* gc = fContext.GetDrawEventContextInfo())
        gc->RestoreGState();
}

DrawingContext::DrawingContext() : fData(new DrawingContextData)
{
    // The destructor does not run for an object whose constructor throws, so the data has to be
    // deleted by hand here.
    try {
        SetupFont(kFontBoldLocalizable, 10, kRGBBlack);
    } catch (...) {
        delete fData;
        throw;
    }
}

DrawingContext::~DrawingContext() { delete fData; }

void DrawingContext::SetDrawEventContextInfo(plat::Gc* context, float)
{
    fData->fContext = context;
}

plat::Gc* DrawingContext::GetDrawEventContextInfo() const { return fData->fContext; }

plat::Gc& DrawingContext::DemandContext() const
{
    if (fData->fContext == nullptr) {
        Log("Attempt to draw outside of Draw event");
        ThrowOSStatus(kNotInDrawEventStatus, "VelmoLib/Source/UI/DrawingContextMacCarbon", kNotInDrawEventLine);
    }
    return *fData->fContext;
}

void DrawingContext::SetupFont(FontID font, unsigned long size, const RGBAColor& colour)
{
    fData->fLayout.SetColor(colour);
    fData->fLayout.SetFont(font, size);
}

float DrawingContext::StringWidth(const UString& text)
{
    fData->fLayout.SetAlignment(kTextAlignStart);
    fData->fLayout.SetLineLength(10000.0f);
    fData->fLayout.SetText(text);
    return fData->fLayout.Width();
}

void DrawingContext::FillRect(const Rect& r, const RGBAColor& colour)
{
    plat::Gc& gc = DemandContext();
    gc.SetRGBFillColor(colour.red, colour.green, colour.blue, colour.alpha);
    gc.FillRect(ToPlatform(r));
}

void DrawingContext::FrameRect(const Rect& r, float lineWidth, const RGBAColor& colour)
{
    plat::Gc& gc = DemandContext();
    gc.SetRGBStrokeColor(colour.red, colour.green, colour.blue, colour.alpha);
    gc.StrokeRectWithWidth(ToPlatform(r), lineWidth);
}

void DrawingContext::DrawImage(const PngImage* image, const Point& p)
{
    plat::Gc& gc = DemandContext();
    // The null test follows DemandContext, so outside a draw even a null image throws.
    if (image == nullptr)
        return;
    gc.DrawImage(GetCGImage(image), plat::Point{p.x, p.y});
}

void DrawingContext::DrawImage(const PngImage* image, const Rect& r)
{
    if (fData->fContext == nullptr || image == nullptr)
        return;
    fData->fContext->DrawImage(GetCGImage(image), ToPlatform(r));
}

void DrawingContext::TileImageHorizontal(const PngImage* image, Rect r)
{
    DemandContext();
    // A tile without width would never advance.
    if (image == nullptr || !(image->GetWidth() > 0))
        return;
    SaveGState();
    try {
        Clip(r);
        const Rect area = ApplyRectangleRule(r);
        const float y = r.y;
        // For an r from 0 to 100 that the rectangle rule leaves unchanged and an image 40 wide,
        // copies start at 0, 40 and 80, and the clip cuts the last one at 100.
        for (float x = r.x; HasExtent(r) && x >= area.x && x <= area.x + area.width && y >= area.y &&
             y <= area.y + area.height;
             x += image->GetWidth())
            DrawImage(image, Point{x, y});
    } catch (...) {
        RestoreGState();
        throw;
    }
    RestoreGState();
}

void DrawingContext::DrawString(const UString& text, Rect r, TextAlignment align)
{
    // Called for its check alone: outside a draw even an empty text throws.
    DemandContext();
    if (text.empty() || !HasExtent(r))
        return;
    TextLayoutMac& layout = fData->fLayout;
    layout.SetAlignment(align);
    layout.SetText(text);
    const float bottom = r.y + r.height;
    // For an r with y 0 and height 20 and an ascent of 10, this gives floor(20 - 5) - 1 = 14, so
    // the ascent box spans 4 to 14.
    const float baseline = std::floor(bottom + (r.height - layout.GetAscent()) * -0.5f) - 1.0f;
    // Moves the origin to r.x, so the layout aligns within 0 to r.width. Its destructor restores
    // the graphics state even if DrawLayout throws, and leaves the layout's own saved states
    // alone.
    WithInvertedContext inverted(*this, r.x, baseline);
    layout.SetLineLength(r.width);
    layout.DrawLayout(*fData->fContext);
}

void DrawingContext::StrokePath(Path& path, float lineWidth, RGBAColor colour, AntiAliasMode)
{
    plat::Gc& gc = DemandContext();
    gc.SetRGBStrokeColor(colour.red, colour.green, colour.blue, colour.alpha);
    gc.StrokePath(path.PlatformPath(), lineWidth);
}

void DrawingContext::FillPath(Path& path, const RGBAColor& colour)
{
    plat::Gc& gc = DemandContext();
    gc.SetRGBFillColor(colour.red, colour.green, colour.blue, colour.alpha);
    gc.FillPath(path.PlatformPath());
}

void DrawingContext::Clip(const Rect& r) { DemandContext().ClipToRect(ToPlatform(r)); }

void DrawingContext::SaveGState()
{
    // The platform context goes first: outside a draw DemandContext throws before the layout has
    // saved anything, so the two stacks stay in step.
    DemandContext().SaveGState();
    fData->fLayout.SaveState();
}

void DrawingContext::RestoreGState()
{
    DemandContext().RestoreGState();
    fData->fLayout.RestoreState();
}

} // namespace Velmo
