/*
 * Drives a pop-up menu whose items each carry a number, with the user's answer to the next pop-up
 * arranged in advance through the plat helpers. Items count from 1, and 0 stands for no current
 * item. Selecting from code stays silent, while a click opens the pop-up and sends one report
 * whether or not an item is chosen. A listener tells the two outcomes apart by asking for the
 * chosen value during that report. The drawing is compared as lines of text, in the order drawn.
 */
#include "ComboMenu.h"

#include "ApplicationMac.h"
#include "MenuTesting.h"
#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

// The menu lies at (30, 20), 120 wide, with the items 24, 25, 30 fps.
class ComboMenuTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        plat::ResetMenusForTesting();
        menu_.Init(&root_, Point{30, 20}, 120);
        menu_.AddString(U("24 fps"), 10);
        menu_.AddString(U("25 fps"), 11);
        menu_.AddString(U("30 fps"), 13);
        log_.DependUpon(&menu_);
    }

    // The pop-up helpers keep their state outside the fixture, so it is reset on both sides of a
    // test; an answer left unused would otherwise reach the next one.
    void TearDown() override
    {
        WidgetTest::TearDown();
        plat::ResetMenusForTesting();
    }

    void ClickMenu()
    {
        Down(40, 25);
        Up();
    }

    // Carries the chosen item's command to the menu, as in the console.
    Velmo::Application app_{Velmo::Application::PlatformParameters{}, U("Tempolaris")};
    // Declared after app_, so it is built later and destroyed earlier: the application exists for
    // the menu's whole life.
    Velmo::ComboMenu<unsigned long> menu_;
};

TEST_F(ComboMenuTest, ItemsCarryTheirValuesAndAValueSelectsTheFirstItemCarryingIt)
{
    EXPECT_EQ(menu_.GetRect().height, 19);
    EXPECT_EQ(menu_.GetRect().width, 120);
    EXPECT_EQ(menu_.GetCurrentItem(), 0);
    EXPECT_EQ(menu_.GetCurrentValue(), std::nullopt) << "no item is current before one is chosen";

    menu_.AddString(U("again 25"), 11);
    // Items 2 and 4 both carry 11 now, and the search stops at item 2.
    EXPECT_TRUE(menu_.SelectValue(11));
    EXPECT_EQ(menu_.GetCurrentItem(), 2) << "repeated values find the first item";
    EXPECT_FALSE(menu_.SelectValue(99));
    EXPECT_EQ(menu_.GetCurrentItem(), 2) << "a value no item carries leaves the menu";
    // 0 is no item to go to, so the call leaves item 2 current instead of clearing the choice.
    menu_.SetCurrentMenuItem(0);
    EXPECT_EQ(menu_.GetCurrentItem(), 2);
    EXPECT_EQ(menu_.GetCurrentValue(), std::optional<unsigned long>(11));
    EXPECT_TRUE(log_.messages.empty()) << "nothing the owner does reports";

    menu_.ClearAll();
    EXPECT_EQ(menu_.GetNumItems(), 0);
    EXPECT_EQ(menu_.GetCurrentValue(), std::nullopt);
    menu_.AddString(U("first"), 5);
    EXPECT_EQ(menu_.GetCurrentValue(), std::nullopt) << "a refilled menu has no current item";
    EXPECT_TRUE(menu_.SelectValue(5));
    EXPECT_EQ(menu_.GetCurrentItem(), 1);
}

TEST_F(ComboMenuTest, EveryPopUpReportsButOnlyAChoiceYieldsAValue)
{
    struct Case {
        const char* name;
        unsigned short current;  // before the pop-up, 0 for none
        unsigned short answer;   // item chosen, 0 to dismiss
        unsigned short after;
        std::optional<unsigned long> chosen;
    };
    // GetCurrentItem and GetChosenValue part ways on a dismissal: with item 2 current and the
    // answer 0, item 2 stays current, but the chosen value is empty rather than 11. Choosing the
    // current item again does yield its value.
    const Case cases[] = {
        {"a new item", 1, 3, 3, 13},
        {"the current item again", 2, 2, 2, 11},
        {"dismissed", 2, 0, 2, std::nullopt},
        {"dismissed with no current item", 0, 0, 0, std::nullopt},
        {"chosen from no current item", 0, 1, 1, 10},
    };
    for (const Case& c : cases) {
        Velmo::ComboMenu<unsigned long> menu;
        menu.Init(&root_, Point{30, 20}, 120);
        menu.AddString(U("24 fps"), 10);
        menu.AddString(U("25 fps"), 11);
        menu.AddString(U("30 fps"), 13);
        menu.SetCurrentMenuItem(static_cast<short>(c.current));
        MessageLog log;
        log.DependUpon(&menu);
        // 77 is carried by no item, so a report that never reaches the reader cannot pass for a
        // result, not even for an empty one.
        std::optional<unsigned long> chosenInReport = 77;
        // A local class cannot use the function's own variables, so the menu and the place for the
        // answer are handed over as pointers. The value is read inside the report, which is when
        // an owner would ask for it.
        struct Reader : Velmo::SimpleMessageListener {
            Velmo::ComboMenu<unsigned long>* menu = nullptr;
            std::optional<unsigned long>* out = nullptr;
            void ListenToMessage(const void*, unsigned long) override { *out = menu->GetChosenValue(); }
        } reader;
        reader.menu = &menu;
        reader.out = &chosenInReport;
        reader.DependUpon(&menu);
        // The answer has to be set before the click, since the pop-up takes it when it opens.
        if (c.answer == 0)
            plat::CancelNextPopup();
        else
            plat::ChooseInNextPopup(c.answer);
        Down(40, 25);
        Up();
        ASSERT_EQ(log.messages.size(), 1u) << c.name;
        EXPECT_EQ(log.messages[0].first, &menu) << c.name;
        EXPECT_EQ(log.messages[0].second, 0u) << c.name;
        EXPECT_EQ(menu.GetCurrentItem(), c.after) << c.name;
        EXPECT_EQ(chosenInReport, c.chosen) << c.name;
    }
}

// The drawing without the tiles of the strip's middle.
std::vector<std::string> WithoutTiles(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // rfind with position 0 can only match at the start of the line, so this is a test for a
        // prefix.
        if (line.rfind("image menucenter", 0) != 0)
            kept.push_back(line);
    }
    return kept;
}

TEST_F(ComboMenuTest, TheStripAndTheCurrentTextAreDrawnGreenAndFadedWhenDisabled)
{
    menu_.SelectValue(13);
    // 120 wide: a middle of 82 between the 19-point caps, the text 4 in.
    EXPECT_EQ(WithoutTiles(DrawSummary(menu_)),
              (std::vector<std::string>{"image menuleft at 0,0", "clip 19,0,82,19", "image menuright at 101,0",
                                        "text '30 fps' at 4 colour 0.13,1,0.13,1"}));
    menu_.Enable(false);
    // The text is drawn last, so back() finds it; disabling changes only its alpha, from 1 to 0.4.
    EXPECT_EQ(DrawSummary(menu_).back(), "text '30 fps' at 4 colour 0.13,1,0.13,0.4");
    ClickMenu();
    EXPECT_TRUE(log_.messages.empty()) << "a disabled menu does not open";

    menu_.ClearAll();
    EXPECT_EQ(DrawSummary(menu_).back(), "image menuright at 101,0") << "no current item: no text";
}

} // namespace
