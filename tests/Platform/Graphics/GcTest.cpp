/*
 * Checks the drawing context along its two routes. Attached to a GcRecorder, a Gc turns each call
 * into a GcCall that holds the arguments as given; taken from a plat::Bitmap, it draws, and the
 * tests read pixels back with PixelAt. The pixel tests cover fills, strokes, clips, saved state,
 * transforms and images, with bad arguments that must draw nothing and leave the context usable.
 * GcImageTest supplies a decoded two-colour image to the image tests.
 */
#include "Bitmap.h"
#include "Gc.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

namespace {

namespace fs = std::filesystem;
using plat::GcCall;
using plat::GcOp;
using plat::Pixel;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};

TEST(Gc, RecorderKeepsEveryCallWithItsExactArguments)
{
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    EXPECT_EQ(gc.Recorder(), &recorder);
    // A made-up address, which works because recording an image call needs the reference and not
    // the picture behind it.
    const auto image = reinterpret_cast<CGImageRef>(0x1234);
    CGMutablePathRef path = CGPathCreateMutable();
    CGPathMoveToPoint(path, 1, 2);
    CGPathAddLineToPoint(path, 3, 4);

    gc.SetRGBFillColor(0.2f, 1, 1, 0.35f);
    gc.FillRect({5, 0, 60, 24});
    gc.SetRGBStrokeColor(0, 1, 0, 1);
    // The negative width must come back as -3: the recorder keeps rectangles as given and does not
    // normalise them.
    gc.StrokeRectWithWidth({1, 2, -3, 4}, 2);
    gc.ClipToRect({0, 0, 0, 0});
    gc.SaveGState();
    gc.TranslateCTM(3, -4);
    gc.ScaleCTM(1, -1);
    gc.DrawImage(image, plat::Point{0.5f, 2});
    gc.DrawImage(image, plat::Rect{19, 0, 62, 19});
    gc.StrokePath(path, 1.5f);
    gc.FillPath(path);
    gc.RestoreGState();
    gc.RestoreGState(); // unmatched, still recorded
    // The path is gone before the calls are read, so each path call has to carry its own copy of
    // the operations.
    CGPathRelease(path);

    const std::vector<plat::PathOp> ops = {{plat::PathOpKind::moveTo, {1, 2}},
                                           {plat::PathOpKind::lineTo, {3, 4}}};
    // One value for each field of a GcCall. Fields that a call does not use must hold their
    // defaults, so stale values from the call before would show up.
    struct Expected {
        GcOp op;
        plat::Rect rect;
        plat::Point point;
        float lineWidth;
        plat::Color color;
        CGImageRef image;
        std::vector<plat::PathOp> path;
    };
    // Fills and strokes are expected with this default colour: a recorded call does not repeat the
    // current colour, which has to be followed from the colour calls before it.
    const plat::Color none{};
    const std::vector<Expected> expected = {
        {GcOp::setFillColor, {}, {}, 0, {0.2f, 1, 1, 0.35f}, nullptr, {}},
        {GcOp::fillRect, {5, 0, 60, 24}, {}, 0, none, nullptr, {}},
        {GcOp::setStrokeColor, {}, {}, 0, {0, 1, 0, 1}, nullptr, {}},
        {GcOp::strokeRect, {1, 2, -3, 4}, {}, 2, none, nullptr, {}},
        {GcOp::clipToRect, {0, 0, 0, 0}, {}, 0, none, nullptr, {}},
        {GcOp::saveState, {}, {}, 0, none, nullptr, {}},
        {GcOp::translate, {}, {3, -4}, 0, none, nullptr, {}},
        {GcOp::scale, {}, {1, -1}, 0, none, nullptr, {}},
        {GcOp::drawImageAtPoint, {}, {0.5f, 2}, 0, none, image, {}},
        {GcOp::drawImageInRect, {19, 0, 62, 19}, {}, 0, none, image, {}},
        {GcOp::strokePath, {}, {}, 1.5f, none, nullptr, ops},
        {GcOp::fillPath, {}, {}, 0, none, nullptr, ops},
        {GcOp::restoreState, {}, {}, 0, none, nullptr, {}},
        {GcOp::restoreState, {}, {}, 0, none, nullptr, {}},
    };
    const std::vector<GcCall>& calls = recorder.Calls();
    // Fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].op, expected[i].op);
        EXPECT_EQ(calls[i].rect, expected[i].rect);
        EXPECT_EQ(calls[i].point, expected[i].point);
        EXPECT_EQ(calls[i].lineWidth, expected[i].lineWidth);
        EXPECT_EQ(calls[i].color, expected[i].color);
        EXPECT_EQ(calls[i].image, expected[i].image);
        EXPECT_EQ(calls[i].path, expected[i].path);
    }
    recorder.Clear();
    EXPECT_TRUE(recorder.Calls().empty());
}

// Rectangles cover half-open ranges: (2, 3, 4, 5) paints columns 2 to 5 and rows 3 to 7, so (5, 7)
// is its last pixel and (6, 7) is already outside.
TEST(Gc, FillsCoverExactlyTheirRectangle)
{
    struct Case {
        const char* name;
        plat::Rect rect;
        int insideX, insideY;   // a pixel that must be red, or -1
        int outsideX, outsideY; // a pixel that must stay clear
    };
    // Negative sizes mean nothing to draw, not a rectangle measured backwards: (6, 2, -4, 5)
    // turned round would cover columns 2 to 5 and paint the probe at (3, 3).
    const Case cases[] = {
        {"whole pixels", {2, 3, 4, 5}, 5, 7, 6, 7},
        {"top left pixel", {0, 0, 1, 1}, 0, 0, 1, 0},
        {"zero width", {2, 2, 0, 5}, -1, -1, 2, 3},
        {"negative width", {6, 2, -4, 5}, -1, -1, 3, 3},
        {"negative height", {2, 6, 4, -4}, -1, -1, 3, 3},
        {"left edge not finite", {std::numeric_limits<float>::quiet_NaN(), 2, 4, 5}, -1, -1, 0, 3},
        {"infinite width", {2, 2, std::numeric_limits<float>::infinity(), 5}, -1, -1, 3, 3},
    };
    for (const Case& c : cases) {
        plat::Bitmap bitmap(10, 10);
        bitmap.Context().SetRGBFillColor(1, 0, 0, 1);
        bitmap.Context().FillRect(c.rect);
        if (c.insideX >= 0) {
            EXPECT_EQ(bitmap.PixelAt(c.insideX, c.insideY), kRed) << c.name;
        }
        EXPECT_EQ(bitmap.PixelAt(c.outsideX, c.outsideY), kClear) << c.name;
    }
}

// Colours are blended over what is there. If the fill replaced pixels instead, zero alpha would
// erase the blue.
TEST(Gc, TransparentFillLeavesPixelsAlone)
{
    plat::Bitmap bitmap(4, 4);
    plat::Gc& gc = bitmap.Context();
    gc.SetRGBFillColor(0, 0, 1, 1);
    gc.FillRect({0, 0, 4, 4});
    gc.SetRGBFillColor(1, 1, 1, 0);
    gc.FillRect({0, 0, 4, 4});
    EXPECT_EQ(bitmap.PixelAt(2, 2), kBlue);
}

TEST(Gc, StrokeIsCentredOnTheOutline)
{
    // A 2-wide stroke of (2, 2, 6, 6) covers one pixel each side of every edge.
    plat::Bitmap bitmap(10, 10);
    plat::Gc& gc = bitmap.Context();
    gc.SetRGBStrokeColor(1, 0, 0, 1);
    gc.StrokeRectWithWidth({2, 2, 6, 6}, 2);
    // The left edge at x 2 gives a band from 1 to 3, so columns 1 and 2 are red while 0 and 3 stay
    // clear.
    EXPECT_EQ(bitmap.PixelAt(1, 4), kRed);
    EXPECT_EQ(bitmap.PixelAt(2, 4), kRed);
    EXPECT_EQ(bitmap.PixelAt(0, 4), kClear);
    EXPECT_EQ(bitmap.PixelAt(3, 4), kClear);
    EXPECT_EQ(bitmap.PixelAt(5, 5), kClear);

    // Widths that cannot be stroked draw nothing.
    for (const float width : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // A fresh bitmap for each width, so that a stray stroke is reported against the width that
        // caused it.
        plat::Bitmap empty(10, 10);
        empty.Context().StrokeRectWithWidth({2, 2, 6, 6}, width);
        EXPECT_EQ(empty.PixelAt(2, 4), kClear) << width;
    }
}

TEST(Gc, ClipAndSavedStateNestAsExpected)
{
    plat::Bitmap bitmap(10, 10);
    plat::Gc& gc = bitmap.Context();
    gc.SetRGBFillColor(1, 0, 0, 1);
    gc.SaveGState();
    // The clip belongs to the state saved just above, so the restore lifts it. Until then the
    // ten-wide fill below is cut at column 5.
    gc.ClipToRect({0, 0, 5, 10});
    gc.SetRGBFillColor(0, 0, 1, 1);
    gc.FillRect({0, 0, 10, 5});
    gc.RestoreGState();
    EXPECT_EQ(bitmap.PixelAt(4, 2), kBlue);
    EXPECT_EQ(bitmap.PixelAt(5, 2), kClear);

    // The restore brought back the whole area and the red fill colour.
    gc.FillRect({0, 5, 10, 5});
    // One pixel tells both things: it lies right of the old clip, and it is red rather than blue.
    EXPECT_EQ(bitmap.PixelAt(9, 9), kRed);

    // An empty clip leaves nothing drawable until its state is restored.
    gc.SaveGState();
    // The fill that follows asks for the whole bitmap in blue, yet the clear pixel and the red one
    // must both survive it.
    gc.ClipToRect({3, 3, -2, 2});
    gc.SetRGBFillColor(0, 0, 1, 1);
    gc.FillRect({0, 0, 10, 10});
    EXPECT_EQ(bitmap.PixelAt(9, 2), kClear);
    EXPECT_EQ(bitmap.PixelAt(9, 9), kRed);
    gc.RestoreGState();
}

TEST(Gc, MisuseNeverBreaksTheContext)
{
    plat::Bitmap bitmap(10, 10);
    plat::Gc& gc = bitmap.Context();
    gc.RestoreGState();
    // A zero scale gives a matrix without an inverse. Cairo would put its context into an error
    // state that does not go away, and later drawing would be lost, so such values have to be
    // turned away before they reach it.
    gc.ScaleCTM(0, 1);
    gc.ScaleCTM(std::numeric_limits<float>::infinity(), 1);
    gc.TranslateCTM(std::numeric_limits<float>::quiet_NaN(), 0);
    gc.DrawImage(nullptr, plat::Point{0, 0});
    gc.DrawImage(nullptr, plat::Rect{0, 0, 5, 5});
    gc.StrokePath(nullptr, 1);
    gc.FillPath(nullptr);

    gc.SetRGBFillColor(1, 0, 0, 1);
    gc.FillRect({0, 0, 2, 2});
    // Red at this spot shows that the context still draws and that none of the refused transforms
    // moved or scaled it.
    EXPECT_EQ(bitmap.PixelAt(1, 1), kRed);

    // A bitmap beyond Cairo's size limit takes drawing and reads as clear.
    plat::Bitmap huge(1 << 16, 1);
    huge.Context().FillRect({0, 0, 4, 1});
    EXPECT_EQ(huge.PixelAt(1, 0), kClear);
}

TEST(Gc, TransformsMoveAndFlipLaterDrawing)
{
    plat::Bitmap bitmap(10, 10);
    plat::Gc& gc = bitmap.Context();
    gc.SetRGBFillColor(1, 0, 0, 1);
    gc.SaveGState();
    // The order matters: translating first maps (x, y) to (x + 2, 8 - y), so y 0 to 2 lands on 8
    // down to 6. Scaling first would flip the offset too and put the drawing above the bitmap.
    gc.TranslateCTM(2, 8);
    gc.ScaleCTM(1, -1);
    gc.FillRect({0, 0, 1, 2}); // y up from row 8: rows 6 and 7
    gc.RestoreGState();
    EXPECT_EQ(bitmap.PixelAt(2, 6), kRed);
    EXPECT_EQ(bitmap.PixelAt(2, 7), kRed);
    EXPECT_EQ(bitmap.PixelAt(2, 8), kClear);
    EXPECT_EQ(bitmap.PixelAt(2, 5), kClear);
}

// Makes the image the way a caller gets one, by writing a PNG and decoding it. The fixture owns
// the reference from SetUp until TearDown, so the tests must not release it.
class GcImageTest : public ::testing::Test {
protected:
    // A 2 x 2 image: red on the left column, blue on the right.
    void SetUp() override
    {
        path_ = testing_helpers::MakeTemporaryFolder("gc-image-") + "/image.png";
        plat::Bitmap source(2, 2);
        source.Context().SetRGBFillColor(1, 0, 0, 1);
        source.Context().FillRect({0, 0, 1, 2});
        source.Context().SetRGBFillColor(0, 0, 1, 1);
        source.Context().FillRect({1, 0, 1, 2});
        ASSERT_TRUE(source.WritePng(path_));
        image_ = CGImageCreateWithPNGFile(path_.c_str());
        ASSERT_NE(image_, nullptr);
    }
    void TearDown() override
    {
        CGImageRelease(image_);
        fs::remove_all(fs::path(path_).parent_path());
    }

    std::string path_;
    CGImageRef image_ = nullptr;
};

// Drawn at (3, 1) without scaling, the two by two image covers columns 3 and 4 and rows 1 and 2;
// the clear probes lie left, right and below.
TEST_F(GcImageTest, ImageAtAPointKeepsItsNaturalSize)
{
    plat::Bitmap bitmap(6, 6);
    bitmap.Context().DrawImage(image_, plat::Point{3, 1});
    EXPECT_EQ(bitmap.PixelAt(3, 1), kRed);
    EXPECT_EQ(bitmap.PixelAt(4, 2), kBlue);
    EXPECT_EQ(bitmap.PixelAt(2, 1), kClear);
    EXPECT_EQ(bitmap.PixelAt(5, 1), kClear);
    EXPECT_EQ(bitmap.PixelAt(3, 3), kClear);
}

// The target covers columns 1 to 8 and rows 1 to 4. Plain bilinear sampling would mix the rim with
// the transparent area outside the image and fade it, which the exact colours at the corners rule
// out.
TEST_F(GcImageTest, ImageIntoARectIsScaledWithSolidEdges)
{
    plat::Bitmap bitmap(12, 6);
    bitmap.Context().DrawImage(image_, plat::Rect{1, 1, 8, 4});
    // The outer columns keep the pure edge colours, full alpha, to the rim.
    EXPECT_EQ(bitmap.PixelAt(1, 1), kRed);
    EXPECT_EQ(bitmap.PixelAt(1, 4), kRed);
    EXPECT_EQ(bitmap.PixelAt(8, 1), kBlue);
    EXPECT_EQ(bitmap.PixelAt(8, 4), kBlue);
    EXPECT_EQ(bitmap.PixelAt(0, 2), kClear);
    EXPECT_EQ(bitmap.PixelAt(9, 2), kClear);
    EXPECT_EQ(bitmap.PixelAt(4, 5), kClear);
    // Bilinear filtering blends the two colours across the middle.
    const Pixel middle = bitmap.PixelAt(5, 2);
    // The pixel centre 5.5 maps to (5.5 - 1) / 4 = 1.125 in the image, between the column centres
    // 0.5 and 1.5: roughly three eighths red and five eighths blue. The limit of 40 leaves room
    // for differences in filtering.
    EXPECT_GT(middle.red, 40);
    EXPECT_GT(middle.blue, 40);
    EXPECT_EQ(middle.alpha, 255);
}

// Row 2 is checked across its whole width because the second rectangle, turned round, would cover
// columns 1 to 4.
TEST_F(GcImageTest, EmptyTargetRectDrawsNothing)
{
    for (const plat::Rect rect : {plat::Rect{1, 1, 0, 4}, plat::Rect{5, 1, -4, 4}}) {
        plat::Bitmap bitmap(6, 6);
        bitmap.Context().DrawImage(image_, rect);
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap.PixelAt(x, 2), kClear) << x;
    }
}

} // namespace
