// Draws every image of the console's widgets and pages into a folder, one
// "<name>.png" per catalog entry. Build tool: run by the build with the output
// folder as its only argument.
//
// The art is vector shapes only (no fonts, no text), drawn from fixed numbers,
// so that every run writes the same bytes. The look: light brushed-metal
// surfaces carry black text, dark "display" wells carry the kit's green text.

#include "ImageCatalog.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace {

// Channels run from 0 to 1, as cairo expects. Alpha defaults to 1, so a three-value brace such as
// {0.05, 0.05, 0.05} is opaque and a fourth value makes it translucent.
struct Colour {
    double red;
    double green;
    double blue;
    double alpha = 1.0;
};

// Cairo takes angles in radians, with 0 pointing right. Because y grows downwards, increasing
// angles turn clockwise on the image, so -kPi / 2 is straight up.
constexpr double kPi = 3.14159265358979323846;

constexpr Colour kGreen{0.13, 1.0, 0.13};
constexpr Colour kRed{1.0, 0.22, 0.16};
constexpr Colour kAmber{1.0, 0.72, 0.16};
constexpr Colour kIconGrey{0.78, 0.82, 0.84};
constexpr Colour kSymbolGrey{0.22, 0.23, 0.25};
// The display pair is shared by the wells, the sign buttons, the counter background and the digit
// cells. Changing it for one of them changes the others too, which is what keeps a digit cell in
// tone with the counter behind it.
constexpr Colour kDisplayTop{0.07, 0.08, 0.08};
constexpr Colour kDisplayBottom{0.13, 0.14, 0.14};
constexpr Colour kMetalTop{0.86, 0.87, 0.88};
constexpr Colour kMetalBottom{0.74, 0.75, 0.77};

// The colour is taken by value, so the shared constants stay as they are and the caller gets a
// changed copy.
Colour WithAlpha(Colour colour, double alpha)
{
    colour.alpha = alpha;
    return colour;
}

// The source colour stays on the context until another source is set. Several painters rely on
// this and fill a second shape without setting the colour again.
void SetColour(cairo_t* cr, const Colour& colour)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
}

// The gradient depends on y only. Above top and below bottom the end colours continue, since cairo
// pads gradients by default, so a shape may reach past the range without a gap.
void SetVerticalGradient(cairo_t* cr, double top, double bottom, const Colour& from, const Colour& to)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgba(gradient, 0, from.red, from.green, from.blue, from.alpha);
    cairo_pattern_add_color_stop_rgba(gradient, 1, to.red, to.green, to.blue, to.alpha);
    cairo_set_source(cr, gradient);
    // The context holds its own reference after cairo_set_source, so this drops only the local
    // one. The gradient lives until the source is replaced or the context is destroyed.
    cairo_pattern_destroy(gradient);
}

// Fills the current path with a vertical gradient over [top, bottom] and
// frames it with a 1 px line.
void FillAndFrame(cairo_t* cr, double top, double bottom, const Colour& from, const Colour& to, const Colour& frame)
{
    SetVerticalGradient(cr, top, bottom, from, to);
    // A plain fill would clear the path and leave nothing to frame. The stroke that follows is
    // centred on the path and does clear it, so callers give paths set in by half a pixel to get a
    // sharp 1 px line and find an empty path afterwards.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, frame);
    cairo_stroke(cr);
}

// A rectangle with independently rounded top and bottom corners.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius, bool roundLeft = true,
                 bool roundRight = true)
{
    // The two flags act on the sides: roundLeft covers both left corners and roundRight both right
    // ones. A radius of 0 shrinks the arc to a point, which gives a square corner from the same
    // four calls.
    const double rl = roundLeft ? radius : 0;
    const double rr = roundRight ? radius : 0;
    // A new sub-path keeps cairo from drawing a line from the previous current point to the first
    // arc. It also lets a caller collect several rectangles in one path and fill them together.
    cairo_new_sub_path(cr);
    // The arcs run clockwise from the top right corner, and cairo joins the end of each to the
    // start of the next with a straight line. Those joins are the four sides, so the order of the
    // arcs matters.
    cairo_arc(cr, x + w - rr, y + rr, rr, -kPi / 2, 0);
    cairo_arc(cr, x + w - rr, y + h - rr, rr, 0, kPi / 2);
    cairo_arc(cr, x + rl, y + h - rl, rl, kPi / 2, kPi);
    cairo_arc(cr, x + rl, y + rl, rl, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Only adds to the path; the caller fills or strokes. The new sub-path is what allows rows of
// separate circles, such as connector pins, to be gathered and filled in one call.
void Circle(cairo_t* cr, double x, double y, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, radius, 0, 2 * kPi);
}

// Only adds a closed outline to the path. The first point is a move and the rest are lines, so two
// polygons in a row stay separate shapes, as the two triangles of the rewind symbol do.
void Polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points)
{
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) {
            cairo_move_to(cr, x, y);
            first = false;
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

// Strokes at once, together with whatever is already on the path, so call it only when the path is
// empty. A 1 px line is sharp when its centre lies on a half pixel: y = 0.5 covers exactly row 0.
// Line width and colour stay changed afterwards.
void Line(cairo_t* cr, double x0, double y0, double x1, double y1, double width, const Colour& colour)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_line_width(cr, width);
    SetColour(cr, colour);
    cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// Surfaces

// Light brushed metal: a soft gradient with fine horizontal grain whose
// strength follows a fixed sequence, edged by a highlight and a shadow line.
void MetalSurface(cairo_t* cr, int w, int h, const Colour& top = kMetalTop, const Colour& bottom = kMetalBottom)
{
    SetVerticalGradient(cr, 0, h, top, bottom);
    // Paint covers the whole image, so a surface has to be drawn before anything that should lie
    // on it.
    cairo_paint(cr);
    for (int y = 0; y < h; ++y) {
        // 37 leaves 2 when divided by 7, so the grain steps by 2 modulo 7: rows 0 to 6 give 4, 6,
        // 1, 3, 5, 0, 2 and then it repeats. It looks irregular but uses no random numbers, so the
        // output stays the same from run to run.
        const int grain = (y * 37 + 11) % 7;
        const double alpha = 0.012 * grain;
        cairo_rectangle(cr, 0, y, w, 1);
        // Even rows are lightened and odd rows darkened, the dark ones at 60 % strength. Row 0 has
        // grain 4 and gets white at 0.048; row 1 has grain 6 and gets black at 0.072 * 0.6 =
        // 0.043.
        SetColour(cr, y % 2 == 0 ? Colour{1, 1, 1, alpha} : Colour{0, 0, 0, alpha * 0.6});
        cairo_fill(cr);
    }
    Line(cr, 0, 0.5, w, 0.5, 1, {1, 1, 1, 0.7});
    Line(cr, 0, h - 0.5, w, h - 0.5, 1, {0, 0, 0, 0.35});
}

// A groove pressed into metal around a rectangle: shadow above and left,
// highlight below and right.
void Groove(cairo_t* cr, double x, double y, double w, double h, double radius)
{
    // The dark outline lies just inside the given rectangle. The light one is the same shape moved
    // 1 px right and down, so it covers one pixel column and row beyond x + w and y + h; leave
    // that pixel free when placing a groove at an edge.
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, radius);
    cairo_set_line_width(cr, 1);
    SetColour(cr, {0, 0, 0, 0.28});
    cairo_stroke(cr);
    RoundedRect(cr, x + 1.5, y + 1.5, w - 1, h - 1, radius);
    SetColour(cr, {1, 1, 1, 0.55});
    cairo_stroke(cr);
}

// A dark display recess: near-black with a faint inner shadow at the top and
// a bevel that sits it into the surrounding surface.
void DisplayWell(cairo_t* cr, double x, double y, double w, double h, double radius, bool roundLeft = true,
                 bool roundRight = true)
{
    RoundedRect(cr, x, y, w, h, radius, roundLeft, roundRight);
    SetVerticalGradient(cr, y, y + h, kDisplayTop, kDisplayBottom);
    // The path is kept for the frame, whose own gradient runs from near-black at the top to light
    // grey at the bottom. That reversal of a raised edge is what makes the well look sunken.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetVerticalGradient(cr, y, y + h, {0.02, 0.02, 0.02, 0.9}, {0.55, 0.57, 0.58, 0.9});
    cairo_stroke(cr);
    // The clip below would otherwise stay in force and cut off everything drawn later on this
    // image, so it is enclosed in save and restore.
    cairo_save(cr);
    // The stroke used up the path, so the same outline is built again as the clip. It keeps the 4
    // px shadow band from showing outside the rounded corners.
    RoundedRect(cr, x, y, w, h, radius, roundLeft, roundRight);
    cairo_clip(cr);
    SetVerticalGradient(cr, y, y + 4, {0, 0, 0, 0.45}, {0, 0, 0, 0});
    cairo_rectangle(cr, x, y, w, 4);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A full-size well image: the whole frame is the display.
void WellImage(cairo_t* cr, int w, int h)
{
    // With the half-pixel inset the 1 px frame falls exactly on the outermost pixels instead of
    // being half cut off by the image edge.
    DisplayWell(cr, 0.5, 0.5, w - 1, h - 1, 5);
}

// ---------------------------------------------------------------------------
// Three-slice strips: the strip is drawn once at the width of both caps plus
// a middle, and each slice is a window onto it, so the caps and the tiled
// middle join without a seam.

using StripPainter = std::function<void(cairo_t* cr, double width, double height)>;

// stripWidth is the width of the whole strip, not of the slice, and offset is where the slice
// begins in it. A button with caps of 5 and a middle of 4 has a strip of 14 and offsets 0, 5 and
// 9.
struct Slice {
    StripPainter painter;
    int stripWidth;
    int offset;
};

void DrawSlice(cairo_t* cr, int h, const Slice& slice)
{
    cairo_save(cr);
    // Moving the strip left brings the wanted window to x = 0, and the image edge crops the rest.
    // With offset 9 the strip's columns 9 to 13 land on columns 0 to 4 of a right cap 5 px wide.
    // The slice width is therefore set by the catalog and has to agree with the strip's layout.
    cairo_translate(cr, -slice.offset, 0);
    slice.painter(cr, slice.stripWidth, h);
    cairo_restore(cr);
}

void ButtonStrip(cairo_t* cr, double w, double h, bool down)
{
    // The corner arcs end at x = 4.5, inside the 5 px cap. The middle slice has to look the same
    // in each of its columns, because it is repeated, so a radius that reached into it would show
    // as notches.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    FillAndFrame(cr, 0, h, down ? Colour{0.62, 0.63, 0.65} : Colour{0.97, 0.97, 0.98}, {0.78, 0.79, 0.81},
                 down ? Colour{0.30, 0.31, 0.33} : Colour{0.42, 0.43, 0.45});
    // A pressed button starts its gradient dark at the top and loses the highlight, which reads as
    // pushed in. The highlight runs from 4 to w - 4, so it crosses the whole middle slice and
    // joins up when tiled.
    if (!down) {
        Line(cr, 4, 1.5, w - 4, 1.5, 1, {1, 1, 1, 0.9});
    }
}

void SliderWellStrip(cairo_t* cr, double w, double h)
{
    // Half the inner height as radius gives fully round ends. At h = 6 that is 2.5, so the curve
    // ends at x = 3 and stays within the 5 px cap.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, (h - 1) / 2);
    SetVerticalGradient(cr, 0, h, {0.10, 0.11, 0.11}, {0.30, 0.31, 0.32});
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetVerticalGradient(cr, 0, h, {0.15, 0.15, 0.16}, {0.95, 0.95, 0.96});
    cairo_stroke(cr);
}

void MenuStrip(cairo_t* cr, double w, double h)
{
    DisplayWell(cr, 0.5, 0.5, w - 1, h - 1, 4);
    // The pop-up arrows live in the right cap, clear of the item text.
    const double cx = w - 9.5;
    // The strip is 19 + 4 + 19 = 42 wide, so this divider is at 23.5 and fills the first column of
    // the right cap, which begins at 23. Any further left it would fall into the middle slice and
    // be repeated across the menu.
    Line(cr, w - 18.5, 3, w - 18.5, h - 3, 1, {1, 1, 1, 0.12});
    // Set once for both arrows, as a fill clears the path but leaves the source in place.
    SetColour(cr, WithAlpha(kGreen, 0.85));
    Polygon(cr, {{cx - 3.5, h / 2 - 1.5}, {cx + 3.5, h / 2 - 1.5}, {cx, h / 2 - 6}});
    cairo_fill(cr);
    Polygon(cr, {{cx - 3.5, h / 2 + 1.5}, {cx + 3.5, h / 2 + 1.5}, {cx, h / 2 + 6}});
    cairo_fill(cr);
}

void TextWellStrip(cairo_t* cr, double w, double h)
{
    DisplayWell(cr, 0.5, 0.5, w - 1, h - 1, 3);
}

// A tab header: rounded top corners on the row's outer ends only; an inner
// left edge carries a divider towards the neighbouring header.
void TabStrip(cairo_t* cr, double w, double h, bool on, bool roundLeft, bool roundRight)
{
    cairo_new_sub_path(cr);
    const double rl = roundLeft ? 5 : 0;
    const double rr = roundRight ? 5 : 0;
    // The outline starts at the bottom left and ends at the bottom right without being closed.
    // Filling closes it implicitly, but stroking does not, so the header gets no frame line along
    // its bottom edge.
    cairo_move_to(cr, 0.5, h);
    cairo_arc(cr, 0.5 + rl, 0.5 + rl, rl, kPi, 3 * kPi / 2);
    cairo_arc(cr, w - 0.5 - rr, 0.5 + rr, rr, -kPi / 2, 0);
    cairo_line_to(cr, w - 0.5, h);
    FillAndFrame(cr, 0, h, on ? Colour{0.99, 0.99, 0.99} : Colour{0.76, 0.77, 0.79},
                 on ? Colour{0.86, 0.87, 0.88} : Colour{0.62, 0.63, 0.65}, {0.36, 0.37, 0.39});
    // This also runs for the middle and right slices, where roundLeft is false, but has no effect
    // there: the divider covers columns 0 and 1 of the strip, and those slices show it from column
    // 8 or 12 on.
    if (!roundLeft) {
        Line(cr, 0.5, 3, 0.5, h - 2, 1, {0.36, 0.37, 0.39, on ? 0.5 : 0.9});
        Line(cr, 1.5, 3, 1.5, h - 2, 1, {1, 1, 1, 0.6});
    }
    if (on) {
        Line(cr, 2, 1.5, w - 2, 1.5, 1, {1, 1, 1, 1});
        // A 2 px line centred on h - 1 covers the last two rows, 24 and 25 of a 26 px header. It
        // is drawn after the frame so that the green mark of the selected tab stays on top.
        Line(cr, 1, h - 1, w - 1, h - 1, 2, {0.13, 0.75, 0.13, 0.9});
    } else {
        Line(cr, 0, h - 0.5, w, h - 0.5, 1, {0.30, 0.31, 0.33});
    }
}

// Each tab slice: which end it is and whether a neighbour joins it there.
void TabSlice(cairo_t* cr, int h, bool on, char part, bool separated)
{
    // These have to match the widths of the tab header images in the catalog, 8 for the ends and 4
    // for the middle, because the offsets below are worked out from them.
    constexpr int kCap = 8;
    constexpr int kMiddle = 4;
    // Only the end that the slice shows needs the right corner, since the other end is cropped. A
    // separated end stays square so that it can meet its neighbour.
    const bool roundLeft = part == 'l' && !separated;
    const bool roundRight = part == 'r' && !separated;
    // The windows start at 0, 8 and 12 of a strip 20 wide. Any part other than 'l' or 'c' is
    // treated as the right end.
    const int offset = part == 'l' ? 0 : part == 'c' ? kCap : kCap + kMiddle;
    DrawSlice(cr, h,
              {[=](cairo_t* c, double w, double height) { TabStrip(c, w, height, on, roundLeft, roundRight); },
               2 * kCap + kMiddle, offset});
}

// ---------------------------------------------------------------------------
// Backgrounds

// Behind the transport controls: a bay under the buttons, a display recess
// for the counter and locate buttons, and a groove above the menu row.
void TransportPanel(cairo_t* cr, int w, int h, int buttonCount, double firstButtonX)
{
    MetalSurface(cr, w, h);
    // The bay allows 45 px per button and starts 5 px before the first one. Five buttons from x =
    // 10 give 5 to 230, two from 17 give 12 to 102; both end before the display recess at 248.5.
    Groove(cr, firstButtonX - 5, 12, 45.0 * buttonCount + 0.0, 46, 6);
    DisplayWell(cr, 248.5, 9.5, 216, 63, 6);
    // Eight faint marks, 20 px long at a pitch of 26: the first spans 256 to 276 and the last 438
    // to 458, within the recess that ends at 464.5.
    for (int i = 0; i < 8; ++i) {
        Line(cr, 254 + 26 * i + 2, 68.5, 254 + 26 * i + 22, 68.5, 1, {1, 1, 1, 0.08});
    }
    // A dark row directly above a light one reads as a line cut into the metal.
    Line(cr, 6, 83.5, w - 6, 83.5, 1, {0, 0, 0, 0.22});
    Line(cr, 6, 84.5, w - 6, 84.5, 1, {1, 1, 1, 0.6});
}

void TabBackground(cairo_t* cr, int w, int h)
{
    MetalSurface(cr, w, h, {0.82, 0.83, 0.84}, {0.76, 0.77, 0.79});
    // Drawn over the surface's own highlight in row 0, which turns the light top edge into a
    // shaded one. It has to follow MetalSurface, which paints over everything.
    Line(cr, 0, 0.5, w, 0.5, 1, {0, 0, 0, 0.3});
    // The page area below the headers, a shallow tray.
    Groove(cr, 3, 33, w - 6, h - 36, 5);
}

void MachineStrip(cairo_t* cr, int w, int h)
{
    MetalSurface(cr, w, h, {0.80, 0.81, 0.82}, {0.72, 0.73, 0.75});
    Line(cr, 0, 0.5, w, 0.5, 1, {0, 0, 0, 0.3});
    Groove(cr, 10, 12, 76, 42, 5);
    Groove(cr, 294, 50, 180, 30, 5);
}

void RoutingWell(cairo_t* cr, int w, int h)
{
    WellImage(cr, w, h);
    // The two item columns, with the link band between them.
    const double bandLeft = 128;
    // At the catalog width of 451 the band runs from 128 to 339. That leaves a left column from 6
    // to 124 and a right one from 343 to 445; the right side follows the width, while the left one
    // is fixed.
    const double bandRight = w - 112;
    RoundedRect(cr, 6, 8, bandLeft - 10, h - 16, 4);
    SetColour(cr, {1, 1, 1, 0.045});
    cairo_fill(cr);
    RoundedRect(cr, bandRight + 4, 8, w - bandRight - 10, h - 16, 4);
    cairo_fill(cr);
    // The dots of the link band are gathered in one path and filled together after the loops. At
    // 451 by 293 this gives 17 columns, x 134 to 326, and 23 rows, y 14 to 278, each dot a single
    // whole pixel.
    for (double x = bandLeft + 6; x < bandRight - 2; x += 12) {
        for (double y = 14; y < h - 10; y += 12) {
            cairo_rectangle(cr, x, y, 1, 1);
        }
    }
    SetColour(cr, {0.29, 0.72, 1.0, 0.16});
    cairo_fill(cr);
}

void PedalListWell(cairo_t* cr, int w, int h)
{
    WellImage(cr, w, h);
    Line(cr, 6, 19.5, w - 6, 19.5, 1, WithAlpha(kGreen, 0.35));
    for (int row = 1; row < 12; ++row) {
        // Rows are 20 px high below a 20 px heading, so the lines fall at 40.5, 60.5 and on to
        // 240.5. Heading and twelve rows take 260 of the 264 px height.
        const double y = 20 + 20 * row + 0.5;
        Line(cr, 6, y, w - 6, y, 1, {1, 1, 1, 0.06});
    }
}

void VideoListWell(cairo_t* cr, int w, int h)
{
    WellImage(cr, w, h);
    for (int cell = 0; cell < 12; ++cell) {
        // Twelve cells of 15 px from y = 2 end at 182, inside the 184 px well.
        const double top = 2 + 15 * cell;
        // The first cell has the well's own edge above it and needs no separator.
        if (cell > 0) {
            Line(cr, 3, top + 0.5, w - 3, top + 0.5, 1, {1, 1, 1, 0.07});
        }
        // The arrow is centred 10 px from the right edge and the divider stands 17.5 px from it,
        // so the mark keeps its place at the right if the width changes.
        const double cx = w - 10;
        const double cy = top + 7.5;
        Line(cr, w - 17.5, top + 2, w - 17.5, top + 13, 1, {1, 1, 1, 0.1});
        Polygon(cr, {{cx - 3, cy - 1.5}, {cx + 3, cy - 1.5}, {cx, cy + 2.5}});
        SetColour(cr, WithAlpha(kGreen, 0.7));
        cairo_fill(cr);
    }
}

void StatusWell(cairo_t* cr, int w, int h)
{
    WellImage(cr, w, h);
    Line(cr, 8, 20.5, w - 8, 20.5, 1, {1, 1, 1, 0.08});
}

void TimebaseWell(cairo_t* cr, int w, int h)
{
    WellImage(cr, w, h);
    for (int field = 0; field < 4; ++field) {
        // Four boxes 37 px wide at a pitch of 40, with left edges at 14.5, 54.5, 94.5 and 134.5.
        // The last ends at 171.5 of 176.
        RoundedRect(cr, 16 + 40 * field - 1.5, 5.5, 37, 19, 3);
        SetColour(cr, {1, 1, 1, 0.05});
        cairo_fill(cr);
    }
}

// ---------------------------------------------------------------------------
// Lamps, boxes and small controls

void Lamp(cairo_t* cr, double cx, double cy, double radius, const Colour& colour, bool on)
{
    // The bezel is a full disc reaching radius + 0.5. The lens drawn over it stops at radius -
    // 0.7, which leaves a ring 1.2 px wide.
    Circle(cr, cx, cy, radius + 0.5);
    SetVerticalGradient(cr, cy - radius, cy + radius, {0.15, 0.15, 0.16}, {0.75, 0.76, 0.78});
    cairo_fill(cr);
    Circle(cr, cx, cy, radius - 0.7);
    if (on) {
        // The bright centre sits up and to the left of the lamp's middle, as if lit from there.
        // The colour is full at 35 % of the way out and falls to 55 % strength at the rim.
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, 0, cx, cy, radius);
        cairo_pattern_add_color_stop_rgb(glow, 0, 0.95, 1.0, 0.95);
        cairo_pattern_add_color_stop_rgb(glow, 0.35, colour.red, colour.green, colour.blue);
        cairo_pattern_add_color_stop_rgb(glow, 1, colour.red * 0.55, colour.green * 0.55, colour.blue * 0.55);
        cairo_set_source(cr, glow);
        cairo_pattern_destroy(glow);
    } else {
        // An unlit lamp keeps 12 to 30 % of its own colour, so it can still be told which colour
        // it will light in. The lens path was laid before the branch, and both branches only
        // choose the source for the fill below.
        SetVerticalGradient(cr, cy - radius, cy + radius, {colour.red * 0.12, colour.green * 0.12, colour.blue * 0.12},
                            {colour.red * 0.3, colour.green * 0.3, colour.blue * 0.3});
    }
    cairo_fill(cr);
    Circle(cr, cx - radius * 0.3, cy - radius * 0.35, radius * 0.28);
    SetColour(cr, {1, 1, 1, on ? 0.7 : 0.25});
    cairo_fill(cr);
}

void CheckBox(cairo_t* cr, bool on)
{
    // The right column stays clear so that neighbouring boxes keep a gap.
    RoundedRect(cr, 0.5, 1.5, 8, 8, 1.5);
    // The outline covers columns 0 to 8 and rows 1 to 9, in fixed coordinates. A different image
    // size in the catalog would crop or pad the box, not scale it.
    FillAndFrame(cr, 1, 10, kDisplayTop, {0.22, 0.23, 0.24}, {0.30, 0.31, 0.33});
    if (on) {
        cairo_move_to(cr, 2.2, 5.6);
        cairo_line_to(cr, 4.0, 7.6);
        cairo_line_to(cr, 7.0, 3.0);
        cairo_set_line_width(cr, 1.6);
        // Cap and join stay set on the context. That does not spread to other images, because
        // WriteImage makes a new context for each one.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        SetColour(cr, kGreen);
        cairo_stroke(cr);
    }
}

void SliderKnob(cairo_t* cr, int w, int h)
{
    // The sides end 4.5 px above the bottom and meet in a point at the centre. In a 10 by 14 image
    // the point is at (5, 13.5).
    Polygon(cr, {{0.5, 0.5}, {w - 0.5, 0.5}, {w - 0.5, h - 4.5}, {w / 2.0, h - 0.5}, {0.5, h - 4.5}});
    FillAndFrame(cr, 0, h, {0.98, 0.98, 0.99}, {0.66, 0.67, 0.69}, {0.32, 0.33, 0.35});
    for (int i = 0; i < 3; ++i) {
        Line(cr, 2.5, 3.5 + 2 * i, w - 2.5, 3.5 + 2 * i, 1, {0.32, 0.33, 0.35, 0.6});
    }
}

void SignButton(cairo_t* cr, int w, int h, bool plus)
{
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
    FillAndFrame(cr, 0, h, kDisplayTop, kDisplayBottom, {0.40, 0.41, 0.43});
    // The bar alone is the minus. The plus adds an upright of 6 px, which equals the bar's length
    // at the catalog width of 10, so both arms match.
    Line(cr, 2, h / 2.0, w - 2, h / 2.0, 1.6, kGreen);
    if (plus) {
        Line(cr, w / 2.0, h / 2.0 - 3, w / 2.0, h / 2.0 + 3, 1.6, kGreen);
    }
}

// Direction and colour go together: up is green with its point at the top, down is amber with its
// point at the bottom.
void Marker(cairo_t* cr, int w, int h, bool up)
{
    if (up) {
        Polygon(cr, {{0.5, h - 0.5}, {w - 0.5, h - 0.5}, {w / 2.0, 0.5}});
    } else {
        Polygon(cr, {{0.5, 0.5}, {w - 0.5, 0.5}, {w / 2.0, h - 0.5}});
    }
    SetColour(cr, up ? kGreen : kAmber);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.8);
    SetColour(cr, {0, 0, 0, 0.5});
    cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// Counter

// Seven segments, a to g, each a hexagonal bar.
void Segment(cairo_t* cr, double x, double y, double length, double thickness, bool horizontal)
{
    // x and y give the bar's first tip, not a corner; the bar runs right or down from there and is
    // half a thickness wide on each side. The length includes both pointed ends. Only the path is
    // extended, so the caller can fill several bars at once.
    const double half = thickness / 2;
    if (horizontal) {
        Polygon(cr, {{x, y}, {x + half, y - half}, {x + length - half, y - half}, {x + length, y},
                     {x + length - half, y + half}, {x + half, y + half}});
    } else {
        Polygon(cr, {{x, y}, {x + half, y + half}, {x + half, y + length - half}, {x, y + length},
                     {x - half, y + length - half}, {x - half, y + half}});
    }
}

void SevenSegmentDigit(cairo_t* cr, double left, double top, double width, double height, int digit)
{
    // One entry per digit, so digit has to be 0 to 9; there is no range check. Bit s of an entry
    // switches bars[s], which ties the order of the bars below to this table.
    static constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const double thickness = 2.4;
    // Each bar is shortened by this much at both ends, which keeps neighbouring tips apart. In a
    // glyph 13 by 16 the level bars are 11.8 long and the upright ones 8 - 1.2 = 6.8.
    const double gap = 0.6;
    const double halfHeight = height / 2;
    const double right = left + width;
    struct Bar {
        double x;
        double y;
        double length;
        bool horizontal;
    };
    const Bar bars[7] = {
        {left + gap, top, width - 2 * gap, true},                         // a
        {right, top + gap, halfHeight - 2 * gap, false},                  // b
        {right, top + halfHeight + gap, halfHeight - 2 * gap, false},     // c
        {left + gap, top + height, width - 2 * gap, true},                // d
        {left, top + halfHeight + gap, halfHeight - 2 * gap, false},      // e
        {left, top + gap, halfHeight - 2 * gap, false},                   // f
        {left + gap, top + halfHeight, width - 2 * gap, true},            // g
    };
    // Two passes because one fill has one colour: the first gathers the unlit bars and fills them
    // faintly, the second does the lit ones in full green. The fill clears the path between them,
    // and a pass that finds no bar draws nothing.
    for (int lit = 0; lit < 2; ++lit) {
        for (int s = 0; s < 7; ++s) {
            const bool on = (kSegments[digit] >> s) & 1;
            if (on == (lit == 1)) {
                Segment(cr, bars[s].x, bars[s].y, bars[s].length, thickness, bars[s].horizontal);
            }
        }
        SetColour(cr, lit == 1 ? kGreen : WithAlpha(kGreen, 0.07));
        cairo_fill(cr);
    }
}

// A digit cell is opaque, so a new digit covers the old one completely.
void CounterDigit(cairo_t* cr, int w, int h, int digit)
{
    // The same gradient over the same 22 px height as CounterBackground, so each row of a cell has
    // the shade of that row in the counter.
    SetVerticalGradient(cr, 0, h, kDisplayTop, kDisplayBottom);
    cairo_paint(cr);
    // Centres a glyph 13 px wide: in a 22 px cell it runs from 4.5 to 17.5, with 3 px above and
    // below. These are the bars' centre lines, so the strokes reach 1.2 px further.
    SevenSegmentDigit(cr, w / 2.0 - 6.5, 3, 13, h - 6, digit);
}

void Dot(cairo_t* cr, double x, double y, const Colour& colour)
{
    Circle(cr, x, y, 1.6);
    SetColour(cr, colour);
    cairo_fill(cr);
}

// Fields of two digits at x 1, 51, 103 and 156; separators in the gaps. Drop
// frame shows its last separator as an amber point and tick.
void CounterBackground(cairo_t* cr, int w, int h, bool drop)
{
    SetVerticalGradient(cr, 0, h, kDisplayTop, kDisplayBottom);
    // Paint also fills the area outside the rounded frame, so the counter image has no transparent
    // corners.
    cairo_paint(cr);
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    cairo_set_line_width(cr, 1);
    SetColour(cr, {0.35, 0.36, 0.37});
    cairo_stroke(cr);
    // Each value is the middle of a gap between fields, a field being two 22 px digits. The first
    // ends at 45 and the next starts at 51, giving 48; 95 and 103 give 99; 147 and 156 give 151.5.
    const double gaps[3] = {48, 99, 151.5};
    for (int i = 0; i < 3; ++i) {
        const bool framesSeparator = i == 2;
        if (drop && framesSeparator) {
            Dot(cr, gaps[i], h / 2.0 - 4, kAmber);
            // The tick leans from upper right to lower left, from (152.3, 14) to (150.3, 18) in a
            // 22 px high counter. It takes the place of the lower dot, so drop frame differs in
            // shape as well as colour.
            Line(cr, gaps[i] + 0.8, h / 2.0 + 3, gaps[i] - 1.2, h / 2.0 + 7, 1.8, kAmber);
        } else {
            Dot(cr, gaps[i], h / 2.0 - 4, kGreen);
            Dot(cr, gaps[i], h / 2.0 + 4, kGreen);
        }
    }
}

// ---------------------------------------------------------------------------
// Transport

enum class ButtonState { up, down, on };

void TransportButtonBody(cairo_t* cr, int w, int h, ButtonState state)
{
    // A 2 px translucent line centred at 1.5 forms a soft rim from 0.5 to 2.5. The body is drawn
    // over its inner edge, so this has to come first.
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, 6);
    SetColour(cr, {0, 0, 0, 0.25});
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    RoundedRect(cr, 2.5, 2.5, w - 5, h - 5, 5);
    const bool down = state == ButtonState::down;
    FillAndFrame(cr, 0, h, down ? Colour{0.58, 0.59, 0.61} : Colour{0.98, 0.98, 0.99},
                 down ? Colour{0.76, 0.77, 0.79} : Colour{0.74, 0.75, 0.77}, {0.36, 0.37, 0.39});
    // The lit state shares the raised body with the up state; only the pressed one is darker at
    // the top and has no highlight.
    if (!down) {
        Line(cr, 7, 4, w - 7, 4, 1, {1, 1, 1, 0.9});
    }
}

enum class TransportSymbol { rewind, stop, play, pause, record };

// Builds the path only and leaves filling to TransportButton, which needs the same outline for a
// plain fill and for a fill with an edge. The switch has a case for each symbol and no default, so
// a new symbol needs its own case here.
void TransportSymbolPath(cairo_t* cr, TransportSymbol symbol, double cx, double cy)
{
    switch (symbol) {
    case TransportSymbol::rewind:
        // Two triangles pointing left, the tip of the second touching the base of the first at cx.
        // Together they span 9 px to each side.
        Polygon(cr, {{cx - 9, cy}, {cx, cy - 6}, {cx, cy + 6}});
        Polygon(cr, {{cx, cy}, {cx + 9, cy - 6}, {cx + 9, cy + 6}});
        break;
    case TransportSymbol::stop:
        cairo_rectangle(cr, cx - 6, cy - 6, 12, 12);
        break;
    case TransportSymbol::play:
        // The triangle reaches 5 px left and 8 px right of the centre. Most of its area is at the
        // base, so centring its outline instead would make it look shifted to the left.
        Polygon(cr, {{cx - 5, cy - 7}, {cx + 8, cy}, {cx - 5, cy + 7}});
        break;
    case TransportSymbol::pause:
        cairo_rectangle(cr, cx - 6, cy - 7, 4.5, 14);
        cairo_rectangle(cr, cx + 1.5, cy - 7, 4.5, 14);
        break;
    case TransportSymbol::record:
        Circle(cr, cx, cy, 6.5);
        break;
    }
}

void TransportButton(cairo_t* cr, int w, int h, TransportSymbol symbol, ButtonState state)
{
    TransportButtonBody(cr, w, h, state);
    // A pressed button moves its symbol 1 px right and down, along with the darker body. The lit
    // state does not move it.
    const double shift = state == ButtonState::down ? 1 : 0;
    const double cx = w / 2.0 + shift;
    const double cy = h / 2.0 + shift;
    Colour lit = kGreen;
    if (symbol == TransportSymbol::pause) {
        lit = kAmber;
    } else if (symbol == TransportSymbol::record) {
        lit = kRed;
    }
    if (state == ButtonState::on) {
        // A halo behind the lit symbol.
        cairo_pattern_t* halo = cairo_pattern_create_radial(cx, cy, 2, cx, cy, 14);
        cairo_pattern_add_color_stop_rgba(halo, 0, lit.red, lit.green, lit.blue, 0.45);
        cairo_pattern_add_color_stop_rgba(halo, 1, lit.red, lit.green, lit.blue, 0);
        cairo_set_source(cr, halo);
        cairo_pattern_destroy(halo);
        // The halo fades to nothing 14 px from the centre, and this shape keeps it on the button's
        // face. It is filled before the symbol's path is built, since the fill would clear that
        // path, and so that the symbol lies on top.
        RoundedRect(cr, 3, 3, w - 6, h - 6, 5);
        cairo_fill(cr);
    }
    TransportSymbolPath(cr, symbol, cx, cy);
    if (state == ButtonState::on) {
        SetColour(cr, lit);
        // Keeps the path for an edge in the same hue at half strength, which separates the bright
        // symbol from its halo.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 1);
        SetColour(cr, {lit.red * 0.5, lit.green * 0.5, lit.blue * 0.5});
        cairo_stroke(cr);
    } else {
        // At rest only the record symbol has a colour, a dull red; the others are dark grey.
        SetColour(cr, symbol == TransportSymbol::record ? Colour{0.62, 0.16, 0.12} : kSymbolGrey);
        cairo_fill(cr);
    }
}

void LocateButton(cairo_t* cr, int w, int h, bool on)
{
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    FillAndFrame(cr, 0, h, {0.92, 0.92, 0.93}, {0.66, 0.67, 0.69}, {0.03, 0.03, 0.03});
    // A lamp bar 4 px high with radius 2, so its ends are half circles. In a 24 by 14 button it
    // spans x 5 to 19 and y 5 to 9. Only this bar changes between on and off.
    RoundedRect(cr, 5, h / 2.0 - 2, w - 10, 4, 2);
    SetColour(cr, on ? kAmber : Colour{0.30, 0.30, 0.28});
    cairo_fill(cr);
}

void ClockIcon(cairo_t* cr, int w, int h)
{
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    Circle(cr, cx, cy, 8.5);
    FillAndFrame(cr, 0, h, {0.98, 0.98, 0.99}, {0.70, 0.71, 0.73}, {0.30, 0.31, 0.33});
    Circle(cr, cx, cy, 6.5);
    SetColour(cr, kDisplayTop);
    cairo_fill(cr);
    for (int tick = 0; tick < 12; ++tick) {
        // Steps of 30 degrees, starting at three o'clock and going clockwise. The ticks run from
        // radius 5 to 6, just inside the dark face of radius 6.5.
        const double angle = tick * kPi / 6;
        Line(cr, cx + 5 * std::cos(angle), cy + 5 * std::sin(angle), cx + 6 * std::cos(angle),
             cy + 6 * std::sin(angle), 0.8, WithAlpha(kGreen, 0.6));
    }
    Line(cr, cx, cy, cx, cy - 4.5, 1.2, kGreen);
    Line(cr, cx, cy, cx + 3, cy + 1, 1.2, kGreen);
}

// A small light button holding a red lamp.
void LampButton(cairo_t* cr, double inset, double radius, double lampRadius, int w, int h, bool on)
{
    // A positive inset narrows the button by that much on each side and also takes 1 px off the
    // top and bottom. An inset of 2 in a 25 by 21 image gives a body from (2.5, 1.5) to (22.5,
    // 19.5); with 0 the body fills the image.
    RoundedRect(cr, inset + 0.5, 0.5 + (inset > 0 ? 1 : 0), w - 2 * inset - 1, h - 1 - (inset > 0 ? 2 : 0), radius);
    FillAndFrame(cr, 0, h, {0.96, 0.96, 0.97}, {0.69, 0.70, 0.72}, {0.36, 0.37, 0.39});
    Lamp(cr, w / 2.0, h / 2.0, lampRadius, kRed, on);
}

// ---------------------------------------------------------------------------
// Icons of the routing items (on the dark well)

void StrokeIcon(cairo_t* cr, const Colour& colour = kIconGrey)
{
    // Strokes and uses up the current path. An icon that is both filled and outlined has to fill
    // with cairo_fill_preserve before calling this.
    cairo_set_line_width(cr, 1.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColour(cr, colour);
    cairo_stroke(cr);
}

// The routing icons use fixed coordinates for a 20 by 14 image and ignore the size passed to their
// painters. Changing that size in the catalog crops or pads them; the shapes here have to be
// redrawn to fit.
void ComputerIcon(cairo_t* cr)
{
    RoundedRect(cr, 3.5, 1.5, 13, 8.5, 1);
    SetColour(cr, {0.29, 0.72, 1.0, 0.35});
    cairo_fill_preserve(cr);
    StrokeIcon(cr);
    Polygon(cr, {{8, 10.5}, {12, 10.5}, {13, 12.5}, {7, 12.5}});
    SetColour(cr, kIconGrey);
    cairo_fill(cr);
}

void PortIcon(cairo_t* cr)
{
    // A round five-pin connector.
    Circle(cr, 10, 7, 5.8);
    StrokeIcon(cr);
    for (int pin = 0; pin < 5; ++pin) {
        // Half a turn from left over the top to the right, in steps of 45 degrees. Pin 0 is at
        // (6.6, 7.5), pin 2 at (10, 4.1) and pin 4 at (13.4, 7.5).
        const double angle = kPi + pin * kPi / 4;
        Circle(cr, 10 + 3.4 * std::cos(angle), 7.5 + 3.4 * std::sin(angle), 0.9);
    }
    SetColour(cr, kGreen);
    cairo_fill(cr);
    // The key of the connector, drawn last so that it covers the ring's line at the top.
    cairo_rectangle(cr, 9, 0.8, 2, 1.6);
    SetColour(cr, kIconGrey);
    cairo_fill(cr);
}

void OpticalIcon(cairo_t* cr)
{
    // A square optical socket with its lens lit.
    Polygon(cr, {{5.5, 2.5}, {14.5, 2.5}, {14.5, 9}, {12, 11.5}, {8, 11.5}, {5.5, 9}});
    StrokeIcon(cr);
    Circle(cr, 10, 7, 2.2);
    SetColour(cr, kRed);
    cairo_fill(cr);
}

void TapeIcon(cairo_t* cr)
{
    RoundedRect(cr, 1.5, 2.5, 17, 9, 1.5);
    StrokeIcon(cr);
    for (const double x : {6.5, 13.5}) {
        Circle(cr, x, 7, 2.4);
        StrokeIcon(cr, kGreen);
    }
    Line(cr, 6.5, 9.4, 13.5, 9.4, 1, kIconGrey);
}

void TimeCodeIcon(cairo_t* cr)
{
    Circle(cr, 10, 7, 5.5);
    StrokeIcon(cr);
    Line(cr, 10, 7, 10, 3.2, 1.2, kGreen);
    Line(cr, 10, 7, 12.8, 8.2, 1.2, kGreen);
}

void PedalIcon(cairo_t* cr)
{
    Polygon(cr, {{3.5, 12}, {16.5, 12}, {16.5, 9.5}, {6, 3}, {3.5, 4.5}});
    SetColour(cr, {0.78, 0.82, 0.84, 0.3});
    // The path is kept so that the faint body gets its outline from StrokeIcon.
    cairo_fill_preserve(cr);
    StrokeIcon(cr);
    Line(cr, 3, 12.8, 17, 12.8, 1.2, kGreen);
}

// ---------------------------------------------------------------------------
// Machine icons of the machine-control strip

void MachineBody(cairo_t* cr, int w, int h)
{
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    FillAndFrame(cr, 0, h, {0.30, 0.31, 0.33}, {0.14, 0.15, 0.16}, {0.05, 0.05, 0.05});
    Line(cr, 3, 1.5, w - 3, 1.5, 1, {1, 1, 1, 0.25});
}

// A deck with a wide cassette slot and an optical pair.
void DigitalDeckIcon(cairo_t* cr, int w, int h)
{
    MachineBody(cr, w, h);
    RoundedRect(cr, 6, 6, 34, 7, 1);
    SetColour(cr, {0.02, 0.02, 0.02});
    cairo_fill(cr);
    for (int i = 0; i < 4; ++i) {
        // Keys at x 6, 15, 24 and 33, the last ending at 39, line up under the slot that spans 6
        // to 40. They share one path and one fill.
        cairo_rectangle(cr, 6 + 9 * i, 17, 6, 3);
    }
    SetColour(cr, {0.6, 0.62, 0.64});
    cairo_fill(cr);
    for (const double x : {48.0, 56.0}) {
        cairo_rectangle(cr, x - 2.5, 7, 5, 5);
        SetColour(cr, {0.02, 0.02, 0.02});
        cairo_fill(cr);
        Circle(cr, x, 9.5, 1.1);
        SetColour(cr, kRed);
        cairo_fill(cr);
    }
    // Centred at 52, midway between the two sockets at 48 and 56.
    Lamp(cr, 52, 18.5, 2.6, kGreen, true);
}

// A deck with a small cassette showing its two reels.
void CompactDeckIcon(cairo_t* cr, int w, int h)
{
    MachineBody(cr, w, h);
    RoundedRect(cr, 5, 5, 26, 16, 2);
    SetColour(cr, {0.02, 0.02, 0.02});
    cairo_fill(cr);
    for (const double x : {12.0, 24.0}) {
        Circle(cr, x, 13, 4);
        SetColour(cr, {0.55, 0.57, 0.58});
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        Circle(cr, x, 13, 1.2);
        // The hub is filled in the grey set for the reel's ring, which is still the current
        // source.
        cairo_fill(cr);
    }
    for (int i = 0; i < 3; ++i) {
        // Each rounded rectangle opens its own sub-path, so the three buttons can be filled
        // together after the loop. They start at 36, 44 and 52.
        RoundedRect(cr, 36 + 8 * i, 15, 6, 5, 1);
    }
    SetColour(cr, {0.75, 0.76, 0.78});
    cairo_fill(cr);
    Lamp(cr, 56, 8, 2.6, kAmber, true);
}

// A nine-pin serial connector: a trapezoid shell with five and four pins.
void SerialConnectorIcon(cairo_t* cr, int w, int h)
{
    MachineBody(cr, w, h);
    Polygon(cr, {{14, 5.5}, {50, 5.5}, {46, 20.5}, {18, 20.5}});
    FillAndFrame(cr, 5, 21, {0.82, 0.83, 0.85}, {0.55, 0.56, 0.58}, {0.05, 0.05, 0.05});
    for (int pin = 0; pin < 5; ++pin) {
        Circle(cr, 20 + 6 * pin, 10, 1.5);
    }
    // The four pins start half a pitch further right than the five above: 23 to 41 against 20 to
    // 44. Both rows are centred on x = 32, the middle of the shell and of the 64 px image.
    for (int pin = 0; pin < 4; ++pin) {
        Circle(cr, 23 + 6 * pin, 16, 1.5);
    }
    SetColour(cr, {0.10, 0.10, 0.10});
    cairo_fill(cr);
    for (const double x : {7.0, 57.0}) {
        Circle(cr, x, 13, 2.2);
        SetColour(cr, {0.7, 0.72, 0.74});
        cairo_fill(cr);
    }
}

// ---------------------------------------------------------------------------
// The video monitor: a bezel around a dark screen (the cell list is drawn over
// the screen) on a small stand.

void Monitor(cairo_t* cr, int w, int h)
{
    // The bezel takes the height above this line and the stand the 26 px below: at 272 px high the
    // line is at 246. The stand is drawn first so that the bezel covers its upper edge.
    const double standTop = h - 26;
    Polygon(cr, {{w / 2.0 - 22, standTop}, {w / 2.0 + 22, standTop}, {w / 2.0 + 34, h - 5}, {w / 2.0 - 34, h - 5}});
    SetVerticalGradient(cr, standTop, h, {0.55, 0.56, 0.58}, {0.32, 0.33, 0.35});
    cairo_fill(cr);
    RoundedRect(cr, w / 2.0 - 50, h - 6.5, 100, 6, 3);
    SetColour(cr, {0.25, 0.26, 0.28});
    cairo_fill(cr);
    RoundedRect(cr, 0.5, 0.5, w - 1, standTop, 10);
    FillAndFrame(cr, 0, standTop, {0.42, 0.43, 0.45}, {0.22, 0.23, 0.25}, {0.08, 0.08, 0.09});
    Line(cr, 10, 2, w - 10, 2, 1, {1, 1, 1, 0.3});
    // The screen runs from 14.5 to 232.5 at the catalog height. That leaves a deeper rim below it,
    // which holds the lamp at y = 239.
    DisplayWell(cr, 10.5, 14.5, w - 21, standTop - 28, 12);
    cairo_pattern_t* sheen = cairo_pattern_create_radial(w / 2.0, standTop / 2, 10, w / 2.0, standTop / 2, w * 0.6);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 0.29, 0.72, 1.0, 0.10);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 0.29, 0.72, 1.0, 0);
    cairo_set_source(cr, sheen);
    cairo_pattern_destroy(sheen);
    // The sheen is filled slightly inside the screen, so the well's frame keeps its own colour.
    // The gradient is wider than this shape, and the outline does the cropping.
    RoundedRect(cr, 12, 16, w - 24, standTop - 31, 11);
    cairo_fill(cr);
    Lamp(cr, w - 22, standTop - 7, 2.5, kGreen, true);
}

// ---------------------------------------------------------------------------

using Painter = std::function<void(cairo_t* cr, int w, int h)>;

// The strip painter is taken by value and moved into the returned function, which therefore owns
// it and can be called long after the caller's copy is gone.
Painter SlicePainter(StripPainter strip, int left, int middle, int right, char part)
{
    const int offset = part == 'l' ? 0 : part == 'c' ? left : left + middle;
    // The image width is ignored on purpose: the strip is laid out at left + middle + right, and
    // the catalog's width only decides how much of it is seen. The height does come from the
    // image.
    return [strip = std::move(strip), offset, width = left + middle + right](cairo_t* cr, int, int h) {
        DrawSlice(cr, h, {strip, width, offset});
    };
}

// Adds the three slices "<prefix><suffix>" of a strip to the painters.
void AddThreeSlices(std::map<std::string, Painter>& painters, const StripPainter& strip, int cap, int middle,
                    const char* left, const char* centre, const char* right)
{
    // Both caps have the same width. The three names are used as they are given, and each painter
    // keeps its own copy of the strip.
    painters[left] = SlicePainter(strip, cap, middle, cap, 'l');
    painters[centre] = SlicePainter(strip, cap, middle, cap, 'c');
    painters[right] = SlicePainter(strip, cap, middle, cap, 'r');
}

// Maps each image name to the function that draws it. Keys have to equal the catalog names,
// including upper and lower case. Assigning a name twice keeps only the last painter, which then
// shows up in main as a differing count.
std::map<std::string, Painter> MakePainters()
{
    std::map<std::string, Painter> p;
    // The two panels differ only in the bay: five buttons from x = 10, or two from x = 17.
    p["panel"] = [](cairo_t* cr, int w, int h) { TransportPanel(cr, w, h, 5, 10); };
    p["panel2"] = [](cairo_t* cr, int w, int h) { TransportPanel(cr, w, h, 2, 17); };
    p["tabwndbackground"] = TabBackground;
    for (const bool on : {true, false}) {
        const std::string prefix = on ? "tabupon" : "tabupoff";
        for (const char part : {'l', 'c', 'r'}) {
            // Names are put together from state and part, such as "tabuponl". The loop variables
            // are captured by value, because the painters run after the loops have ended.
            p[prefix + part] = [on, part](cairo_t* cr, int, int h) { TabSlice(cr, h, on, part, false); };
        }
        // Only the ends have a separated form, as in "tabuponlsep". With the three plain parts
        // that makes five images per state.
        for (const char part : {'l', 'r'}) {
            p[prefix + part + "sep"] = [on, part](cairo_t* cr, int, int h) { TabSlice(cr, h, on, part, true); };
        }
    }

    p["routingswell"] = RoutingWell;
    p["computericon"] = [](cairo_t* cr, int, int) { ComputerIcon(cr); };
    p["porticon"] = [](cairo_t* cr, int, int) { PortIcon(cr); };
    p["adaticon"] = [](cairo_t* cr, int, int) { OpticalIcon(cr); };
    p["mmcicon"] = [](cairo_t* cr, int, int) { TapeIcon(cr); };
    p["mtcicon"] = [](cairo_t* cr, int, int) { TimeCodeIcon(cr); };
    p["pedalicon"] = [](cairo_t* cr, int, int) { PedalIcon(cr); };

    // Cap and middle widths, here 5 and 4, repeat the widths in the catalog. If only one of them
    // is changed, the slices show the wrong part of the strip and no longer join.
    AddThreeSlices(p, [](cairo_t* cr, double w, double h) { ButtonStrip(cr, w, h, false); }, 5, 4, "btnupl",
                   "btnupc", "btnupr");
    AddThreeSlices(p, [](cairo_t* cr, double w, double h) { ButtonStrip(cr, w, h, true); }, 5, 4, "btndnl",
                   "btndnc", "btndnr");
    // The lamp takes half the width less 1 as radius. For 14 px that is 6, and with the bezel's
    // extra 0.5 the disc stays inside the image.
    p["StatusOn"] = [](cairo_t* cr, int w, int h) { Lamp(cr, w / 2.0, h / 2.0, w / 2.0 - 1, kGreen, true); };
    p["StatusOff"] = [](cairo_t* cr, int w, int h) { Lamp(cr, w / 2.0, h / 2.0, w / 2.0 - 1, kGreen, false); };
    AddThreeSlices(p, SliderWellStrip, 5, 4, "sliderwelll", "sliderwellc", "sliderwellr");
    p["sliderknob"] = SliderKnob;
    AddThreeSlices(p, MenuStrip, 19, 4, "menuleft", "menucenter", "menuright");
    AddThreeSlices(p, TextWellStrip, 6, 4, "textwelll", "textwellc", "textwellr");
    p["checkon"] = [](cairo_t* cr, int, int) { CheckBox(cr, true); };
    p["checkoff"] = [](cairo_t* cr, int, int) { CheckBox(cr, false); };

    p["counternondrop"] = [](cairo_t* cr, int w, int h) { CounterBackground(cr, w, h, false); };
    p["counterdrop"] = [](cairo_t* cr, int w, int h) { CounterBackground(cr, w, h, true); };
    for (int digit = 0; digit < 10; ++digit) {
        p["counterdig" + std::to_string(digit)] = [digit](cairo_t* cr, int w, int h) {
            CounterDigit(cr, w, h, digit);
        };
    }

    p["clockbtnon"] = ClockIcon;
    p["recordmodeonbtn"] = [](cairo_t* cr, int w, int h) { LampButton(cr, 2, 4, 5.5, w, h, true); };
    p["recordmodeoffbtn"] = [](cairo_t* cr, int w, int h) { LampButton(cr, 2, 4, 5.5, w, h, false); };
    const struct {
        const char* name;
        TransportSymbol symbol;
        // Says whether a lit image is wanted. Rewind and stop get up and down only, while the
        // other three also get an "on" image, 13 images in all.
        bool hasOn;
    } transport[] = {
        {"rewind", TransportSymbol::rewind, false}, {"stop", TransportSymbol::stop, false},
        {"play", TransportSymbol::play, true},      {"pause", TransportSymbol::pause, true},
        {"rec", TransportSymbol::record, true},
    };
    for (const auto& button : transport) {
        // Copied out of the local table so that the painters hold the value itself; the table is
        // gone once this function returns.
        const TransportSymbol symbol = button.symbol;
        const std::string name = button.name;
        p[name] = [symbol](cairo_t* cr, int w, int h) { TransportButton(cr, w, h, symbol, ButtonState::up); };
        p[name + "down"] = [symbol](cairo_t* cr, int w, int h) {
            TransportButton(cr, w, h, symbol, ButtonState::down);
        };
        if (button.hasOn) {
            p[name + "on"] = [symbol](cairo_t* cr, int w, int h) {
                TransportButton(cr, w, h, symbol, ButtonState::on);
            };
        }
    }
    p["transportbtn"] = [](cairo_t* cr, int w, int h) { LocateButton(cr, w, h, false); };
    p["transportbtnon"] = [](cairo_t* cr, int w, int h) { LocateButton(cr, w, h, true); };

    p["statuswell"] = StatusWell;
    p["timebaseoffsetwell"] = TimebaseWell;
    p["tbpluson"] = [](cairo_t* cr, int w, int h) { SignButton(cr, w, h, true); };
    p["tbminuson"] = [](cairo_t* cr, int w, int h) { SignButton(cr, w, h, false); };

    p["mmcbackground"] = MachineStrip;
    p["Adat"] = DigitalDeckIcon;
    p["Tascam"] = CompactDeckIcon;
    p["Sony9Pin"] = SerialConnectorIcon;
    p["recordenableon"] = [](cairo_t* cr, int w, int h) { LampButton(cr, 0, 3, 5, w, h, true); };
    p["recordenableoff"] = [](cairo_t* cr, int w, int h) { LampButton(cr, 0, 3, 5, w, h, false); };

    p["pedal2well"] = PedalListWell;
    p["pedalupicon"] = [](cairo_t* cr, int w, int h) { Marker(cr, w, h, true); };
    p["pedaldnicon"] = [](cairo_t* cr, int w, int h) { Marker(cr, w, h, false); };
    p["videomsgwell"] = VideoListWell;
    p["monitor"] = Monitor;
    return p;
}

bool WriteImage(const std::string& folder, const resources::ImageSpec& spec, const Painter& painter)
{
    // A new ARGB surface starts fully transparent. Whatever a painter leaves untouched, such as
    // the corners of a button or the ground of an icon, therefore stays see-through in the PNG.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, spec.width, spec.height);
    cairo_t* cr = cairo_create(surface);
    // Grey smoothing treats the three colour channels alike, so edges get no colour fringes.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    painter(cr, spec.width, spec.height);
    // Cairo keeps the first error on the context and ignores later drawing calls, so one check
    // after painting covers the surface, the context and each step of the painter. It has to be
    // read before the context is destroyed.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    const std::string path = folder + "/" + spec.name + ".png";
    // Nothing is written if drawing failed, since the second half is then skipped. The folder has
    // to exist already; writing does not create it.
    const bool written = drawn && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written) {
        std::fprintf(stderr, "image generator: cannot write %s\n", path.c_str());
    }
    return written;
}

} // namespace

// Returns 0 when all images were written and the names match, 1 when anything failed, and 2 for a
// wrong call, so that the build can stop.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argc > 0 ? argv[0] : "image-generator");
        return 2;
    }
    const std::string folder = argv[1];
    const std::map<std::string, Painter> painters = MakePainters();
    int failures = 0;
    // A failure is counted and the loop goes on, so one run reports all the problems instead of
    // just the first.
    for (const resources::ImageSpec& spec : resources::kImageCatalog) {
        const auto painter = painters.find(spec.name);
        if (painter == painters.end()) {
            std::fprintf(stderr, "image generator: nothing draws %s\n", spec.name);
            ++failures;
            continue;
        }
        if (!WriteImage(folder, spec, painter->second)) {
            ++failures;
        }
    }
    // The loop finds catalog entries without a painter, but not painters without an entry.
    // Comparing the counts catches those, and also a name that appears twice in the catalog.
    if (painters.size() != resources::kImageCatalog.size()) {
        std::fprintf(stderr, "image generator: %zu painters for %zu images\n", painters.size(),
                     resources::kImageCatalog.size());
        ++failures;
    }
    // Frees the caches cairo keeps for the whole process, so they are not reported as leaks. It
    // may only be called when no cairo object is in use; here WriteImage has already destroyed its
    // context and surface for each image.
    cairo_debug_reset_static_data();
    return failures == 0 ? 0 : 1;
}
