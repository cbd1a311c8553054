/*
 * Checks paths at two levels: PathOperations shows which operations a path has recorded, and
 * filling or stroking it on a small plat::Bitmap shows which pixels they cover. The drawing tests
 * build a path in a PathHolder, which releases it at the end of the scope, then probe single
 * pixels with IsPainted. Angles are in radians, and clockwise stands for a falling angle.
 */
#include "Bitmap.h"
#include "CGPath.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <numbers>

namespace {

using plat::PathOp;
using plat::PathOpKind;

constexpr float kPi = std::numbers::pi_v<float>;

struct PathDeleter {
    void operator()(CGMutablePathRef path) const { CGPathRelease(path); }
};
using PathHolder = std::unique_ptr<CGPath, PathDeleter>;

bool IsPainted(plat::Bitmap& bitmap, int x, int y)
{
    // The threshold sits below 255 so that a pixel cut slightly by an antialiased edge still
    // counts, while one that is half covered does not.
    return bitmap.PixelAt(x, y).alpha > 200;
}

TEST(CGPath, RecordsOperationsInOrderWithTheirArguments)
{
    PathHolder path(CGPathCreateMutable());
    CGPathMoveToPoint(path.get(), 1, 2);
    CGPathAddLineToPoint(path.get(), 3.5f, 4);
    CGPathAddArc(path.get(), 10, 10, 4, 0, 2 * kPi, true);
    const std::vector<PathOp> expected = {
        {PathOpKind::moveTo, {1, 2}},
        {PathOpKind::lineTo, {3.5f, 4}},
        {PathOpKind::arc, {10, 10}, 4, 0, 2 * kPi, true},
    };
    EXPECT_EQ(plat::PathOperations(path.get()), expected);
}

// The bad operations are dropped as they are added, so the path stays empty instead of holding
// values that would upset later drawing.
TEST(CGPath, DropsOperationsWithUnusableArguments)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    PathHolder path(CGPathCreateMutable());
    CGPathMoveToPoint(path.get(), nan, 0);
    CGPathAddLineToPoint(path.get(), 0, infinity);
    CGPathAddArc(path.get(), 0, 0, -1, 0, 1, false);   // negative radius
    CGPathAddArc(path.get(), 0, 0, 1, 0, infinity, false);
    CGPathAddArc(path.get(), 0, 0, 1, nan, 1, true);
    EXPECT_TRUE(plat::PathOperations(path.get()).empty());

    // A null path takes nothing and reads as empty.
    CGPathMoveToPoint(nullptr, 1, 1);
    CGPathAddArc(nullptr, 1, 1, 1, 0, 1, false);
    EXPECT_TRUE(plat::PathOperations(nullptr).empty());
    CGPathRelease(nullptr);
}

// Angles 0 and 2π name the same point, so reducing the end angle modulo 2π could leave an empty
// arc in one of the directions.
TEST(CGPath, FullCircleIsDrawnWholeInBothDirections)
{
    for (const bool clockwise : {true, false}) {
        plat::Bitmap bitmap(24, 24);
        PathHolder path(CGPathCreateMutable());
        CGPathAddArc(path.get(), 10, 10, 4, 0, 2 * kPi, clockwise);
        bitmap.Context().FillPath(path.get());
        EXPECT_TRUE(IsPainted(bitmap, 10, 10)) << clockwise;
        // The centre of this pixel is about 3.5 from (10, 10), inside radius 4; the two probes at
        // 15 lie past the rim at 14.
        EXPECT_TRUE(IsPainted(bitmap, 7, 12)) << clockwise;
        EXPECT_FALSE(IsPainted(bitmap, 15, 10)) << clockwise;
        EXPECT_FALSE(IsPainted(bitmap, 10, 15)) << clockwise;
    }
}

TEST(CGPath, ArcAfterCurrentPointIsJoinedByALine)
{
    // From (0, 0) the circle at (20, 10) radius 4 starts at (24, 10): the
    // joining line passes (12, 5).
    plat::Bitmap bitmap(32, 24);
    PathHolder path(CGPathCreateMutable());
    CGPathMoveToPoint(path.get(), 0, 0);
    CGPathAddArc(path.get(), 20, 10, 4, 0, 2 * kPi, true);
    bitmap.Context().StrokePath(path.get(), 2);
    EXPECT_TRUE(IsPainted(bitmap, 12, 5));
    EXPECT_TRUE(IsPainted(bitmap, 16, 10)); // left side of the circle
    // The joining line crosses this column near y 8.5, clear of the probe.
    EXPECT_FALSE(IsPainted(bitmap, 20, 10)); // stroked, not filled
}

TEST(CGPath, ArcDirectionDecidesWhichSideOfTheCircleIsSwept)
{
    // Pie slices from the centre (12, 12), radius 10, from angle 0 to π/2. The
    // angle grows towards +y, which is down on our views: counter-clockwise
    // (growing angle) sweeps the lower right quarter, clockwise the other three.
    struct Case {
        const char* name;
        bool clockwise;
        bool lowerRight;
        bool upperLeft;
    };
    const Case cases[] = {
        {"angle grows", false, true, false},
        {"angle falls", true, false, true},
    };
    for (const Case& c : cases) {
        plat::Bitmap bitmap(24, 24);
        PathHolder path(CGPathCreateMutable());
        // The centre comes first so that the fill is a slice. Without it the growing arc would
        // enclose just the sliver beyond the chord from (22, 12) to (12, 22), and (16, 16) would
        // stay clear.
        CGPathMoveToPoint(path.get(), 12, 12);
        CGPathAddArc(path.get(), 12, 12, 10, 0, kPi / 2, c.clockwise);
        bitmap.Context().FillPath(path.get());
        EXPECT_EQ(IsPainted(bitmap, 16, 16), c.lowerRight) << c.name;
        EXPECT_EQ(IsPainted(bitmap, 8, 8), c.upperLeft) << c.name;
    }
}

// Under the non-zero rule two circles of the same direction add up to a winding of 2 in the
// centre, which is filled; opposite ones cancel to 0, which is a hole.
TEST(CGPath, NonZeroWindingFillsOrHollowsNestedCirclesByDirection)
{
    struct Case {
        const char* name;
        bool innerClockwise;
        bool centrePainted;
    };
    const Case cases[] = {
        {"same direction", true, true},
        {"opposite direction", false, false},
    };
    for (const Case& c : cases) {
        plat::Bitmap bitmap(24, 24);
        PathHolder path(CGPathCreateMutable());
        CGPathAddArc(path.get(), 12, 12, 10, 0, 2 * kPi, true);
        // Starts a new subpath at the inner circle's own starting point, (12 + 4, 12), so no line
        // joins the two circles.
        CGPathMoveToPoint(path.get(), 16, 12);
        CGPathAddArc(path.get(), 12, 12, 4, 0, 2 * kPi, c.innerClockwise);
        bitmap.Context().FillPath(path.get());
        EXPECT_EQ(IsPainted(bitmap, 12, 12), c.centrePainted) << c.name;
        EXPECT_TRUE(IsPainted(bitmap, 12, 4)) << c.name; // in the ring
    }
}

// Near 1e30 a float cannot register a step of 2π, so a loop that subtracts full turns would make
// no progress.
TEST(CGPath, HugeAnglesStillDrawOneCircle)
{
    plat::Bitmap bitmap(24, 24);
    PathHolder path(CGPathCreateMutable());
    CGPathAddArc(path.get(), 12, 12, 6, -1e30f, 1e30f, false);
    bitmap.Context().FillPath(path.get());
    EXPECT_TRUE(IsPainted(bitmap, 12, 12));
    EXPECT_FALSE(IsPainted(bitmap, 20, 12));
}

} // namespace
