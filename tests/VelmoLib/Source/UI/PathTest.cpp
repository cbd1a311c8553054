/*
 * Builds paths through Velmo::Path and reads back the operations recorded in the platform path
 * beneath it, comparing their kinds, points and arc parameters. Each test asserts the number of
 * operations before indexing, because reading past the end of the list would be undefined.
 */
#include "Path.h"

#include "CGPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using plat::PathOpKind;

TEST(Path, RecordsSubpathsLinesAndCirclesInOrder)
{
    Velmo::Path path;
    path.CreateSubpath(Velmo::Point{1, 2});
    path.AddLine(3, 4);
    path.AddLine(Velmo::Point{5, 6});
    path.CreateSubpath(7, 8);
    path.AddCircle(10, 10, 4);

    // The five calls must give exactly five operations, so a circle adds one arc and no moveTo of
    // its own.
    const auto& ops = plat::PathOperations(path.PlatformPath());
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0].kind, PathOpKind::moveTo);
    EXPECT_EQ(ops[0].point, (plat::Point{1, 2}));
    EXPECT_EQ(ops[1].kind, PathOpKind::lineTo);
    EXPECT_EQ(ops[1].point, (plat::Point{3, 4}));
    EXPECT_EQ(ops[2].point, (plat::Point{5, 6}));
    EXPECT_EQ(ops[3].kind, PathOpKind::moveTo);
    EXPECT_EQ(ops[3].point, (plat::Point{7, 8}));
    EXPECT_EQ(ops[4].kind, PathOpKind::arc);
}

TEST(Path, CircleIsAFullClockwiseArcStartingAndEndingRightOfTheCentre)
{
    Velmo::Path path;
    path.AddCircle(10, 10, 4);
    const auto& ops = plat::PathOperations(path.PlatformPath());
    ASSERT_EQ(ops.size(), 1u);
    const plat::PathOp& arc = ops[0];
    EXPECT_EQ(arc.point, (plat::Point{10, 10}));
    EXPECT_EQ(arc.radius, 4.0f);
    EXPECT_TRUE(arc.clockwise);
    EXPECT_FLOAT_EQ(arc.startAngle, 0.0f);
    EXPECT_FLOAT_EQ(arc.endAngle, 2 * std::numbers::pi_v<float>);
    // Start and end point of the arc: (14, 10).
    EXPECT_FLOAT_EQ(arc.point.x + arc.radius * std::cos(arc.startAngle), 14.0f);
    // The sine of the float nearest 2 pi is not exactly zero, hence a tolerance here.
    EXPECT_NEAR(arc.point.y + arc.radius * std::sin(arc.endAngle), 10.0f, 1e-5);
}

} // namespace
