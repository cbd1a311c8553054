#pragma once

// The geometry and colour values of the user interface: positions, sizes and
// rectangles of views, windows, images and paths, and the colours of drawing and
// text. Plain values, copied freely.
//
// Coordinates are points as 32-bit floats. A view's own space has its origin at
// the view's top-left corner, x to the right and y downward; a view's frame is
// given in its parent's space.

namespace Velmo {

struct Point {
    float x = 0;
    float y = 0;
};

struct Size {
    float width = 0;
    float height = 0;
};

// x, y is the top-left corner.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// Components from 0 to 1, not premultiplied.
struct RGBAColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
};

// Constant-initialised, so other translation units may use them in their own
// static initialisers.
inline constexpr RGBAColor kRGBWhite{1, 1, 1, 1};
inline constexpr RGBAColor kRGBBlack{0, 0, 0, 1};

// The rectangle rule, applied wherever a view or a drawing context hands a Rect
// to the platform: a negative width hands x + width as the left edge, a negative
// height y + height as the top; width and height keep their sign. The platform
// treats a rectangle whose width or height is not positive as empty: it draws
// nothing, is never hit and clips everything away.
constexpr Rect ApplyRectangleRule(const Rect& r)
{
    return Rect{r.width < 0 ? r.x + r.width : r.x, r.height < 0 ? r.y + r.height : r.y, r.width, r.height};
}

} // namespace Velmo
