/*
 * Checks a horizontal slider that turns the pointer's place into a whole number between its
 * minimum and maximum. Mouse-down and each drag move set the value and report, while Set changes
 * it silently and refuses what lies outside the range. The knob's centre follows the pointer, so
 * half a knob at either end of the track gives only the end value. The same scale is used in
 * reverse to draw the knob.
 */
#include "Slider.h"

#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

// The slider lies at (20, 10); its knob is 10 wide and 14 high.
class SliderTest : public WidgetTest {
protected:
    // Has to come first in a test that uses slider_, as it gives the slider its range and connects
    // the log.
    void Make(float width, int32_t min, int32_t max)
    {
        slider_.Init(&root_, Point{20, 10}, width, U("LTC Output"), min, max);
        log_.DependUpon(&slider_);
    }
    Velmo::Slider slider_;
};

TEST_F(SliderTest, AClickMovesTheKnobToThePointerAndReports)
{
    struct Case {
        const char* name;
        float width;
        int32_t min;
        int32_t max;
        float x; // in the slider
        int32_t value;
    };
    // The value is min + (x - 5) / (width - 10) x (max - min), cut to a whole number. At x 50 of
    // 100 that is 45 / 90 x 127 = 63.5, so 63; over 0..7 it is 3.5, so 3. With width 10 the knob
    // has no room to travel, and x 6, past the half width, gives the maximum.
    const Case cases[] = {
        {"0..127 over 100 points, middle", 100, 0, 127, 50, 63},
        {"at the knob's half width: min", 100, 0, 127, 5, 0},
        {"left of the track: min", 100, 0, 127, 0, 0},
        {"just past the half width", 100, 0, 127, 6, 1},
        {"at width - half knob: max", 100, 0, 127, 95, 127},
        {"near the right end: max", 100, 0, 127, 99, 127},
        {"0..7, truncated toward zero", 100, 0, 7, 50, 3},
        {"a range away from zero", 100, -10, 10, 50, 0},
        {"a knob as wide as the track: only the ends", 10, 0, 127, 6, 127},
    };
    for (const Case& c : cases) {
        Velmo::Slider slider;
        slider.Init(&root_, Point{20, 10}, c.width, U(""), c.min, c.max);
        MessageLog log;
        log.DependUpon(&slider);
        Down(20 + c.x, 15);
        Up();
        EXPECT_EQ(slider.fValue, c.value) << c.name;
        ASSERT_EQ(log.messages.size(), 1u) << c.name;
        EXPECT_EQ(log.messages[0].first, &slider) << c.name;
        EXPECT_EQ(log.messages[0].second, 0u) << c.name;
    }
}

TEST_F(SliderTest, EveryPointerMoveOfADragReportsEvenWithoutAChange)
{
    Make(100, 0, 127);
    Down(70, 15);
    // The same x as the press, so the value stays 63, yet the move still reports. The next two
    // moves leave the slider on either side and stop at its ends.
    Drag(70, 30);
    Drag(200, 15);
    Drag(-50, 15);
    Up();
    EXPECT_EQ(log_.messages.size(), 4u);
    EXPECT_EQ(slider_.fValue, 0);
    Drag(90, 15);
    EXPECT_EQ(log_.messages.size(), 4u) << "after mouse-up the slider is not tracked";
}

TEST_F(SliderTest, SetTakesOnlyNewValuesWithinTheRangeAndNeverReports)
{
    Make(100, 0, 31);
    TakeInvalidations();
    struct Step {
        int32_t set;
        int32_t value;
        bool redraws;
    };
    // 32 and -1 are refused, not moved to the nearest end, so 12 stays. Both limits, 31 and 0, are
    // accepted.
    const Step steps[] = {{12, 12, true}, {12, 12, false}, {32, 12, false}, {-1, 12, false}, {31, 31, true},
                          {0, 0, true}};
    for (const Step& s : steps) {
        slider_.Set(s.set);
        EXPECT_EQ(slider_.fValue, s.value) << "Set " << s.set;
        EXPECT_EQ(TakeInvalidations() > 0, s.redraws) << "Set " << s.set;
    }
    EXPECT_TRUE(log_.messages.empty());
    slider_.SetLabel(U("LTC Output"));
    EXPECT_EQ(TakeInvalidations(), 0);
    slider_.SetLabel(U("Still frame sensitivity: 64"));
    EXPECT_GT(TakeInvalidations(), 0);
}

TEST_F(SliderTest, DrawsTheWellTheLabelAndTheKnobAtItsValue)
{
    Make(30, 0, 100);
    EXPECT_EQ(slider_.GetRect().width, 30);
    EXPECT_EQ(slider_.GetRect().height, 24);
    slider_.Set(50);
    // Middle 20 wide from x 5; the knob at 50 / 100 x (30 - 10).
    const std::vector<std::string> look{"image sliderwelll at 0,14", "clip 5,14,20,6",
                                        "image sliderwellc at 5,14", "image sliderwellc at 9,14",
                                        "image sliderwellc at 13,14", "image sliderwellc at 17,14",
                                        "image sliderwellc at 21,14", "image sliderwellc at 25,14",
                                        "image sliderwellr at 25,14", "text 'LTC Output' at 0 colour 0,0,0,1",
                                        "image sliderknob at 10,10"};
    EXPECT_EQ(DrawSummary(slider_), look);
}

TEST_F(SliderTest, AnEmptyRangeDrawsTheKnobAtTheLeftEnd)
{
    Make(50, 5, 5);
    // Written straight to the field, without the checks in Set.
    slider_.fValue = 5;
    // With max equal to min there is no range to divide by, and the knob has to rest at 0.
    EXPECT_EQ(DrawSummary(slider_).back(), "image sliderknob at 0,10");
    Down(40, 15);
    Up();
    EXPECT_EQ(slider_.fValue, 5);
}

} // namespace
