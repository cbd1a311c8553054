#pragma once

// Plain values shared by the drawing and text calls of this layer: points and
// rectangles in points (one point is one pixel, as the console draws at 72 dpi)
// and colours with straight (not premultiplied) components from 0 to 1.

#include <cmath>

namespace plat {

struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// Handed on as given: a rectangle whose width or height is not positive, or
// with a value that is not finite, is empty: it draws nothing and clips
// everything away.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
    bool IsEmpty() const
    {
        return !(width > 0 && height > 0 && std::isfinite(x) && std::isfinite(y) && std::isfinite(width) &&
                 std::isfinite(height));
    }
};

struct Color {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
    bool operator==(const Color&) const = default;
};

} // namespace plat
