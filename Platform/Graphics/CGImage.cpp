/*
 * Wraps a decoded Cairo image surface as an opaque, immutable image handle. Creation either yields
 * a usable surface of at least one pixel each way or null, so the size queries and CairoSurfaceOf
 * need to check just the handle.
 */
#include "CGImage.h"

#include "GraphicsCairo.h"

struct CGImage {
    explicit CGImage(cairo_surface_t* decoded) : surface(decoded) {}
    ~CGImage() { cairo_surface_destroy(surface); }
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;

    cairo_surface_t* const surface;
};

CGImageRef CGImageCreateWithPNGFile(const char* path)
{
    if (!path)
        return nullptr;
    // The loader never returns null: a failure comes back as a surface in an
    // error state, which must still be destroyed.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path);
    // Sizes of zero are refused too, since scaled drawing divides by the image's width and height.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(surface) <= 0 ||
        cairo_image_surface_get_height(surface) <= 0) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return new CGImage(surface);
}

void CGImageRelease(CGImageRef image)
{
    delete image;
}

size_t CGImageGetWidth(CGImageRef image)
{
    return image ? size_t(cairo_image_surface_get_width(image->surface)) : 0;
}

size_t CGImageGetHeight(CGImageRef image)
{
    return image ? size_t(cairo_image_surface_get_height(image->surface)) : 0;
}

namespace plat {

// The surface is lent, not referenced: it stays valid until the image is released, and the caller
// must not destroy it.
cairo_surface_t* CairoSurfaceOf(CGImageRef image)
{
    return image ? image->surface : nullptr;
}

} // namespace plat
