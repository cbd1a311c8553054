/*
 * Checks the look of a push button and the moments at which it reports. Its face is a left cap, a
 * tiled middle and a right cap, with the label drawn last, and the caps change images while the
 * button is held with the pointer on it. Init decides whether the report comes at mouse-down or at
 * mouse-up. Disabling the button stops its reports, even in the middle of a press.
 */
#include "SimpleUIButton.h"

#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

class SimpleUIButtonTest : public WidgetTest {
protected:
    Velmo::SimpleUIButton button_;
};

TEST_F(SimpleUIButtonTest, DrawsAThreeSliceStripWithItsLabelCentred)
{
    // 33 wide: the middle is 23 wide from x 5 (tiles at 5, 9, ... 25), the right cap at 28.
    button_.Init(&root_, Point{20, 30}, 33, U("OK"), false);
    EXPECT_EQ(button_.GetRect().width, 33);
    EXPECT_EQ(button_.GetRect().height, 24);
    // The last tile starts at 25 and would run past the cap at 28, so the clip from 5 to 28 cuts
    // it off. The label is 12 wide and starts at (33 - 12) / 2 = 10.5.
    const std::vector<std::string> upLook{
        "image btnupl at 0,0",  "clip 5,0,23,24",       "image btnupc at 5,0",  "image btnupc at 9,0",
        "image btnupc at 13,0", "image btnupc at 17,0", "image btnupc at 21,0", "image btnupc at 25,0",
        "image btnupr at 28,0", "text 'OK' at 10.5 colour 0,0,0,1"};
    EXPECT_EQ(DrawSummary(button_), upLook);

    Down(25, 35);
    const std::vector<std::string> pressed = DrawSummary(button_);
    ASSERT_FALSE(pressed.empty());
    EXPECT_EQ(pressed.front(), "image btndnl at 0,0");
    // The label is the last line, which puts the right cap one before it.
    EXPECT_EQ(pressed[pressed.size() - 2], "image btndnr at 28,0");
    Drag(0, 0);
    EXPECT_EQ(DrawSummary(button_), upLook) << "the pointer left: drawn up";
    Up();
}

TEST_F(SimpleUIButtonTest, ANarrowButtonTilesNothingAndADisabledOneHasAGreyLabel)
{
    button_.Init(&root_, Point{0, 0}, 8, U("X"), false);
    button_.Enable(false);
    // Two caps of 5 do not fit in 8, so the middle is held at 0 instead of going to -2, and the
    // right cap stays at 5. The label starts at (8 - 6) / 2 = 1.
    const std::vector<std::string> look{"image btnupl at 0,0", "clip 5,0,0,24", "image btnupr at 5,0",
                                        "text 'X' at 1 colour 0.5,0.5,0.5,1"};
    EXPECT_EQ(DrawSummary(button_), look);
}

TEST_F(SimpleUIButtonTest, ReportsOnlyWhileEnabled)
{
    struct Case {
        const char* name;
        bool firesOnMouseDown;
        bool enabled;
        size_t reportsAtDown;
        size_t reportsAtEnd;
    };
    const Case cases[] = {
        {"enabled, at mouse-up", false, true, 0, 1},
        {"enabled, firing on mouse-down", true, true, 1, 1},
        {"disabled: never", false, false, 0, 0},
        {"disabled and firing on mouse-down: never", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        Velmo::SimpleUIButton button;
        button.Init(&root_, Point{0, 0}, 40, U("Save"), c.firesOnMouseDown);
        button.Enable(c.enabled);
        MessageLog log;
        log.DependUpon(&button);
        Down(10, 10, 0x200);
        EXPECT_EQ(log.messages.size(), c.reportsAtDown) << c.name;
        Up(0);
        ASSERT_EQ(log.messages.size(), c.reportsAtEnd) << c.name;
        if (c.reportsAtEnd > 0) {
            // The flags are those of mouse-down, even when the report waits for a mouse-up that
            // passes 0.
            EXPECT_EQ(log.messages[0].second, 0x200u) << c.name;
        }
    }
}

// The owner that disables the button from its mouse-down report: the button
// must not stay drawn down, nor report at mouse-up.
class DisablingOwner : public Velmo::SimpleMessageListener {
public:
    explicit DisablingOwner(Velmo::SimpleUIButton& button) : fButton(button) {}
    void ListenToMessage(const void*, unsigned long) override
    {
        ++reports;
        fButton.Enable(false);
    }
    int reports = 0;

private:
    // Only a reference, so the button has to outlive this owner; the test passes the fixture's
    // button to a local owner.
    Velmo::SimpleUIButton& fButton;
};

TEST_F(SimpleUIButtonTest, AButtonDisabledWhileHeldIsReleasedUpWithoutAReport)
{
    button_.Init(&root_, Point{0, 0}, 40, U("Go"), true);
    DisablingOwner owner(button_);
    owner.DependUpon(&button_);
    Down(10, 10);
    Up();
    EXPECT_EQ(owner.reports, 1);
    // Enabled again before drawing, so that a press left over from the disabled time would show as
    // the down image.
    button_.Enable(true);
    EXPECT_EQ(DrawSummary(button_).front(), "image btnupl at 0,0");
}

} // namespace
