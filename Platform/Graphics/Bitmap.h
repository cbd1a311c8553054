#pragma once

// An offscreen 32-bit bitmap with a graphics context drawing into it: the
// surface of a headless window, and the canvas of pixel checks in tests.

#include "Gc.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// Premultiplied components, 0 to 255.
struct Pixel {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
    bool operator==(const Pixel&) const = default;
};

class Bitmap {
public:
    // Starts fully transparent. Sizes below 1 are taken as 1; a bitmap too large
    // for Cairo draws nothing and reads as transparent.
    Bitmap(int width, int height);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Draws into the bitmap; the same context for the bitmap's whole life.
    Gc& Context() { return gc_; }

    // Transparent black for a position outside the bitmap.
    Pixel PixelAt(int x, int y) const;

    // Thread: main. False when the file cannot be written.
    bool WritePng(const std::string& path) const;

private:
    struct Surface;
    const int width_;
    const int height_;
    std::unique_ptr<Surface> surface_;
    // Declared after the surface: it restores the Cairo state when it goes.
    Gc gc_;
};

} // namespace plat
