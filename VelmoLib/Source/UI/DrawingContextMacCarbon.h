#pragma once

// Velmo::DrawingContext: the drawing surface a view's DoDraw receives. It wraps
// the platform graphics context of the draw in progress and keeps a text
// layout holding the current font and text colour. Measuring text works at any
// time; drawing only between the two SetDrawEventContextInfo calls of a draw.
//
// Coordinates are the view's: origin at its top-left corner, y downward, in
// points. Every Rect first gets the rectangle rule (Geometry.h); a rectangle
// that is then still not positive in width or height draws nothing and clips
// everything away.
//
// Failure: every drawing operation but DrawImage into a rectangle throws the
// long -603 when no draw is in progress, after logging it. Text layout failures
// pass through unchanged.
//
// Thread: main.

#include "Geometry.h"
#include "Noncopyable.h"
#include "TextLayoutMac.h"
#include "UString.h"

namespace plat {
class Gc;
}

namespace Velmo {

class Path;
class PngImage;

class DrawingContext : private Noncopyable<void> {
public:
    // Accepted by StrokePath; the stroke does not depend on it.
    enum AntiAliasMode { kAntiAliasDefault = 0, kAntiAliasOn = 1, kAntiAliasOff = 2 };

    // While it lives, dc's origin is moved to (x, y) and its y axis points up, so
    // that text laid out upward can be drawn with its baseline at y. Its
    // destructor restores the graphics state. Only inside a draw.
    class WithInvertedContext {
    public:
        WithInvertedContext(DrawingContext& dc, float x, float y);
        virtual ~WithInvertedContext();
        WithInvertedContext(const WithInvertedContext&) = delete;
        WithInvertedContext& operator=(const WithInvertedContext&) = delete;

    private:
        DrawingContext& fContext;
    };

    // 10-point text in font 0, opaque black.
    DrawingContext();
    virtual ~DrawingContext();

    // Binds the platform context of a draw, or unbinds it with null. The
    // context must outlive the binding. Views draw at full opacity: the alpha
    // of a draw is always 1 and is not kept.
    void SetDrawEventContextInfo(plat::Gc* context, float alpha);
    plat::Gc* GetDrawEventContextInfo() const;

    // The layout's colour, then its font and size.
    void SetupFont(FontID font, unsigned long size, const RGBAColor& colour);
    // Width of text in the current font; leaves the layout aligned to the
    // start, with line length 10000 and that text.
    float StringWidth(const UString& text);

    void FillRect(const Rect& r, const RGBAColor& colour);
    // The stroke is centred on the outline.
    void FrameRect(const Rect& r, float lineWidth, const RGBAColor& colour);
    // At its natural size, top-left corner at p. A null image draws nothing.
    void DrawImage(const PngImage* image, const Point& p);
    // Scaled into r; outside a draw it draws nothing and reports nothing.
    void DrawImage(const PngImage* image, const Rect& r);
    // Copies side by side at natural size from r's left edge while their origin
    // lies inside r (edges included), clipped to r. An image without width draws
    // nothing.
    void TileImageHorizontal(const PngImage* image, Rect r);
    // One line, aligned in r horizontally, its ascent box centred vertically one
    // point high on a whole-point baseline; neither wrapped, truncated nor
    // clipped. Nothing for an empty text or an r without positive extent.
    void DrawString(const UString& text, Rect r, TextAlignment align);
    void StrokePath(Path& path, float lineWidth, RGBAColor colour, AntiAliasMode mode);
    // Non-zero winding rule.
    void FillPath(Path& path, const RGBAColor& colour);
    void Clip(const Rect& r);
    // Also push and pop the text layout's font, size and colour (not its text).
    void SaveGState();
    void RestoreGState();

    class DrawingContextData;

private:
    plat::Gc& DemandContext() const;

    DrawingContextData* fData;
};

} // namespace Velmo
