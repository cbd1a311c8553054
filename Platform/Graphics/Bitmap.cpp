/*
 * Backs a bitmap with a Cairo image surface and hands out a graphics context that draws into it.
 * Drawing goes through the context, while PixelAt and WritePng read the surface directly and
 * therefore flush it first.
 */
#include "Bitmap.h"

#include "GraphicsCairo.h"

#include <algorithm>

namespace plat {

// Cairo reports a failed creation through objects in an error state rather than null, so the
// destructor needs no checks.
struct Bitmap::Surface {
    Surface(int width, int height)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr(cairo_create(surface))
    {
    }
    ~Surface()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    cairo_surface_t* const surface;
    cairo_t* const cr;
};

Bitmap::Bitmap(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      surface_(std::make_unique<Surface>(width_, height_)),
      gc_(MakeCairoGc(surface_->cr))
{
}

// Defined here because unique_ptr needs the complete Surface type to delete it.
Bitmap::~Bitmap() = default;

Pixel Bitmap::PixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    cairo_surface_flush(surface_->surface);
    // No pixels when the surface could not be made (a size beyond Cairo's limits).
    const unsigned char* data = cairo_image_surface_get_data(surface_->surface);
    if (!data)
        return {};
    const unsigned char* row = data + y * cairo_image_surface_get_stride(surface_->surface);
    // ARGB32 stores a pixel as one native-endian 32-bit word with alpha on top, so shifts work on
    // either byte order: 0x80400000 gives red 64, green 0, blue 0, alpha 128.
    uint32_t value = 0;
    std::copy_n(row + 4 * x, 4, reinterpret_cast<unsigned char*>(&value));
    return {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), uint8_t(value >> 24)};
}

bool Bitmap::WritePng(const std::string& path) const
{
    cairo_surface_flush(surface_->surface);
    return cairo_surface_write_to_png(surface_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace plat
