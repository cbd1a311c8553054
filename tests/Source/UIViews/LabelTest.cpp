/*
 * Checks where a text label lands, how its text is aligned and coloured, and that it takes no
 * clicks. Each label is placed by Init and then judged by its frame and by the text line it draws.
 */
#include "Label.h"

#include "ViewInput.h"
#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;
using Velmo::Rect;

class LabelTest : public WidgetTest {};

TEST_F(LabelTest, InitPlacesTheLabelAtTheRectanglesTopLeftCorner)
{
    struct Case {
        const char* name;
        Rect rect;
        Rect frame;
    };
    // A negative size runs back from the given corner: x 110 with width -100 covers 10 to 110, so
    // the frame starts at 10 with width 100. Likewise 34 - 14 gives y 20.
    const Case cases[] = {
        {"a plain rectangle", {10, 20, 100, 14}, {10, 20, 100, 14}},
        {"a negative width moves the corner left", {110, 20, -100, 14}, {10, 20, 100, 14}},
        {"a negative height moves the corner up", {10, 34, 100, -14}, {10, 20, 100, 14}},
    };
    for (const Case& c : cases) {
        Velmo::Label label;
        label.Init(&root_, U("Mute"), c.rect, Velmo::kTextAlignEnd);
        const Rect frame = label.GetRect();
        EXPECT_EQ(frame.x, c.frame.x) << c.name;
        EXPECT_EQ(frame.y, c.frame.y) << c.name;
        EXPECT_EQ(frame.width, c.frame.width) << c.name;
        EXPECT_EQ(frame.height, c.frame.height) << c.name;
        EXPECT_TRUE(label.IsVisible()) << c.name;
        // The four letters measure 24 points, so text aligned to the end starts at 100 - 24 = 76.
        EXPECT_EQ(DrawSummary(label), std::vector<std::string>{"text 'Mute' at 76 colour 0,0,0,1"}) << c.name;
    }
}

TEST_F(LabelTest, ColourAndSizeSetAfterInitTakeEffectAtTheNextDrawingAndClicksPassThrough)
{
    Velmo::Label label;
    label.Init(&root_, U("Sync"), Rect{0, 0, 100, 20}, Velmo::kTextAlignCenter);
    EXPECT_EQ(DrawSummary(label), std::vector<std::string>{"text 'Sync' at 38 colour 0,0,0,1"});
    label.fTextColor = Velmo::RGBAColor{0.13f, 1, 0.13f, 1};
    label.fFontSize = 20;
    // At size 20 the text is 40 wide, so centring moves it from (100 - 24) / 2 = 38 to (100 - 40)
    // / 2 = 30. The fields are plain data, read when the label draws.
    EXPECT_EQ(DrawSummary(label), std::vector<std::string>{"text 'Sync' at 30 colour 0.13,1,0.13,1"});
    // The point lies inside the label, yet the hit test answers with the view behind it.
    EXPECT_EQ(Velmo::ViewInput::HitTest(root_, Point{50, 10}), &root_);
}

} // namespace
