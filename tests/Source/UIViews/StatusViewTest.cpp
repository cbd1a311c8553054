/*
 * Checks an on/off lamp without a real window. Its drawing is read back as text lines, its redraws
 * are counted at the host, and a hit test must pass through it to the root.
 */
#include "StatusView.h"

#include "ViewInput.h"
#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

class StatusViewTest : public WidgetTest {
protected:
    Velmo::StatusView lamp_;
};

TEST_F(StatusViewTest, ALampIsItsImageAndAGreenCaptionThatTakesNoClicks)
{
    lamp_.Init(&root_, Point{6, 28}, U("Framelocked"));
    // 12 + 11 characters x 6 + 5.
    EXPECT_EQ(lamp_.GetRect().width, 12 + 66 + 5);
    EXPECT_EQ(lamp_.GetRect().height, 12);
    const std::string caption = "text 'Framelocked' at 17 colour 0.13,1,0.13,1";
    EXPECT_EQ(DrawSummary(lamp_), (std::vector<std::string>{"image StatusOff at 0,0", caption}));
    lamp_.Set(true);
    EXPECT_EQ(DrawSummary(lamp_), (std::vector<std::string>{"image StatusOn at 0,0", caption}));
    // The lamp spans 6 .. 89 by 28 .. 40, so (10, 30) lies on it and still hits the root.
    EXPECT_EQ(Velmo::ViewInput::HitTest(root_, Point{10, 30}), &root_);
}

TEST_F(StatusViewTest, SetRedrawsOnlyOnAChange)
{
    lamp_.Init(&root_, Point{0, 0}, U(""));
    TakeInvalidations();
    // The lamp starts off, so the first false is no change.
    const bool states[] = {false, true, true, false};
    const bool redraws[] = {false, true, false, true};
    for (size_t i = 0; i < std::size(states); ++i) {
        lamp_.Set(states[i]);
        EXPECT_EQ(TakeInvalidations() > 0, redraws[i]) << "step " << i;
        EXPECT_EQ(lamp_.IsOn(), states[i]);
    }
}

} // namespace
