/*
 * Implements each drawing call twice over: a recording context appends the call with its raw
 * arguments and returns, while a Cairo context validates the arguments and draws. Recording comes
 * before validation, so calls that would draw nothing are recorded too. Fill and stroke colours
 * live in the Gc and are copied to Cairo's single source just before use. Saves and restores move
 * the colours and Cairo's own state together, and the destructor unwinds whatever is still saved.
 */
#include "Gc.h"

#include "GraphicsCairo.h"

#include <cmath>

namespace plat {

namespace {

cairo_t* Cairo(void* handle)
{
    return static_cast<cairo_t*>(handle);
}

bool IsFinite(float a, float b)
{
    return std::isfinite(a) && std::isfinite(b);
}

} // namespace

// Gc cannot be copied, so the result is built directly in the caller's object. A second object on
// the same context would restore its state twice.
Gc MakeCairoGcFromHandle(void* cairoContext)
{
    return Gc(cairoContext);
}

void* CairoHandleOf(const Gc& gc)
{
    return gc.cairo_;
}

Gc::Gc(GcRecorder& recorder) : recorder_(&recorder) {}

// This save marks the state to return to. The Gc takes no reference, so the Cairo context must
// outlive it.
Gc::Gc(void* cairoContext) : cairo_(cairoContext)
{
    cairo_save(Cairo(cairo_));
}

Gc::~Gc()
{
    if (!cairo_)
        return;
    // Unwinds saves the caller left open, then the constructor's own: two open saves make three
    // restores. The context goes back as it was received.
    for (size_t i = 0; i < saved_.size(); ++i)
        cairo_restore(Cairo(cairo_));
    cairo_restore(Cairo(cairo_));
}

// Nothing reaches Cairo here, as the next stroke or image would replace its source anyway.
void Gc::SetRGBFillColor(float red, float green, float blue, float alpha)
{
    fill_ = {red, green, blue, alpha};
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::setFillColor);
        call.color = fill_;
    }
}

void Gc::SetRGBStrokeColor(float red, float green, float blue, float alpha)
{
    stroke_ = {red, green, blue, alpha};
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::setStrokeColor);
        call.color = stroke_;
    }
}

void Gc::SetSource(const Color& color)
{
    cairo_set_source_rgba(Cairo(cairo_), color.red, color.green, color.blue, color.alpha);
}

void Gc::FillRect(const Rect& rect)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::fillRect);
        call.rect = rect;
        return;
    }
    if (rect.IsEmpty())
        return;
    cairo_t* cr = Cairo(cairo_);
    // Cairo's current path is not part of its saved state, so anything left there would be filled
    // along with the rectangle.
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    SetSource(fill_);
    cairo_fill(cr);
}

void Gc::StrokeRectWithWidth(const Rect& rect, float lineWidth)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::strokeRect);
        call.rect = rect;
        call.lineWidth = lineWidth;
        return;
    }
    // Written as !(lineWidth > 0) so that NaN is refused along with zero and negative widths.
    if (rect.IsEmpty() || !(lineWidth > 0) || !std::isfinite(lineWidth))
        return;
    cairo_t* cr = Cairo(cairo_);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_set_line_width(cr, lineWidth);
    SetSource(stroke_);
    cairo_stroke(cr);
}

void Gc::ClipToRect(const Rect& rect)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::clipToRect);
        call.rect = rect;
        return;
    }
    cairo_t* cr = Cairo(cairo_);
    cairo_new_path(cr);
    if (rect.IsEmpty())
        cairo_rectangle(cr, 0, 0, 0, 0);
    else
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr);
}

void Gc::SaveGState()
{
    if (recorder_) {
        recorder_->Add(GcOp::saveState);
        return;
    }
    cairo_save(Cairo(cairo_));
    // One entry per cairo_save, which keeps the stack's size equal to the number of restores Cairo
    // can still take.
    saved_.push_back({fill_, stroke_});
}

void Gc::RestoreGState()
{
    if (recorder_) {
        recorder_->Add(GcOp::restoreState);
        return;
    }
    // Cairo treats an unmatched restore as a fatal error of the context.
    if (saved_.empty())
        return;
    cairo_restore(Cairo(cairo_));
    fill_ = saved_.back().fill;
    stroke_ = saved_.back().stroke;
    saved_.pop_back();
}

void Gc::TranslateCTM(float dx, float dy)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::translate);
        call.point = {dx, dy};
        return;
    }
    if (IsFinite(dx, dy))
        cairo_translate(Cairo(cairo_), dx, dy);
}

void Gc::ScaleCTM(float sx, float sy)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::scale);
        call.point = {sx, sy};
        return;
    }
    if (IsFinite(sx, sy) && sx != 0 && sy != 0)
        cairo_scale(Cairo(cairo_), sx, sy);
}

void Gc::DrawImage(CGImageRef image, const Point& point)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::drawImageAtPoint);
        call.point = point;
        call.image = image;
        return;
    }
    if (!image || !IsFinite(point.x, point.y))
        return;
    // Source and target sizes are equal, so this path scales by 1.
    DrawImageScaled(image, {point.x, point.y, float(CGImageGetWidth(image)), float(CGImageGetHeight(image))});
}

void Gc::DrawImage(CGImageRef image, const Rect& rect)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::drawImageInRect);
        call.rect = rect;
        // The bare pointer is kept, so the image must stay alive for as long as the recorded
        // call's image is used.
        call.image = image;
        return;
    }
    if (!image || rect.IsEmpty())
        return;
    DrawImageScaled(image, rect);
}

// Expects a non-null image and a non-empty rect, which both callers check. The transform maps
// image pixels onto rect, so the image is then drawn at the origin in its own size: 10 by 20
// pixels into 30 by 10 points scales by 3 and 0.5.
void Gc::DrawImageScaled(CGImageRef image, const Rect& rect)
{
    cairo_t* cr = Cairo(cairo_);
    const double imageWidth = double(CGImageGetWidth(image));
    const double imageHeight = double(CGImageGetHeight(image));
    // Keeps the transform and the image source from leaking into later drawing.
    cairo_save(cr);
    cairo_translate(cr, rect.x, rect.y);
    cairo_scale(cr, rect.width / imageWidth, rect.height / imageHeight);
    cairo_set_source_surface(cr, CairoSurfaceOf(image), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    // Without padding, bilinear filtering blends the border pixels with the
    // transparent outside and every scaled or off-grid image gets a faded rim.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, imageWidth, imageHeight);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Gc::StrokePath(CGPathRef path, float lineWidth)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::strokePath);
        call.lineWidth = lineWidth;
        // Copies the operations, so the recorded call outlives the path and ignores later
        // additions to it. A null path records an empty list.
        call.path = PathOperations(path);
        return;
    }
    if (!(lineWidth > 0) || !std::isfinite(lineWidth))
        return;
    cairo_t* cr = Cairo(cairo_);
    AddPathToCairo(cr, path);
    cairo_set_line_width(cr, lineWidth);
    // Set for each stroke, so the result does not depend on what other code left on the context.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    SetSource(stroke_);
    cairo_stroke(cr);
}

void Gc::FillPath(CGPathRef path)
{
    if (recorder_) {
        GcCall& call = recorder_->Add(GcOp::fillPath);
        call.path = PathOperations(path);
        return;
    }
    cairo_t* cr = Cairo(cairo_);
    // Starts with an empty Cairo path, so a null path fills nothing.
    AddPathToCairo(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    SetSource(fill_);
    cairo_fill(cr);
}

} // namespace plat
