#pragma once

// The native side of this layer, for the backends that must hand over or reach
// a Cairo context (the window canvas, the headless window surfaces, the text
// engine). Nothing above the platform layers includes this header.

#include "CGImage.h"
#include "CGPath.h"
#include "Gc.h"

#include <cairo.h>

namespace plat {

Gc MakeCairoGcFromHandle(void* cairoContext);
void* CairoHandleOf(const Gc& gc);

// A Gc drawing into cr, which must outlive it. The Gc saves cr's state when
// made and restores it when destroyed, so whatever a view leaves set (colour,
// clip, transform, unbalanced saves) never reaches the next one.
inline Gc MakeCairoGc(cairo_t* cr)
{
    return MakeCairoGcFromHandle(cr);
}

// The Cairo context of gc; null for a recording context.
inline cairo_t* CairoOf(const Gc& gc)
{
    return static_cast<cairo_t*>(CairoHandleOf(gc));
}

// The decoded pixels of image; null for a null image. Owned by the image.
cairo_surface_t* CairoSurfaceOf(CGImageRef image);

// Replaces cr's current path with the operations of path.
void AddPathToCairo(cairo_t* cr, CGPathRef path);

} // namespace plat
