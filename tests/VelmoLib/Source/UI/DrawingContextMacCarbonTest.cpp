/*
 * Checks a drawing context in two ways: against a recorder that lists the platform calls it makes,
 * and against bitmaps whose pixels are read back. A context draws only between being given a
 * platform context and being given null again, so the tests attach, draw, detach and then look at
 * the outcome. Text goes through a fake backend with simple metrics, which lets positions and
 * widths be worked out by hand. Test images are written as PNG files into a folder of their own
 * and loaded by name.
 */
#include "DrawingContextMacCarbon.h"

#include "Bitmap.h"
#include "Gc.h"
#include "Path.h"
#include "PngImageMacCarbon.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using plat::GcOp;

UString U(const char* text) { return UString(text, UString::kUTF8); }

class DrawingContextTest : public ::testing::Test {
protected:
    // Has to come before any image or text is used: it chooses the fake metrics that the expected
    // numbers rest on, and points the resource lookup at the folder the test images are written
    // to. HOME must be set, as the folder is placed below it.
    void SetUp() override
    {
        plat::SelectTextBackend(plat::TextBackend::fake);
        folder_ = fs::path(std::getenv("HOME")) / "dc-resources";
        fs::create_directories(folder_);
        setenv("TEMPOLARIS_RESOURCES", folder_.c_str(), 1);
    }

    // A solid image of the given size in the test's resources.
    Velmo::PngImage* Image(const char* name, int width, int height)
    {
        // The file has to be on disk before the image is asked for by name. The tests use a
        // different name for each image, so none overwrites another's file.
        plat::Bitmap bitmap(width, height);
        bitmap.Context().SetRGBFillColor(1, 0, 0, 1);
        bitmap.Context().FillRect(plat::Rect{0, 0, static_cast<float>(width), static_cast<float>(height)});
        EXPECT_TRUE(bitmap.WritePng((folder_ / (std::string(name) + ".png")).string()));
        return Velmo::PngImage::GetPngImage(name);
    }

    // Copies the matching calls in the order they were made, so an index into the result is the
    // position among calls of that kind.
    std::vector<plat::GcCall> CallsOf(GcOp op) const
    {
        std::vector<plat::GcCall> found;
        for (const plat::GcCall& call : recorder_.Calls()) {
            if (call.op == op)
                found.push_back(call);
        }
        return found;
    }

    fs::path folder_;
    // Declared before the context that writes into it, so it is built first and destroyed last.
    plat::GcRecorder recorder_;
    plat::Gc gc_{recorder_};
};

// The error is thrown as a plain long, and the catch matches that exact type: any other exception
// would escape and fail the test. A status still 0 after the call means that nothing was thrown.
TEST_F(DrawingContextTest, DrawingOutsideADrawThrowsMinus603AndDrawsNothing)
{
    static const char kName[] = "outside";
    Velmo::PngImage* image = Image(kName, 4, 4);
    Velmo::DrawingContext dc;
    Velmo::Path path;
    path.AddCircle(5, 5, 2);
    const Velmo::Rect r{0, 0, 10, 10};
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"FillRect", [&] { dc.FillRect(r, Velmo::kRGBBlack); }},
        {"FrameRect", [&] { dc.FrameRect(r, 1, Velmo::kRGBBlack); }},
        {"DrawImage at a point", [&] { dc.DrawImage(image, Velmo::Point{1, 1}); }},
        {"TileImageHorizontal", [&] { dc.TileImageHorizontal(image, r); }},
        {"DrawString", [&] { dc.DrawString(U("x"), r, Velmo::kTextAlignStart); }},
        {"StrokePath", [&] { dc.StrokePath(path, 1, Velmo::kRGBBlack, Velmo::DrawingContext::kAntiAliasDefault); }},
        {"FillPath", [&] { dc.FillPath(path, Velmo::kRGBBlack); }},
        {"Clip", [&] { dc.Clip(r); }},
        {"SaveGState", [&] { dc.SaveGState(); }},
        {"RestoreGState", [&] { dc.RestoreGState(); }},
        {"an inverted context", [&] { Velmo::DrawingContext::WithInvertedContext inverted(dc, 0, 0); }},
    };
    for (const auto& [name, operation] : operations) {
        long status = 0;
        try {
            operation();
        } catch (long thrown) {
            status = thrown;
        }
        EXPECT_EQ(status, -603) << name;
    }
    // Scaled image drawing is the one call that makes no test: it does nothing.
    EXPECT_NO_THROW(dc.DrawImage(image, r));
    EXPECT_EQ(dc.GetDrawEventContextInfo(), nullptr);
    // Measuring works at any time.
    EXPECT_GT(dc.StringWidth(U("abc")), 0);
}

// With a negative extent, the origin is moved by that extent while the extent keeps its sign. The
// fill at x 10 with width -4 arrives at x 6, still -4 wide; the frame at y 10 with height -4
// arrives at y 6; the image at x 20 with width -8 arrives at x 12. Positive extents pass
// unchanged, as the clip shows.
TEST_F(DrawingContextTest, RectanglesReachThePlatformAfterTheRectangleRule)
{
    static const char kName[] = "scaled";
    Velmo::PngImage* image = Image(kName, 4, 4);
    Velmo::DrawingContext dc;
    dc.SetDrawEventContextInfo(&gc_, 1.0f);
    dc.DrawImage(image, Velmo::Rect{20, 30, -8, 16});
    dc.FillRect(Velmo::Rect{10, 2, -4, 3}, Velmo::RGBAColor{0.25f, 0.5f, 0.75f, 0.5f});
    dc.FrameRect(Velmo::Rect{1, 10, 5, -4}, 2, Velmo::kRGBWhite);
    dc.Clip(Velmo::Rect{0, 0, 8, 9});
    dc.SetDrawEventContextInfo(nullptr, 1.0f);

    const auto fills = CallsOf(GcOp::fillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (plat::Rect{6, 2, -4, 3}));
    const auto fillColours = CallsOf(GcOp::setFillColor);
    ASSERT_EQ(fillColours.size(), 1u);
    EXPECT_EQ(fillColours[0].color, (plat::Color{0.25f, 0.5f, 0.75f, 0.5f}));
    const auto strokes = CallsOf(GcOp::strokeRect);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].rect, (plat::Rect{1, 6, 5, -4}));
    EXPECT_EQ(strokes[0].lineWidth, 2);
    const auto clips = CallsOf(GcOp::clipToRect);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].rect, (plat::Rect{0, 0, 8, 9}));
    const auto images = CallsOf(GcOp::drawImageInRect);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect, (plat::Rect{12, 30, -8, 16}));
    EXPECT_EQ(images[0].image, Velmo::GetCGImage(image));
}

// The baseline is the bottom of the rectangle less half of what the ascent leaves free, rounded
// down, then one point higher. For 12 pt the ascent is 9.6, so in a height of 20 the free half is
// 5.2, and 14.8 becomes 14 and then 13. For 20 pt in a height of 10 the free part is negative,
// which puts the baseline at 12, below the rectangle.
TEST_F(DrawingContextTest, StringBaselineCentresTheAscentOnAWholePointOnePointHigh)
{
    // Fake text metrics: ascent = 0.8 x size.
    struct Case {
        const char* name;
        Velmo::Rect r;
        unsigned long size;
        float baseline;
    };
    const Case cases[] = {
        {"10 pt in 20 high: floor(20 - 6) - 1", {0, 0, 100, 20}, 10, 13},
        {"12 pt in 20 high: floor(20 - 5.2) - 1", {0, 0, 100, 20}, 12, 13},
        {"10 pt in 21 high at y 3: floor(24 - 6.5) - 1", {5, 3, 100, 21}, 10, 16},
        {"20 pt in 10 high: floor(10 + 3) - 1, the text rises above r", {0, 0, 100, 10}, 20, 12},
    };
    for (const Case& c : cases) {
        // The recorder serves all the cases, so the calls of the one before must go.
        recorder_.Clear();
        Velmo::DrawingContext dc;
        dc.SetupFont(Velmo::kFontRegularLocalizable, c.size, Velmo::kRGBBlack);
        dc.SetDrawEventContextInfo(&gc_, 1.0f);
        dc.DrawString(U("Ag"), c.r, Velmo::kTextAlignStart);
        dc.SetDrawEventContextInfo(nullptr, 1.0f);
        const auto moves = CallsOf(GcOp::translate);
        ASSERT_FALSE(moves.empty()) << c.name;
        // The first move goes to the start of the text, so it carries both the left edge and the
        // computed baseline.
        EXPECT_EQ(moves[0].point, (plat::Point{c.r.x, c.baseline})) << c.name;
        EXPECT_EQ(CallsOf(GcOp::drawTextLine).size(), 1u) << c.name;
        // The inverted scope ends: every save has its restore.
        EXPECT_EQ(CallsOf(GcOp::saveState).size(), CallsOf(GcOp::restoreState).size()) << c.name;
    }
}

// Text drawn upside down about the same baseline would cover y 11 to 21 and break the limits at
// both ends. The limits leave about a point of play for the rows at the edges.
TEST_F(DrawingContextTest, StringsAreDrawnUprightOnTheirBaseline)
{
    // Fake text draws each unit as a box from the ascent down to the descent:
    // 10 pt on baseline 13 covers y 5 to 15.
    plat::Bitmap bitmap(100, 20);
    Velmo::DrawingContext dc;
    dc.SetupFont(Velmo::kFontRegularLocalizable, 10, Velmo::kRGBBlack);
    dc.SetDrawEventContextInfo(&bitmap.Context(), 1.0f);
    dc.DrawString(U("MM"), Velmo::Rect{0, 0, 100, 20}, Velmo::kTextAlignCenter);
    dc.SetDrawEventContextInfo(nullptr, 1.0f);
    int top = -1;
    int bottom = -1;
    int left = -1;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (bitmap.PixelAt(x, y).alpha == 0)
                continue;
            // Rows are scanned downwards, so the first painted one is the top and the last one
            // seen is the bottom. The left edge needs a comparison, because a later row may begin
            // further left.
            if (top < 0)
                top = y;
            bottom = y;
            if (left < 0 || x < left)
                left = x;
        }
    }
    EXPECT_GE(top, 4);
    EXPECT_LE(top, 6);
    EXPECT_GE(bottom, 12);
    EXPECT_LE(bottom, 15);
    // Centred: two units of 5 points in 100.
    EXPECT_EQ(left, 45);
}

// The recorder must stay entirely empty: not even a saved state, a move or a clip may reach the
// platform for text that cannot show.
TEST_F(DrawingContextTest, EmptyStringsAndRectanglesWithoutExtentDrawNothing)
{
    Velmo::DrawingContext dc;
    dc.SetDrawEventContextInfo(&gc_, 1.0f);
    EXPECT_NO_THROW(dc.DrawString(UString(), Velmo::Rect{0, 0, 100, 20}, Velmo::kTextAlignCenter));
    EXPECT_NO_THROW(dc.DrawString(U("x"), Velmo::Rect{0, 0, 0, 20}, Velmo::kTextAlignCenter));
    EXPECT_NO_THROW(dc.DrawString(U("x"), Velmo::Rect{0, 0, 100, -3}, Velmo::kTextAlignCenter));
    dc.SetDrawEventContextInfo(nullptr, 1.0f);
    EXPECT_TRUE(recorder_.Calls().empty());
}

// A copy that starts exactly on the right edge is still drawn. The area runs from 10 to 110, so
// 25-wide copies start at 10, 35, 60, 85 and 110, the last one wholly outside the clip; for
// 30-wide copies the next start would be 130, so there are four.
TEST_F(DrawingContextTest, TilingDrawsCopiesFromTheLeftEdgeWhileTheyStartInside)
{
    static const char kThirty[] = "tile30";
    static const char kTwentyFive[] = "tile25";
    struct Case {
        const char* name;
        Velmo::PngImage* image;
        std::vector<float> xs;
    };
    const Case cases[] = {
        {"30 wide over 100: the fourth copy is cut by the clip", Image(kThirty, 30, 5), {10, 40, 70, 100}},
        {"25 wide over 100: a fifth copy starts on the right edge", Image(kTwentyFive, 25, 5),
         {10, 35, 60, 85, 110}},
    };
    for (const Case& c : cases) {
        recorder_.Clear();
        Velmo::DrawingContext dc;
        dc.SetDrawEventContextInfo(&gc_, 1.0f);
        dc.TileImageHorizontal(c.image, Velmo::Rect{10, 4, 100, 5});
        dc.SetDrawEventContextInfo(nullptr, 1.0f);
        const auto draws = CallsOf(GcOp::drawImageAtPoint);
        ASSERT_EQ(draws.size(), c.xs.size()) << c.name;
        for (size_t i = 0; i < draws.size(); ++i)
            EXPECT_EQ(draws[i].point, (plat::Point{c.xs[i], 4})) << c.name << " copy " << i;
        // One clip to the whole area covers the run of copies; it is not set again for each of
        // them.
        const auto clips = CallsOf(GcOp::clipToRect);
        ASSERT_EQ(clips.size(), 1u) << c.name;
        EXPECT_EQ(clips[0].rect, (plat::Rect{10, 4, 100, 5})) << c.name;
    }
}

// An image without width, as no PNG can be: tiling it must still end.
class WidthlessImage : public Velmo::PngImage {
public:
    Velmo::Rect GetFrameRect() const override { return Velmo::Rect{0, 0, 0, 5}; }
    float GetWidth() const override { return 0; }
    float GetHeight() const override { return 5; }
};

TEST_F(DrawingContextTest, TilingAnImageWithoutWidthEndsAndDrawsNothing)
{
    // Each copy starts one image width after the last, so with a width of 0 the position would
    // never reach the right edge. A null image is also accepted and draws nothing.
    WidthlessImage image;
    Velmo::DrawingContext dc;
    dc.SetDrawEventContextInfo(&gc_, 1.0f);
    dc.TileImageHorizontal(&image, Velmo::Rect{0, 0, 100, 5});
    dc.TileImageHorizontal(nullptr, Velmo::Rect{0, 0, 100, 5});
    dc.SetDrawEventContextInfo(nullptr, 1.0f);
    EXPECT_TRUE(CallsOf(GcOp::drawImageAtPoint).empty());
}

// The copies start at 0, 30, 60 and 90, and the last would reach x 120, the full width of the
// bitmap. Pixel 99 is painted and pixel 100 is clear, so the cut falls exactly on the edge of the
// area.
TEST_F(DrawingContextTest, TilingIsClippedAtTheRightEdgeInPixels)
{
    static const char kName[] = "tilepixels";
    Velmo::PngImage* image = Image(kName, 30, 5);
    plat::Bitmap bitmap(120, 10);
    Velmo::DrawingContext dc;
    dc.SetDrawEventContextInfo(&bitmap.Context(), 1.0f);
    dc.TileImageHorizontal(image, Velmo::Rect{0, 0, 100, 5});
    // Lies below the tiled strip, so it would not show if the clip of the tiling were still in
    // force.
    dc.FillRect(Velmo::Rect{0, 6, 10, 2}, Velmo::RGBAColor{0, 0, 1, 1});
    dc.SetDrawEventContextInfo(nullptr, 1.0f);
    EXPECT_EQ(bitmap.PixelAt(99, 2), (plat::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(bitmap.PixelAt(100, 2).alpha, 0);
    // The clip ended with the tiling.
    EXPECT_EQ(bitmap.PixelAt(5, 7), (plat::Pixel{0, 0, 255, 255}));
}

// The circle and the line share one bitmap but lie far apart, so each pixel read belongs to one of
// them alone. Antialiasing is off for the line, which makes its edge rows either fully painted or
// clear.
TEST_F(DrawingContextTest, PathsAreFilledByWindingAndStrokedInTheirColours)
{
    plat::Bitmap bitmap(30, 30);
    Velmo::DrawingContext dc;
    Velmo::Path circle;
    circle.AddCircle(10, 10, 4);
    Velmo::Path line;
    line.CreateSubpath(0, 25);
    line.AddLine(30, 25);
    dc.SetDrawEventContextInfo(&bitmap.Context(), 1.0f);
    dc.FillPath(circle, Velmo::RGBAColor{0, 1, 0, 1});
    dc.StrokePath(line, 2, Velmo::RGBAColor{0, 0, 1, 1}, Velmo::DrawingContext::kAntiAliasOff);
    dc.SetDrawEventContextInfo(nullptr, 1.0f);
    EXPECT_EQ(bitmap.PixelAt(10, 10), (plat::Pixel{0, 255, 0, 255}));
    EXPECT_EQ(bitmap.PixelAt(15, 10).alpha, 0);
    // A 2-wide stroke on y 25 covers rows 24 and 25 exactly.
    EXPECT_EQ(bitmap.PixelAt(12, 24), (plat::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(bitmap.PixelAt(12, 25), (plat::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(bitmap.PixelAt(12, 23).alpha, 0);
    EXPECT_EQ(bitmap.PixelAt(12, 26).alpha, 0);
}

// The font belongs to the saved state along with the platform's own. Width grows in step with
// size, so going from 10 to 20 points doubles it, and the restore must bring back both the first
// width and the first colour.
TEST_F(DrawingContextTest, RestoringTheStateBringsBackFontSizeAndColour)
{
    Velmo::DrawingContext dc;
    dc.SetupFont(Velmo::kFontRegularLocalizable, 10, Velmo::RGBAColor{0, 1, 0, 1});
    const float narrow = dc.StringWidth(U("abcd"));
    dc.SetDrawEventContextInfo(&gc_, 1.0f);
    dc.SaveGState();
    dc.SetupFont(Velmo::kFontRegularLocalizable, 20, Velmo::RGBAColor{1, 0, 0, 1});
    EXPECT_EQ(dc.StringWidth(U("abcd")), 2 * narrow);
    dc.RestoreGState();
    EXPECT_EQ(dc.StringWidth(U("abcd")), narrow);
    // Drawn after the restore: the recorded colour must be the green set before the save, not the
    // red set inside it.
    dc.DrawString(U("abcd"), Velmo::Rect{0, 0, 50, 20}, Velmo::kTextAlignStart);
    dc.SetDrawEventContextInfo(nullptr, 1.0f);
    const auto lines = CallsOf(GcOp::drawTextLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].color, (plat::Color{0, 1, 0, 1}));
}

// No font is set up here. A width of 20 for four units means 5 each, and so a default size of 10.
TEST_F(DrawingContextTest, ANewContextMeasuresTenPointText)
{
    Velmo::DrawingContext dc;
    // Fake metrics: each unit advances half the size.
    EXPECT_EQ(dc.StringWidth(U("abcd")), 20);
}

} // namespace
