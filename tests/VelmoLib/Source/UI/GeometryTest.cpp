/*
 * Checks that the colour constants are usable during static initialisation and that the rectangle
 * rule shifts an origin by a negative extent.
 */
#include "Geometry.h"

#include <gtest/gtest.h>

namespace {

// Used in a static initialiser of this translation unit: the constants must be
// ready before main.
const Velmo::RGBAColor gBlackAtStart = Velmo::kRGBBlack;

TEST(Geometry, ColourConstantsAreOpaqueAndReadyBeforeMain)
{
    // Alpha is the telling component: memory not yet initialised at static start-up reads as zero,
    // which would still look right for red.
    EXPECT_EQ(gBlackAtStart.alpha, 1.0f);
    EXPECT_EQ(gBlackAtStart.red, 0.0f);
    EXPECT_EQ(Velmo::kRGBWhite.red, 1.0f);
    EXPECT_EQ(Velmo::kRGBWhite.green, 1.0f);
    EXPECT_EQ(Velmo::kRGBWhite.blue, 1.0f);
    EXPECT_EQ(Velmo::kRGBWhite.alpha, 1.0f);
}

TEST(Geometry, RectangleRuleMovesTheEdgeOfNegativeExtentsAndKeepsTheirSign)
{
    struct Case {
        const char* name;
        Velmo::Rect in;
        Velmo::Rect out;
    };
    const Case cases[] = {
        {"positive extents unchanged", {10, 20, 4, 5}, {10, 20, 4, 5}},
        {"negative width: left edge at x + width", {10, 20, -4, 5}, {6, 20, -4, 5}},
        {"negative height: top at y + height", {10, 20, 4, -5}, {10, 15, 4, -5}},
        {"both negative", {10, 10, -5, -4}, {5, 6, -5, -4}},
        {"zero extents unchanged", {3, 4, 0, 0}, {3, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        // For {10, 20, -4, 5} x becomes 10 + (-4) = 6 while the width stays -4. The result is not
        // normalised, so by the same rule a second pass would move x on to 2.
        const Velmo::Rect r = Velmo::ApplyRectangleRule(c.in);
        EXPECT_EQ(r.x, c.out.x) << c.name;
        EXPECT_EQ(r.y, c.out.y) << c.name;
        EXPECT_EQ(r.width, c.out.width) << c.name;
        EXPECT_EQ(r.height, c.out.height) << c.name;
    }
}

} // namespace
