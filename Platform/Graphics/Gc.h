#pragma once

// The graphics context views draw into, the stand-in for a CoreGraphics context.
// A Gc either draws into a Cairo context (made by MakeCairoGc in GraphicsCairo.h,
// or by a Bitmap) or records every call with its exact arguments into a
// GcRecorder, so that tests of the layers above can check geometry without
// pixels or fonts.
//
// Coordinates are y-down user space, in points. Thread: main, like every drawing.

#include "CGImage.h"
#include "CGPath.h"
#include "GraphicsTypes.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace plat {

enum class GcOp {
    setFillColor,
    setStrokeColor,
    fillRect,
    strokeRect,
    clipToRect,
    saveState,
    restoreState,
    translate,
    scale,
    drawImageAtPoint,
    drawImageInRect,
    strokePath,
    fillPath,
    drawTextLine,
};

// One recorded call. Only the fields its operation uses are set:
// colours: color; fillRect, clipToRect: rect; strokeRect: rect and lineWidth;
// translate, scale: point (dx, dy or sx, sy); drawImageAtPoint: image and point;
// drawImageInRect: image and rect; strokePath: path and lineWidth; fillPath: path;
// drawTextLine: text (the line's UTF-16 units), point (its baseline origin, after
// alignment) and color.
struct GcCall {
    GcOp op = GcOp::saveState;
    Rect rect;
    Point point;
    float lineWidth = 0;
    Color color;
    CGImageRef image = nullptr;
    std::vector<PathOp> path;
    std::vector<uint16_t> text;
};

// Keeps the calls made through every Gc built on it, oldest first.
class GcRecorder {
public:
    const std::vector<GcCall>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    // Appends a call of op with no arguments set, for the caller to fill in.
    GcCall& Add(GcOp op)
    {
        calls_.push_back(GcCall{});
        calls_.back().op = op;
        return calls_.back();
    }

private:
    std::vector<GcCall> calls_;
};

class Gc {
public:
    // Records into recorder, which must outlive the Gc.
    explicit Gc(GcRecorder& recorder);
    ~Gc();
    Gc(const Gc&) = delete;
    Gc& operator=(const Gc&) = delete;

    // The recorder of a recording context; null for a Cairo one.
    GcRecorder* Recorder() const { return recorder_; }

    // Colours stay in force until changed; both start opaque black.
    void SetRGBFillColor(float red, float green, float blue, float alpha);
    void SetRGBStrokeColor(float red, float green, float blue, float alpha);

    // An empty rectangle draws nothing. The stroke is centred on the outline, so
    // half of it lies outside the rectangle; a width that is not positive strokes
    // nothing.
    void FillRect(const Rect& rect);
    void StrokeRectWithWidth(const Rect& rect, float lineWidth);
    // Intersects the clip with rect; an empty rect leaves nothing drawable until
    // the state saved before it is restored.
    void ClipToRect(const Rect& rect);

    // A restore without a matching save is ignored.
    void SaveGState();
    void RestoreGState();

    // A factor of zero or a value that is not finite is ignored: it would leave
    // the Cairo context unusable for the rest of the draw.
    void TranslateCTM(float dx, float dy);
    void ScaleCTM(float sx, float sy);

    // Draws image upright with its top-left corner at point, at its natural size,
    // or scaled into rect with bilinear filtering (edge pixels are repeated, not
    // faded). A null image or an empty rect draws nothing.
    void DrawImage(CGImageRef image, const Point& point);
    void DrawImage(CGImageRef image, const Rect& rect);

    // Paths in the stroke colour and line width, butt caps and mitre joins; fills
    // in the fill colour with the non-zero winding rule.
    void StrokePath(CGPathRef path, float lineWidth);
    void FillPath(CGPathRef path);

private:
    friend Gc MakeCairoGcFromHandle(void* cairoContext);
    friend void* CairoHandleOf(const Gc& gc);
    explicit Gc(void* cairoContext);

    void SetSource(const Color& color);
    void DrawImageScaled(CGImageRef image, const Rect& rect);

    GcRecorder* const recorder_ = nullptr;
    void* const cairo_ = nullptr;
    Color fill_;
    Color stroke_;
    // The colours are part of the saved state, as Cairo keeps only one source.
    struct SavedColors {
        Color fill;
        Color stroke;
    };
    std::vector<SavedColors> saved_;
};

} // namespace plat
