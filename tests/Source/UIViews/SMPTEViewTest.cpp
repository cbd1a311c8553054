/*
 * Exercises a time code counter made of four two-digit fields that the user edits by clicking and
 * typing. A click gives a field the focus, and keys then go through ViewInput to the focused
 * field, which changes its value and reports to the counter's listeners. Set fills the fields from
 * a packed count without reporting, and is ignored while an entry is under way. Tests therefore
 * end an entry with Return or Escape before they rely on Set again.
 */
#include "SMPTEView.h"

#include "ViewInput.h"
#include "WidgetFixture.h"
#include "WidgetSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;
namespace ViewInput = Velmo::ViewInput;
namespace WidgetKeys = Velmo::WidgetKeys;


// The order is that of the counter's fields, since the values are passed to GetField as indices.
enum Field { kHours, kMinutes, kSeconds, kFrames };

// The counter lies at (50, 40); its fields at x 1, 51, 103 and 156 in it.
class SMPTEViewTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        counter_.Init(&root_, Point{50, 40});
        log_.DependUpon(&counter_);
    }

    // ViewInput holds the focus outside the fixture, so a test that ends during an entry has to
    // give it up here, while the counter and its fields still exist.
    void TearDown() override
    {
        if (Velmo::View* focused = ViewInput::FocusedView())
            focused->EnableKeyFocus(false);
        WidgetTest::TearDown();
    }

    void Focus(Field field)
    {
        const Velmo::Rect r = counter_.GetField(field)->GetRect();
        Down(50 + r.x + 3, 40 + r.y + 3);
        Up();
    }

    static void Key(unsigned char code) { ViewInput::TextInput(UString(), 0, code); }
    // Sends one key per character, with the character as text and its code as key code, so a
    // string of n characters makes n separate key events.
    static void Type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c)
            ViewInput::TextInput(U(std::string(1, *c).c_str()), 0, static_cast<unsigned char>(*c));
    }

    // GetField returns a pointer to the field, and the field itself converts to its number;
    // assigning to the field sets that number.
    uint8_t Value(Field field) const { return *counter_.GetField(field); }

    Velmo::SMPTEView counter_;
};

TEST_F(SMPTEViewTest, TheCounterIsSizedToItsBackgroundWithFourTwoDigitFields)
{
    EXPECT_EQ(counter_.GetRect().width, 202);
    EXPECT_EQ(counter_.GetRect().height, 22);
    const float places[] = {1, 51, 103, 156};
    for (int i = 0; i < 4; ++i) {
        const Velmo::Rect r = counter_.GetField(static_cast<size_t>(i))->GetRect();
        EXPECT_EQ(r.x, places[i]);
        EXPECT_EQ(r.width, 44) << "two digit images";
        EXPECT_EQ(r.height, 22);
    }
}

TEST_F(SMPTEViewTest, DigitsReplaceThenAppendAndADigitThatLeavesTheRangeIsIgnored)
{
    struct Case {
        const char* name;
        Field field;
        uint8_t start;
        const char* typed;
        uint8_t value;
    };
    // The first digit replaces the old value and a later one gives value x 10 + digit, kept only
    // if it fits the field. For "253" in hours, 2 replaces 7, 25 is over 23 and is dropped, and 3
    // makes 23.
    const Case cases[] = {
        {"hours: 2 then 5 (25 > 23) then 3", kHours, 7, "253", 23},
        {"a third digit changes nothing", kHours, 0, "124", 12},
        {"minutes take 59", kMinutes, 0, "59", 59},
        {"minutes refuse 60: the 0 is ignored", kMinutes, 0, "60", 6},
        {"frames stop at 29", kFrames, 0, "35", 3},
        {"frames take 29", kFrames, 0, "29", 29},
        {"a letter changes nothing", kSeconds, 42, "x", 42},
    };
    for (const Case& c : cases) {
        counter_.Set(0);
        *counter_.GetField(c.field) = c.start;
        Focus(c.field);
        // Emptied after the click, so that only the typed keys are counted.
        log_.messages.clear();
        Type(c.typed);
        EXPECT_EQ(Value(c.field), c.value) << c.name;
        EXPECT_EQ(log_.messages.size(), std::string(c.typed).size()) << c.name << ": every key reports";
        // Ends the entry; without this the next round's Set(0) would be ignored.
        Key(WidgetKeys::kReturn);
    }
}

TEST_F(SMPTEViewTest, ArrowsWrapReturnAndEscapeEndTheEntryAndTabOnlyMoves)
{
    counter_.Set(MakeSyncCount(0, 0, 0, 29));
    Focus(kFrames);
    log_.messages.clear();
    Key(WidgetKeys::kUpArrow);
    EXPECT_EQ(Value(kFrames), 0) << "up at 29 wraps to 0 whatever the format";
    Key(WidgetKeys::kDownArrow);
    EXPECT_EQ(Value(kFrames), 29) << "down at 0 wraps to 29";
    EXPECT_EQ(log_.messages.size(), 2u);

    // Tab from frames goes to hours, left arrow from hours back to frames.
    Key(WidgetKeys::kTab);
    EXPECT_TRUE(counter_.GetField(kHours)->HasFocus());
    Key(WidgetKeys::kLeftArrow);
    EXPECT_TRUE(counter_.GetField(kFrames)->HasFocus());
    Key(WidgetKeys::kRightArrow);
    EXPECT_TRUE(counter_.GetField(kHours)->HasFocus());
    EXPECT_EQ(log_.messages.size(), 2u) << "moving between fields reports nothing";

    // Escape restores the value the field had when it took the focus.
    Type("12");
    // The typed 12 replaced 0, so the 0 after Escape shows that the old value came back.
    ASSERT_EQ(Value(kHours), 12);
    Key(WidgetKeys::kEscape);
    EXPECT_EQ(Value(kHours), 0);
    EXPECT_FALSE(counter_.IsEditing());
    // Two arrow keys, two digits and Escape make five.
    EXPECT_EQ(log_.messages.size(), 5u) << "Escape reports too";

    Focus(kMinutes);
    Type("45");
    Key(WidgetKeys::kReturn);
    EXPECT_FALSE(counter_.IsEditing());
    // The frames still hold the 29 that the down arrow left there.
    EXPECT_EQ(counter_.Get(), MakeSyncCount(0, 45, 0, 29));
}

TEST_F(SMPTEViewTest, SetDropsFlagBitsNeverReportsAndWaitsWhileTheUserTypes)
{
    // Each part carries bits above its number: 0x61 keeps 1 and 0x44 keeps 4. Get returns the
    // count without them.
    counter_.Set(MakeSyncCount(0x61, 0x42, 0x43, 0x44));
    EXPECT_EQ(Value(kHours), 1) << "rate bits above the hours go";
    EXPECT_EQ(Value(kMinutes), 2);
    EXPECT_EQ(Value(kSeconds), 3);
    EXPECT_EQ(Value(kFrames), 4) << "the sign bit goes";
    EXPECT_EQ(counter_.Get(), MakeSyncCount(1, 2, 3, 4));
    EXPECT_TRUE(log_.messages.empty());

    // Time code arriving while the user types leaves the entry alone.
    Focus(kMinutes);
    Type("3");
    // Must neither overwrite the 3 nor restart the entry: the next digit is still appended, which
    // gives 31.
    counter_.Set(MakeSyncCount(9, 9, 9, 9));
    Type("1");
    EXPECT_EQ(counter_.Get(), MakeSyncCount(1, 31, 3, 4));
    Key(WidgetKeys::kReturn);
    counter_.Set(MakeSyncCount(9, 9, 9, 9));
    EXPECT_EQ(counter_.Get(), MakeSyncCount(9, 9, 9, 9)) << "once the entry is over, Set shows again";
}

TEST_F(SMPTEViewTest, FieldsDrawTheirDigitImagesAndAWashWhileFocused)
{
    // Every value shows the images of its own digits, whatever was shown before.
    for (uint8_t value : {uint8_t{7}, uint8_t{59}, uint8_t{30}, uint8_t{7}, uint8_t{0}}) {
        *counter_.GetField(kMinutes) = value;
        const std::vector<std::string> lines = DrawSummary(*counter_.GetField(kMinutes));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "image counterdig" + std::to_string(value / 10) + " at 0,0");
        EXPECT_EQ(lines[1], "image counterdig" + std::to_string(value % 10) + " at 22,0");
    }
    EXPECT_EQ(DrawSummary(counter_), (std::vector<std::string>{"image counternondrop at 0,0"}));
    counter_.fDropFrame = true;
    EXPECT_EQ(DrawSummary(counter_), (std::vector<std::string>{"image counterdrop at 0,0"}));

    // The wash is a plain fill, so the graphics calls are recorded and searched directly. The
    // context gets the recorder for this one DoDraw and is detached again afterwards.
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    Focus(kSeconds);
    Velmo::DrawingContext dc;
    dc.SetDrawEventContextInfo(&gc, 1);
    counter_.GetField(kSeconds)->DoDraw(dc);
    dc.SetDrawEventContextInfo(nullptr, 1);
    // A translucent cyan fill over the whole field.
    bool washed = false;
    // Holds the latest fill colour, because a fillRect call is painted in the colour set before
    // it. One matching fill 44 wide, the full width of the field, is enough.
    plat::Color fill{};
    for (const plat::GcCall& call : recorder.Calls()) {
        if (call.op == plat::GcOp::setFillColor)
            fill = call.color;
        if (call.op == plat::GcOp::fillRect)
            washed = washed || (fill.blue == 1.0f && fill.red < 0.5f && fill.alpha < 0.5f && call.rect.width == 44);
    }
    EXPECT_TRUE(washed);
}

} // namespace
