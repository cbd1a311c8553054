/*
 * Tests the text and numeric edit boxes through simulated clicks and keys. A click gives a box the
 * focus and typing changes only its text; leaving it, by Return or by losing the focus, is what
 * reports to listeners. For a number, leaving also checks the range: a good value becomes the last
 * accepted one, a bad one raises an alert and brings the last accepted value back. The focus and
 * the recorded alerts live outside the fixture, so SetUp and TearDown clear what a test could
 * leave behind.
 */
#include "TextEditBox.h"

#include "DialogTesting.h"
#include "ViewInput.h"
#include "WidgetFixture.h"
#include "WidgetSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;
namespace ViewInput = Velmo::ViewInput;
namespace WidgetKeys = Velmo::WidgetKeys;


// A field at (40, 30), 60 wide; clicking at (50, 38) gives it the focus.
class FieldTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        plat::ResetDialogsForTesting();
    }

    void TearDown() override
    {
        // Dropping the focus can itself raise an alert, so the alerts are reset after this and not
        // before.
        if (Velmo::View* focused = ViewInput::FocusedView())
            focused->EnableKeyFocus(false);
        WidgetTest::TearDown();
        plat::ResetDialogsForTesting();
    }

    void Click()
    {
        // The point lies inside a box of 60 x 20 at (40, 30); a box placed elsewhere would not get
        // the focus from it.
        Down(50, 38);
        Up();
    }
    // A key without text: the empty string goes along with the key code.
    static void Key(unsigned char code) { ViewInput::TextInput(UString(), 0, code); }
    // Sends one byte at a time as a string of its own, so it suits ASCII only; a longer UTF-8
    // sequence would be torn apart.
    static void Type(const std::string& text)
    {
        for (char c : text)
            ViewInput::TextInput(U(std::string(1, c).c_str()), 0, static_cast<unsigned char>(c));
    }
    // Selects all and types text over it, then leaves with Return.
    void Enter(Velmo::TextEditBox& box, const std::string& text)
    {
        // The click comes first because the keys go to the focused view. The box must therefore
        // lie where Click points.
        Click();
        box.GetField()->SelectAll();
        Type(text);
        Key(WidgetKeys::kReturn);
    }
};

TEST_F(FieldTest, ATextFieldReportsWhenTheUserLeavesItAndNotBefore)
{
    Velmo::TextEditBox box;
    box.Init(&root_, Point{40, 30}, 60, false);
    log_.DependUpon(&box);
    EXPECT_EQ(box.GetRect().height, 20) << "the well's height";
    // The text field is inset by 4 on both sides: 60 - 2 x 4 = 52.
    EXPECT_EQ(box.GetField()->GetRect().x, 4);
    EXPECT_EQ(box.GetField()->GetRect().width, 52);

    Click();
    Type("Drums");
    EXPECT_TRUE(log_.messages.empty()) << "focus and typing report nothing";
    Key(WidgetKeys::kReturn);
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].first, &box);
    EXPECT_EQ(box.GetText().utf8_str(), "Drums");

    Click();
    // Losing the focus by a call counts as leaving, just as Return does.
    box.GetField()->EnableKeyFocus(false);
    EXPECT_EQ(log_.messages.size(), 2u) << "leaving unchanged reports again";
}

TEST_F(FieldTest, ANumberIsAcceptedOnLeavingOrTheRangeIsExplainedAndTheLastValueComesBack)
{
    struct Case {
        const char* name;
        const char* typed;
        bool accepted;
        long after; // the number the field shows afterwards
    };
    const Case cases[] = {
        {"in range", "64", true, 64},
        {"above the range", "200", false, 5},
        {"below the range", "-3", false, 5},
        {"only letters read as 0", "abc", true, 0},
        {"digits then letters read as the digits", "12ab", true, 12},
        {"leading blanks are skipped", "  9", true, 9},
        {"a number past any range", "99999999999999999999", false, 5},
    };
    for (const Case& c : cases) {
        // Alerts, field and log start afresh for every case, so 5 is again the last accepted value
        // and the counts belong to this entry alone.
        plat::ResetDialogsForTesting();
        Velmo::NumericEditBox field;
        field.Init(&root_, Point{40, 30}, 60, 0, 127, false, false);
        field.Set(5);
        MessageLog log;
        log.DependUpon(&field);
        // "abc" is accepted because it reads as 0, which the range 0 .. 127 holds. The entry of
        // twenty nines is larger than a 64-bit long and must be rejected, not wrapped round into
        // the range.
        Enter(field, c.typed);
        EXPECT_EQ(field.Get(), c.after) << c.name;
        EXPECT_EQ(log.messages.size(), c.accepted ? 1u : 0u) << c.name;
        if (c.accepted) {
            EXPECT_TRUE(plat::ShownAlerts().empty()) << c.name;
            continue;
        }
        // Must stop the test on failure, since the next lines index the first alert.
        ASSERT_EQ(plat::ShownAlerts().size(), 1u) << c.name;
        EXPECT_EQ(plat::ShownAlerts()[0].headline, "Invalid Number");
        EXPECT_EQ(plat::ShownAlerts()[0].explanation, "Value must be between 0 and 127.");
        EXPECT_EQ(plat::ShownAlerts()[0].type, kAlertCautionAlert);
    }
}

TEST_F(FieldTest, TheLastAcceptedValueIsWhatTheFieldShowedSoARejectedEntryNeverBringsBackAnother)
{
    // A field whose range holds 0 starts showing 0; one that does not, its
    // least value. Either way a rejected first entry brings that back.
    struct Case {
        long min;
        long max;
        long shown;
    };
    // The starting value is the one in the range nearest to 0: 0 for 0 .. 127, 1 for 1 .. 128 and
    // -10 for -20 .. -10. The 500 typed below is outside all three.
    for (const Case& c : {Case{0, 127, 0}, Case{1, 128, 1}, Case{-20, -10, -10}}) {
        Velmo::NumericEditBox field;
        field.Init(&root_, Point{40, 30}, 60, c.min, c.max, false, false);
        EXPECT_EQ(field.Get(), c.shown);
        EXPECT_EQ(field.GetLastAccepted(), c.shown);
        Enter(field, "500");
        EXPECT_EQ(field.Get(), c.shown) << c.min;
    }

    // The device's 0 shown in a field that already shows 0 is its last value.
    Velmo::NumericEditBox field;
    field.Init(&root_, Point{40, 30}, 60, 0, 127, false, false);
    Enter(field, "33");
    // Set also replaces the last accepted value, so the rejected 900 falls back to 0 and not to
    // the 33 entered before.
    field.Set(0);
    Enter(field, "900");
    EXPECT_EQ(field.Get(), 0);
    // Escape, too, brings back what the field showed.
    Click();
    field.GetField()->SelectAll();
    Type("88");
    Key(WidgetKeys::kEscape);
    EXPECT_EQ(field.Get(), 0);
    EXPECT_FALSE(field.IsEditing());
}

TEST_F(FieldTest, SetTakesOnlyValuesInRangeAndNeverWhileTheUserEdits)
{
    Velmo::NumericEditBox field;
    field.Init(&root_, Point{40, 30}, 60, 0, 127, false, false);
    log_.DependUpon(&field);
    field.Set(12);
    EXPECT_EQ(field.Get(), 12);
    // Values outside the range are ignored, not clamped: 128 leaves 12 and does not become 127.
    field.Set(128);
    field.Set(-1);
    EXPECT_EQ(field.Get(), 12);
    Click();
    ASSERT_TRUE(field.IsEditing());
    field.Set(40);
    EXPECT_EQ(field.Get(), 12) << "a device update never overwrites what the user types";
    Key(WidgetKeys::kReturn);
    // The same value is taken now that Return has ended the edit. The one report comes from that
    // Return; Set itself sends none.
    field.Set(40);
    EXPECT_EQ(field.Get(), 40);
    EXPECT_EQ(log_.messages.size(), 1u) << "only leaving reported";
}

TEST_F(FieldTest, ArrowsStepTheTextWithinTheRangeWithoutReporting)
{
    Velmo::NumericEditBox field;
    field.Init(&root_, Point{40, 30}, 60, 0, 3, false, false);
    log_.DependUpon(&field);
    field.Set(2);
    Click();
    Key(WidgetKeys::kUpArrow);
    EXPECT_EQ(field.Get(), 3);
    Key(WidgetKeys::kUpArrow);
    EXPECT_EQ(field.Get(), 3) << "up at max changes nothing";
    // Three presses lead from 3 to 0; the other two check that the value stays there.
    for (int i = 0; i < 5; ++i)
        Key(WidgetKeys::kDownArrow);
    EXPECT_EQ(field.Get(), 0) << "down at min changes nothing";
    EXPECT_TRUE(log_.messages.empty());
    // The arrows change the text only. The 2 from Set remains the value to fall back on until
    // Return accepts the 0.
    EXPECT_EQ(field.GetLastAccepted(), 2) << "stepping accepts nothing";
    Key(WidgetKeys::kReturn);
    EXPECT_EQ(field.GetLastAccepted(), 0);
    EXPECT_EQ(log_.messages.size(), 1u);
}

// A character that is no hexadecimal digit counts as 0 but keeps its place: "1g" is 1 x 16 + 0 =
// 16. The upper limit is LONG_MAX so that the range does not interfere.
TEST_F(FieldTest, HexadecimalTextIsReadDigitByDigitFromTheEnd)
{
    Velmo::NumericEditBox field;
    field.Init(&root_, Point{40, 30}, 60, 0, LONG_MAX, true, false);
    struct Case {
        const char* text;
        long value;
    };
    const Case cases[] = {
        {"", 0}, {"ff", 255}, {"FF", 255}, {"1g", 16}, {"7f", 127}, {"123456789", 0x123456780}, {"zz", 0},
    };
    for (const Case& c : cases) {
        field.SetText(U(c.text));
        EXPECT_EQ(field.Get(), c.value) << c.text;
    }
    field.Set(255);
    EXPECT_EQ(field.GetText().utf8_str(), "ff");
}

TEST_F(FieldTest, AFieldTakenDownWhileEditedNeitherReportsNorShowsABox)
{
    auto field = std::make_unique<Velmo::NumericEditBox>();
    field->Init(&root_, Point{40, 30}, 60, 0, 127, false, false);
    log_.DependUpon(field.get());
    Click();
    // 700 is out of range, so leaving the field in the usual way would raise the alert; destroying
    // it must not.
    Type("700");
    field.reset();
    EXPECT_TRUE(plat::ShownAlerts().empty()) << "destroyed while edited";
    EXPECT_TRUE(log_.messages.empty());

    Velmo::View page;
    page.PlaceInView(&root_, 0, 0);
    page.SetDimensions(200, 100);
    page.ShowHide(true);
    Velmo::NumericEditBox onPage;
    onPage.Init(&page, Point{40, 30}, 60, 0, 127, false, false);
    log_.DependUpon(&onPage);
    Click();
    Type("900");
    {
        // The silence lasts for this block only, covering the removal that ends the edit of the
        // 900.
        const Velmo::WidgetSilence silence;
        page.RemoveFromSuperview();
    }
    EXPECT_TRUE(plat::ShownAlerts().empty()) << "removed with its page";
    EXPECT_TRUE(log_.messages.empty());
    EXPECT_FALSE(onPage.IsEditing());
}

TEST_F(FieldTest, TheWellIsDrawnUnlessTheFieldHasNone)
{
    Velmo::TextEditBox withWell;
    withWell.Init(&root_, Point{0, 0}, 40, false);
    const std::vector<std::string> lines = DrawSummary(withWell);
    // Guards the indexing below. The caps are 6 wide, so the middle is clipped to 40 - 2 x 6 = 28
    // and the right cap sits at 40 - 6 = 34.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "image textwelll at 0,0");
    EXPECT_EQ(lines[1], "clip 6,0,28,20");
    EXPECT_EQ(lines.back(), "image textwellr at 34,0");

    Velmo::TextEditBox without;
    without.Init(&root_, Point{0, 50}, 40, true);
    EXPECT_TRUE(DrawSummary(without).empty());
}

} // namespace
