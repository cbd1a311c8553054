/*
 * Tests a button with down, up and on images and an optional label, partly through its check box
 * variant. Drawing is compared as text lines, clicks are simulated in the root view and reports
 * are collected in a message log. The on state belongs to the owner: a click only reports, and
 * SetOnOff changes the look without reporting.
 */
#include "ThreeStateButton.h"

#include "ViewInput.h"
#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

class ThreeStateButtonTest : public WidgetTest {
protected:
    Velmo::CheckBox box_;
};

TEST_F(ThreeStateButtonTest, SizeIsTheDownImageWidenedForALabel)
{
    // The fake text engine gives 6 points per character at 12 points.
    struct Case {
        const char* name;
        const char* down;
        const char* label;
        float width;
        float height;
    };
    const Case cases[] = {
        {"no label keeps the image size, even below 15 high", kSmallDown, "", 10, 10},
        {"a label widens by its width + 5 and raises to 15", kSmallDown, "Sync", 10 + 24 + 5, 15},
        {"a taller image keeps its height", kDownImage, "On", 20 + 12 + 5, 18},
    };
    // In the first two cases the up and on images are 20 x 18, yet the expected size follows the
    // 10 x 10 down image: only that one counts.
    for (const Case& c : cases) {
        Velmo::ThreeStateButton button;
        button.Init(&root_, Point{3, 4}, c.down, kUpImage, kOnImage, U(c.label));
        EXPECT_EQ(button.GetRect().x, 3) << c.name;
        EXPECT_EQ(button.GetRect().width, c.width) << c.name;
        EXPECT_EQ(button.GetRect().height, c.height) << c.name;
    }
}

TEST_F(ThreeStateButtonTest, DrawsDownWhileHeldElseOnOrUpCentredWithTheLabelAtTheRight)
{
    box_.Init(&root_, Point{10, 10}, kSmallDown, kSmallUp, kSmallOn, U("Lock"));
    // 10 + 24 + 5 = 39 wide, 15 high: the image sits 2.5 down, the label ends at the right edge.
    const std::string label = "text 'Lock' at 15 colour 0,0,0,1";
    EXPECT_EQ(DrawSummary(box_), (std::vector<std::string>{"image testsmallup at 0,2.5", label}));
    box_.SetOnOff(true);
    EXPECT_EQ(DrawSummary(box_), (std::vector<std::string>{"image testsmallon at 0,2.5", label}));
    // While held with the pointer inside, the down image wins over the on state.
    Down(12, 12);
    EXPECT_EQ(DrawSummary(box_), (std::vector<std::string>{"image testsmalldown at 0,2.5", label}));
    // (100, 12) is right of the box, which ends at 49, so the on image returns although the button
    // is still held.
    Drag(100, 12);
    EXPECT_EQ(DrawSummary(box_), (std::vector<std::string>{"image testsmallon at 0,2.5", label}));
    Up();
}

TEST_F(ThreeStateButtonTest, AClickReportsAtMouseUpInsideAndLeavesTheStateToTheOwner)
{
    box_.Init(&root_, Point{10, 10}, kSmallDown, kSmallUp, kSmallOn, U(""));
    log_.DependUpon(&box_);
    Down(15, 15, 0x200);
    EXPECT_TRUE(log_.messages.empty()) << "a check box never reports at mouse-down";
    // Released with no modifiers, so the 0x200 in the report can only come from the mouse-down.
    Up(0);
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].first, &box_);
    EXPECT_EQ(log_.messages[0].second, 0x200u);
    // The click does not toggle the box; its owner has to call SetOnOff.
    EXPECT_FALSE(box_.IsOn());

    Down(15, 15);
    Drag(40, 40);
    Up();
    EXPECT_EQ(log_.messages.size(), 1u) << "released outside";
}

TEST_F(ThreeStateButtonTest, SetOnOffRedrawsOnlyOnAChangeAndNeverReports)
{
    box_.Init(&root_, Point{10, 10}, kSmallDown, kSmallUp, kSmallOn, U(""));
    log_.DependUpon(&box_);
    TakeInvalidations();
    // The box starts off, so this repeats its state and must not redraw.
    box_.SetOnOff(false);
    EXPECT_EQ(TakeInvalidations(), 0);
    box_.SetOnOff(true);
    EXPECT_GT(TakeInvalidations(), 0);
    EXPECT_TRUE(box_.IsOn());
    box_.SetOnOff(true);
    EXPECT_EQ(TakeInvalidations(), 0);
    EXPECT_TRUE(log_.messages.empty());
}

TEST_F(ThreeStateButtonTest, AMissingImageFailsInitAndADestroyedButtonLeavesItsParent)
{
    {
        Velmo::ThreeStateButton button;
        int thrown = 0;
        try {
            button.Init(&root_, Point{0, 0}, kSmallDown, kSmallUp, kMissingImage, U(""));
        } catch (int status) {
            thrown = status;
        }
        EXPECT_EQ(thrown, -50);
        // A failed Init leaves the button usable: a second call with images that exist succeeds.
        button.Init(&root_, Point{0, 0}, kSmallDown, kSmallUp, kSmallOn, U(""));
        EXPECT_EQ(Velmo::ViewInput::HitTest(root_, Point{5, 5}), &button);
    }
    // The button was destroyed at the end of the block, so the same point now hits the root.
    EXPECT_EQ(Velmo::ViewInput::HitTest(root_, Point{5, 5}), &root_);
}

} // namespace
