/*
 * Tests a push button that shows one image at rest and another while pressed. A table of gestures
 * runs mouse-down, drags and mouse-up, and compares the reports logged after the press and after
 * the release. A button built to fire on mouse-down reports at once and then ignores where the
 * pointer goes; any other reports at mouse-up, if the pointer is inside. Further tests follow the
 * drawn image during a drag, a failing Init and the removal of a destroyed button.
 */
#include "TwoStateButton.h"

#include "ViewInput.h"
#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

constexpr uint32_t kShift = 0x200;

// The button lies at (50, 40) and is 20 x 18 (its down image).
struct Gesture {
    const char* name;
    bool firesOnMouseDown;
    uint32_t modifiers;
    std::vector<Point> drags; // root coordinates, between mouse-down at (55, 45) and mouse-up
    // The number of reports right after the mouse-down, before any drag.
    size_t reportsAtDown;
    // The modifiers of all reports of the gesture in order, including one sent at mouse-down;
    // empty means that nothing may be reported.
    std::vector<unsigned long> reportsAtEnd;
};

class TwoStateButtonTest : public WidgetTest {
protected:
    Velmo::TwoStateButton button_;
};

TEST_F(TwoStateButtonTest, ReportsOnceWithTheClickModifiersWhenReleasedInsideOrAtMouseDownWhenSoBuilt)
{
    // The button spans 50 .. 70 by 40 .. 58 with its edges included, so (70, 58) is still inside
    // and (70.5, 58) is not.
    const Gesture gestures[] = {
        {"a plain click reports 0 at mouse-up", false, 0, {}, 0, {0}},
        {"a shift click reports 0x200", false, kShift, {}, 0, {kShift}},
        {"released outside: nothing", false, 0, {{80, 45}}, 0, {}},
        {"out and back in before the release: reported", false, 0, {{80, 45}, {60, 50}}, 0, {0}},
        {"the far edge counts as inside", false, 0, {{70, 58}}, 0, {0}},
        {"just beyond the edge does not", false, 0, {{70.5f, 58}}, 0, {}},
        {"fires on mouse-down: reported at once, never again", true, kShift, {{80, 45}, {60, 50}}, 1, {kShift}},
        {"fires on mouse-down: released outside changes nothing", true, 0, {{200, 200}}, 1, {0}},
    };
    for (const Gesture& g : gestures) {
        // Built anew for each gesture and gone at the end of the pass, so no earlier button lies
        // under the pointer.
        Velmo::TwoStateButton button;
        button.Init(&root_, Point{50, 40}, kDownImage, kUpImage, g.firesOnMouseDown);
        MessageLog log;
        log.DependUpon(&button);
        Down(55, 45, g.modifiers);
        EXPECT_EQ(log.messages.size(), g.reportsAtDown) << g.name;
        for (const Point& p : g.drags)
            Drag(p.x, p.y);
        Up(0); // the report carries the modifiers of the mouse-down
        // Stops on a mismatch, because the loop below indexes the log by the expected count.
        ASSERT_EQ(log.messages.size(), g.reportsAtEnd.size()) << g.name;
        for (size_t i = 0; i < g.reportsAtEnd.size(); ++i) {
            EXPECT_EQ(log.messages[i].first, &button) << g.name;
            EXPECT_EQ(log.messages[i].second, g.reportsAtEnd[i]) << g.name;
        }
    }
}

TEST_F(TwoStateButtonTest, ShowsDownOnlyWhileHeldWithThePointerInside)
{
    button_.Init(&root_, Point{50, 40}, kDownImage, kUpImage, false);
    EXPECT_EQ(button_.GetRect().width, 20);
    EXPECT_EQ(button_.GetRect().height, 18);
    EXPECT_TRUE(button_.IsVisible());
    const std::vector<std::string> up{"image testup at 0,0"};
    const std::vector<std::string> down{"image testdown at 0,0"};

    EXPECT_EQ(DrawSummary(button_), up);
    // Drops what Init caused, so that the next count belongs to the press.
    TakeInvalidations();
    Down(55, 45);
    EXPECT_EQ(DrawSummary(button_), down);
    EXPECT_GT(TakeInvalidations(), 0);
    Drag(56, 46);
    EXPECT_EQ(TakeInvalidations(), 0) << "moving inside changes nothing on screen";
    // x 90 is beyond the right edge at 70: the up image returns while the mouse is still held.
    Drag(90, 46);
    EXPECT_EQ(DrawSummary(button_), up);
    EXPECT_GT(TakeInvalidations(), 0);
    Drag(60, 46);
    EXPECT_EQ(DrawSummary(button_), down);
    Up();
    EXPECT_EQ(DrawSummary(button_), up);
}

TEST_F(TwoStateButtonTest, AButtonFiringOnMouseDownKeepsItsDownLookWhileHeldAnywhere)
{
    button_.Init(&root_, Point{50, 40}, kDownImage, kUpImage, true);
    Down(55, 45);
    // Far outside the button, where one that fires at mouse-up would show its up image.
    Drag(200, 200);
    EXPECT_EQ(DrawSummary(button_), std::vector<std::string>{"image testdown at 0,0"});
    Up();
    EXPECT_EQ(DrawSummary(button_), std::vector<std::string>{"image testup at 0,0"});
}

TEST_F(TwoStateButtonTest, AMissingImageFailsInitWithTheLoadersError)
{
    int thrown = 0;
    try {
        // The down image exists and the up image does not, so one missing image is enough to fail.
        button_.Init(&root_, Point{0, 0}, kDownImage, kMissingImage, false);
    } catch (int status) {
        thrown = status;
    }
    EXPECT_EQ(thrown, -50);
}

TEST_F(TwoStateButtonTest, ADestroyedButtonLeavesItsParent)
{
    {
        Velmo::TwoStateButton button;
        button.Init(&root_, Point{50, 40}, kDownImage, kUpImage, false);
        EXPECT_EQ(Velmo::ViewInput::HitTest(root_, Point{55, 45}), &button);
    }
    // The block has destroyed the button, and the root gets the hit instead of a view that no
    // longer exists.
    EXPECT_EQ(Velmo::ViewInput::HitTest(root_, Point{55, 45}), &root_);
}

} // namespace
