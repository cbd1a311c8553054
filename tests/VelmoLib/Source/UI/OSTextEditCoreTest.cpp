/*
 * Exercises the text editing core by itself, with no view or window: text, selection, special
 * keys, hit testing, scrolling and drawing. A typical test sets text and a selection, makes one
 * call, and compares the text and the offsets, which count UTF-16 units. Checks that depend on
 * positions first lay the text out with RecalcLayout, since points, lines and scroll come from the
 * layout. Drawing is checked by the graphics calls it makes, and the fixed metrics of the fake
 * engine let each expected coordinate be worked out by hand.
 */
#include "OSTextEditCore.h"

#include "CarbonKeyboard.h"
#include "Gc.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Velmo::OSTextEditCore;

namespace {

constexpr uint32_t kCmd = cmdKey;
constexpr uint32_t kShift = shiftKey;
constexpr uint32_t kOption = optionKey;

// "a", U+1F600 as a surrogate pair, "b".
const std::vector<uint16_t> kEmojiText = {'a', 0xD83D, 0xDE00, 'b'};

UString Ascii(const std::string& text)
{
    return UString(text, UString::kASCII);
}

// Takes raw UTF-16 units, so that a test can place each half of a surrogate pair exactly; Ascii
// cannot express them.
UString Units(const std::vector<uint16_t>& units)
{
    return UString(units.data(), static_cast<UString::size_type>(units.size()));
}

std::vector<uint16_t> UnitsOf(const UString& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

// Keeps the notices in order, true for a caret and false for a range. Setting up a test can send
// notices too, so a test clears the list or remembers the count before the step it checks.
class RecordingListener : public OSTextEditCore::Listener {
public:
    virtual ~RecordingListener() = default;
    void LayoutInvalidated() override { ++fInvalidations; }
    void SelectionChanged(bool isCaret) override { fSelectionChanges.push_back(isCaret); }

    int fInvalidations = 0;
    std::vector<bool> fSelectionChanges;
};

// The fixed-metric engine at 10 points: every unit advances 5, ascent 8,
// descent 2.
class OSTextEditCoreTest : public ::testing::Test {
protected:
    // The advance follows the font size: 5 points at size 10, and 1 point at the size 2 that the
    // scrolling tests switch to.
    OSTextEditCoreTest() { fCore.SetFont(Ascii("Liberation Sans"), 10); }
    // The backend choice outlives the fixture, so pango is selected again for the tests that run
    // afterwards.
    ~OSTextEditCoreTest() override { plat::SelectTextBackend(plat::TextBackend::pango); }

    // Compares the ends as the core stores them, unsorted: a selection made backwards from 4 to 1
    // must read 4, 1 and not 1, 4.
    void ExpectSelection(unsigned long start, unsigned long end, const std::string& what)
    {
        EXPECT_EQ(fCore.SelectionStart(), start) << what;
        EXPECT_EQ(fCore.SelectionEnd(), end) << what;
    }

    // The layout comes first because it also settles the scroll that the drawing is shifted by; a
    // caller can read Scroll() afterwards. The width is fixed at 100, so tests that need wrapped
    // lines do their own layout.
    std::vector<plat::GcCall> Draw(bool active, bool caretVisible)
    {
        EXPECT_TRUE(fCore.RecalcLayout(100));
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        fCore.Draw(gc, Velmo::RGBAColor{0, 0, 1, 1}, active, caretVisible);
        return recorder.Calls();
    }

    // The core paints both the caret and the highlight as filled rectangles, so these are what a
    // test looks at to tell which of them was drawn.
    static std::vector<plat::Rect> FilledRects(const std::vector<plat::GcCall>& calls)
    {
        std::vector<plat::Rect> rects;
        for (const plat::GcCall& call : calls)
            if (call.op == plat::GcOp::fillRect)
                rects.push_back(call.rect);
        return rects;
    }

    // Selected before the core makes its layout.
    bool fFakeEngine = (plat::SelectTextBackend(plat::TextBackend::fake), true);
    // Members are built in the order of declaration: the engine is chosen, then the listener
    // exists, then the core is made with a reference to it. Moving fCore up would break both
    // dependencies.
    RecordingListener fListener;
    OSTextEditCore fCore{fListener};
};

TEST(BoundTest, ClampsIntoTheRange)
{
    EXPECT_EQ(Velmo::Bound(7, 0, 5), 5u);
    EXPECT_EQ(Velmo::Bound(3, 0, 5), 3u);
    EXPECT_EQ(Velmo::Bound(1, 2, 5), 2u);
    EXPECT_EQ(Velmo::Bound(99, 0, 0), 0u);
}

TEST_F(OSTextEditCoreTest, SetTextPutsTheCaretAtTheEndAndSelectionsAreBounded)
{
    fCore.SetText(Ascii("hello"));
    EXPECT_EQ(fCore.GetText().utf8_str(), "hello");
    EXPECT_EQ(fCore.Length(), 5u);
    ExpectSelection(5, 5, "after SetText");
    EXPECT_EQ(fCore.Scroll(), 0);

    // Both ends lie past the length of 5, so each becomes 5 and what is left is a caret, not a
    // selection.
    fCore.SetSelection(7, 99);
    ExpectSelection(5, 5, "both bounded");
    EXPECT_FALSE(fCore.HasSelection());

    // The direction is kept in the start and end, while GetSelection hands out the sorted range 1
    // to 4, which covers "ell".
    fCore.SetSelection(4, 1);
    ExpectSelection(4, 1, "backwards");
    unsigned long from = 0;
    unsigned long to = 0;
    fCore.GetSelection(from, to);
    EXPECT_EQ(from, 1u);
    EXPECT_EQ(to, 4u);
    EXPECT_EQ(fCore.SelectedText().utf8_str(), "ell");

    fCore.SelectAll();
    ExpectSelection(0, 5, "select all");
}

TEST_F(OSTextEditCoreTest, TellsTheViewAboutSelectionChangesOnlyWhenThereIsOne)
{
    fCore.SetText(Ascii("hello"));
    fListener.fSelectionChanges.clear();
    const int invalidations = fListener.fInvalidations;

    // SetText already left the caret at 5, so this sets what is there and must cause neither a
    // notice nor an invalidation.
    fCore.SetSelection(5, 5);
    EXPECT_TRUE(fListener.fSelectionChanges.empty());
    EXPECT_EQ(fListener.fInvalidations, invalidations);

    // The first call makes a range and reports false, the second makes a caret and reports true.
    fCore.SetSelection(1, 3);
    fCore.SetSelection(2, 2);
    EXPECT_EQ(fListener.fSelectionChanges, (std::vector<bool>{false, true}));
    EXPECT_GT(fListener.fInvalidations, invalidations);
}

// The start is the anchor and the end is the side that moves: shift-left from 3, 3 gives 3, 2. On
// a single line, up and down go to the two ends of the text.
TEST_F(OSTextEditCoreTest, SpecialKeysEditAndMoveTheSelection)
{
    struct Case {
        const char* what;
        const char* text;
        unsigned long start, end;
        unsigned char charCode;
        uint32_t modifiers;
        const char* resultText;
        unsigned long resultStart, resultEnd;
    };
    // Option-left stops at the start of a word, 6 in "hello world", and option-right at the end of
    // one, 5. From the selection 0 to 11 option-left works from the moving end, 11, and so also
    // lands on 6. Deleting with a selection removes just that range, in either direction: 4, 1 in
    // "hello" leaves "ho".
    const Case cases[] = {
        {"home", "hello", 3, 3, 1, 0, "hello", 0, 0},
        {"end", "hello", 1, 1, 4, 0, "hello", 5, 5},
        {"backspace at 0 deletes nothing", "hello", 0, 0, 8, 0, "hello", 0, 0},
        {"backspace", "hello", 3, 3, 8, 0, "helo", 2, 2},
        {"backspace deletes the selection only", "hello", 1, 3, 8, 0, "hlo", 1, 1},
        {"forward delete at the end deletes nothing", "hello", 5, 5, 127, 0, "hello", 5, 5},
        {"forward delete", "hello", 0, 0, 127, 0, "ello", 0, 0},
        {"forward delete of a selection", "hello", 4, 1, 127, 0, "ho", 1, 1},
        {"left", "hello", 3, 3, 28, 0, "hello", 2, 2},
        {"left at 0", "hello", 0, 0, 28, 0, "hello", 0, 0},
        {"left collapses a selection to its start", "hello", 4, 1, 28, 0, "hello", 1, 1},
        {"shift-left extends", "hello", 3, 3, 28, kShift, "hello", 3, 2},
        {"cmd-left", "hello", 4, 4, 28, kCmd, "hello", 0, 0},
        {"cmd-shift-left", "hello", 4, 4, 28, kCmd | kShift, "hello", 4, 0},
        {"option-left by word", "hello world", 11, 11, 28, kOption, "hello world", 6, 6},
        {"option-left from a selection", "hello world", 0, 11, 28, kOption, "hello world", 6, 6},
        {"right", "hello", 3, 3, 29, 0, "hello", 4, 4},
        {"right at the end", "hello", 5, 5, 29, 0, "hello", 5, 5},
        {"right collapses a selection to its end", "hello", 4, 1, 29, 0, "hello", 4, 4},
        {"shift-right extends", "hello", 2, 2, 29, kShift, "hello", 2, 3},
        {"option-right by word", "hello world", 0, 0, 29, kOption, "hello world", 5, 5},
        {"cmd-right", "hello", 2, 2, 29, kCmd, "hello", 5, 5},
        {"cmd-shift-right", "hello", 2, 2, 29, kCmd | kShift, "hello", 2, 5},
        {"up", "hello", 3, 3, 30, 0, "hello", 0, 0},
        {"shift-up", "hello", 3, 3, 30, kShift, "hello", 3, 0},
        {"down", "hello", 3, 3, 31, 0, "hello", 5, 5},
        {"shift-down", "hello", 2, 2, 31, kShift, "hello", 2, 5},
    };
    // Text and selection are set afresh for each row, so the rows do not depend on their order.
    for (const Case& c : cases) {
        fCore.SetText(Ascii(c.text));
        fCore.SetSelection(c.start, c.end);
        // The key counts as handled even when it changes nothing, as with left at 0 or backspace
        // at 0.
        EXPECT_TRUE(fCore.HandleSpecialKey(c.charCode, c.modifiers)) << c.what;
        EXPECT_EQ(fCore.GetText().utf8_str(), c.resultText) << c.what;
        ExpectSelection(c.resultStart, c.resultEnd, c.what);
    }
}

TEST_F(OSTextEditCoreTest, OtherKeysAreNotSpecial)
{
    fCore.SetText(Ascii("hello"));
    fCore.SetSelection(2, 2);
    // Return, Enter, Escape and Tab are among these: the field above the core decides what they
    // do, so the core has to answer false and leave text and selection as they were.
    for (unsigned char code : std::vector<unsigned char>{0, 3, 9, 13, 27, 32, 'a', 200}) {
        EXPECT_FALSE(fCore.HandleSpecialKey(code, 0)) << int(code);
        EXPECT_EQ(fCore.GetText().utf8_str(), "hello");
        ExpectSelection(2, 2, "unchanged");
    }
}

// In the four units the pair takes offsets 1 and 2 and "b" is at 3, so offset 2 is the one place
// where an edit or a caret would split it. Left from 3 therefore goes to 1, and right from 1 goes
// to 3.
TEST_F(OSTextEditCoreTest, EditingNeverSplitsASurrogatePair)
{
    struct Case {
        const char* what;
        unsigned long start, end;
        unsigned char charCode;
        uint32_t modifiers;
        std::vector<uint16_t> resultText;
        unsigned long resultStart, resultEnd;
    };
    const Case cases[] = {
        {"backspace after the pair", 3, 3, 8, 0, {'a', 'b'}, 1, 1},
        {"forward delete before the pair", 1, 1, 127, 0, {'a', 'b'}, 1, 1},
        {"left over the pair", 3, 3, 28, 0, kEmojiText, 1, 1},
        {"right over the pair", 1, 1, 29, 0, kEmojiText, 3, 3},
        {"shift-right over the pair", 1, 1, 29, kShift, kEmojiText, 1, 3},
        {"backspace of the last unit", 4, 4, 8, 0, {'a', 0xD83D, 0xDE00}, 3, 3},
    };
    for (const Case& c : cases) {
        fCore.SetText(Units(kEmojiText));
        fCore.SetSelection(c.start, c.end);
        EXPECT_TRUE(fCore.HandleSpecialKey(c.charCode, c.modifiers)) << c.what;
        EXPECT_EQ(UnitsOf(fCore.GetText()), c.resultText) << c.what;
        ExpectSelection(c.resultStart, c.resultEnd, c.what);
    }

    // Offsets inside the pair are moved to its start.
    fCore.SetText(Units(kEmojiText));
    fCore.SetSelection(2, 2);
    ExpectSelection(1, 1, "caret inside the pair");
    fCore.SetSelection(0, 2);
    ExpectSelection(0, 1, "selection end inside the pair");
    EXPECT_EQ(UnitsOf(fCore.SelectedText()), (std::vector<uint16_t>{'a'}));

    // Inserting at a caret keeps the pair whole.
    fCore.SetSelection(3, 3);
    // Two units go in at offset 3, so the caret ends at 5, behind both of them.
    fCore.InsertText(Units({0xD83C, 0xDFB5}));
    EXPECT_EQ(UnitsOf(fCore.GetText()), (std::vector<uint16_t>{'a', 0xD83D, 0xDE00, 0xD83C, 0xDFB5, 'b'}));
    ExpectSelection(5, 5, "after the inserted pair");
}

TEST_F(OSTextEditCoreTest, HitTestingNeverLandsInsideAPair)
{
    fCore.SetText(Units(kEmojiText));
    ASSERT_TRUE(fCore.RecalcLayout(100));
    // The four units span 20 points. Half-point steps try both halves of each unit, and going on
    // to 25 also covers points right of the text.
    for (float x = 0; x <= 25; x += 0.5f) {
        const unsigned long offset = fCore.PointToOffset(Velmo::Point{x, 5});
        EXPECT_NE(offset, 2u) << "x " << x;
        EXPECT_LE(offset, 4u) << "x " << x;
    }
}

TEST_F(OSTextEditCoreTest, PointsMapToTheNearestOffsetAndBack)
{
    fCore.SetText(Ascii("hello world"));
    ASSERT_TRUE(fCore.RecalcLayout(100));
    struct Case {
        float x;
        unsigned long offset;
    };
    // Units are 5 points wide; a point maps to the nearer edge of its unit.
    const Case cases[] = {{-10, 0}, {0, 0}, {2, 0}, {3, 1}, {12, 2}, {13, 3}, {54, 11}, {500, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(fCore.PointToOffset(Velmo::Point{c.x, 5}), c.offset) << "x " << c.x;
    for (unsigned long offset = 0; offset <= fCore.Length(); ++offset)
        EXPECT_EQ(fCore.PointToOffset(Velmo::Point{5.0f * static_cast<float>(offset), 5}), offset);

    // No layout is made after the text is emptied, and the answer still has to be 0.
    fCore.SetText(UString());
    EXPECT_EQ(fCore.PointToOffset(Velmo::Point{30, 5}), 0u);
}

TEST_F(OSTextEditCoreTest, ClicksPlaceTheCaretDoubleClicksSelectAWordAndDragsExtend)
{
    fCore.SetText(Ascii("hello world"));
    ASSERT_TRUE(fCore.RecalcLayout(100));

    fCore.Click(Velmo::Point{12, 5}, false);
    ExpectSelection(2, 2, "click");
    // The point maps to offset 2, inside "hello", so the selection grows to the whole word, 0 to
    // 5.
    fCore.Click(Velmo::Point{12, 5}, true);
    ExpectSelection(0, 5, "double click on hello");

    fCore.Click(Velmo::Point{37, 5}, false);
    fCore.Click(Velmo::Point{37, 5}, true);
    ExpectSelection(6, 11, "double click on world");

    fCore.Click(Velmo::Point{12, 5}, false);
    // Dragging moves only the end; the anchor stays at 2 where the click put it. Tracking back to
    // x 0 therefore gives the backwards selection 2, 0.
    fCore.Track(Velmo::Point{50, 5});
    ExpectSelection(2, 10, "drag right");
    fCore.Track(Velmo::Point{0, 5});
    ExpectSelection(2, 0, "drag back past the start");
}

TEST_F(OSTextEditCoreTest, TheLayoutScrollsTheCaretIntoView)
{
    // At 2 points every unit is 1 point wide.
    fCore.SetFont(Ascii("Liberation Sans"), 2);
    struct Step {
        const char* what;
        unsigned char key;
        long scroll;
    };
    // Asking for the caret to be kept in view does not scroll by itself; the scroll is worked out
    // in the layout that follows.
    fCore.KeepCaretInView();
    fCore.InsertText(Ascii(std::string(103, 'x')));
    ASSERT_TRUE(fCore.RecalcLayout(100));
    // The caret 3 points past the right edge: it ends 2 points inside it.
    EXPECT_EQ(fCore.Scroll(), 5);

    // The steps build on one another and make no KeepCaretInView call of their own. After end the
    // caret is at 103 with a scroll of 5; left moves it to 102, which shows at 97 and needs no
    // scrolling.
    const Step steps[] = {
        {"home", 1, 0},
        {"right stays in view", 29, 0},
        {"end", 4, 5},
        {"left stays in view", 28, 5},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(fCore.HandleSpecialKey(step.key, 0));
        ASSERT_TRUE(fCore.RecalcLayout(100));
        EXPECT_EQ(fCore.Scroll(), step.scroll) << step.what;
    }

    // Without keep-caret-in-view nothing scrolls; SetText scrolls back home.
    fCore.SetSelection(0, 0);
    ASSERT_TRUE(fCore.RecalcLayout(100));
    EXPECT_EQ(fCore.Scroll(), 5);
    fCore.SetText(Ascii("short"));
    EXPECT_EQ(fCore.Scroll(), 0);

    // Clicks hit the scrolled text.
    fCore.SetText(Ascii(std::string(103, 'x')));
    fCore.KeepCaretInView();
    fCore.InvalidateLayout();
    ASSERT_TRUE(fCore.RecalcLayout(100));
    // SetText left the caret at 103, so the layout scrolled by 5 again. View x 10 is then text x
    // 15, and with units 1 point wide that is offset 15.
    EXPECT_EQ(fCore.PointToOffset(Velmo::Point{10, 1}), 15u);
}

TEST_F(OSTextEditCoreTest, LineTableEndsPastTheTextAndAlignedTextWrapsAtTheFieldWidth)
{
    fCore.SetText(Ascii("abc"));
    ASSERT_TRUE(fCore.RecalcLayout(100));
    ASSERT_EQ(fCore.Lines().size(), 1u);
    // The last line ends one past the text, 4 for three units, so that the offset at the end of
    // the text still falls inside a line.
    EXPECT_EQ(fCore.Lines()[0].end, 4u);
    EXPECT_FLOAT_EQ(fCore.Lines()[0].ascent, 8.0f);
    EXPECT_FLOAT_EQ(fCore.Lines()[0].descent, 2.0f);
    EXPECT_FLOAT_EQ(fCore.TextWidth(), 15.0f);

    // Start-aligned text stays on one line in a narrow field.
    fCore.SetText(Ascii("aaaa bbbb cccc"));
    ASSERT_TRUE(fCore.RecalcLayout(30));
    EXPECT_EQ(fCore.Lines().size(), 1u);

    // With this flush the text wraps. A width of 30 holds six units, so the lines break after each
    // space, at 5 and 10, and the last ends at 15, one past the 14 units.
    fCore.SetFlush(0.5f);
    ASSERT_TRUE(fCore.RecalcLayout(30));
    ASSERT_EQ(fCore.Lines().size(), 3u);
    EXPECT_EQ(fCore.Lines()[0].end, 5u);
    EXPECT_EQ(fCore.Lines()[1].end, 10u);
    EXPECT_EQ(fCore.Lines()[2].end, 15u);

    // A negative width fails and leaves the layout invalid until it succeeds.
    fCore.InvalidateLayout();
    EXPECT_FALSE(fCore.RecalcLayout(-4));
    EXPECT_FALSE(fCore.IsLayoutValid());
    EXPECT_TRUE(fCore.RecalcLayout(30));
    EXPECT_TRUE(fCore.IsLayoutValid());
}

TEST_F(OSTextEditCoreTest, DrawsTheCaretOnlyWhileActiveAndVisible)
{
    fCore.SetText(Ascii("abc"));
    // Three units of 5 put the caret at x 15; it is 1 wide and as tall as the line, ascent 8 plus
    // descent 2.
    const plat::Rect caretAtEnd{15, 0, 1, 10};
    struct Case {
        bool active;
        bool caretVisible;
        bool caretDrawn;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        const std::vector<plat::GcCall> calls = Draw(c.active, c.caretVisible);
        const std::vector<plat::Rect> rects = FilledRects(calls);
        EXPECT_EQ(rects.size(), c.caretDrawn ? 1u : 0u) << c.active << c.caretVisible;
        // The size check above does not stop the test when it fails, so the index needs its own
        // guard.
        if (c.caretDrawn && !rects.empty()) {
            EXPECT_EQ(rects[0], caretAtEnd);
        }
        std::vector<plat::Point> lineOrigins;
        for (const plat::GcCall& call : calls)
            if (call.op == plat::GcOp::drawTextLine)
                lineOrigins.push_back(call.point);
        // The first baseline lies the ascent, rounded up, below the top.
        EXPECT_EQ(lineOrigins, (std::vector<plat::Point>{{0, 8}}));
    }
}

TEST_F(OSTextEditCoreTest, DrawsTheHighlightBehindTheTextAndShiftsByTheScroll)
{
    fCore.SetText(Ascii("hello"));
    fCore.SetSelection(1, 3);
    // The caret is asked for as well, but with a selection only the highlight is filled: from x 5,
    // two units or 10 points wide.
    std::vector<plat::GcCall> calls = Draw(true, true);
    std::vector<plat::Rect> rects = FilledRects(calls);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (plat::Rect{5, 0, 10, 10}));
    // Both start one past the last call, so a highlight that is never drawn cannot pass as coming
    // before the text.
    size_t highlight = calls.size();
    size_t text = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].op == plat::GcOp::fillRect)
            highlight = i;
        if (calls[i].op == plat::GcOp::drawTextLine)
            text = i;
    }
    EXPECT_LT(highlight, text);
    EXPECT_TRUE(FilledRects(Draw(false, true)).empty());

    fCore.SetFont(Ascii("Liberation Sans"), 2);
    fCore.SetText(Ascii(std::string(103, 'x')));
    fCore.KeepCaretInView();
    // The caret belongs at 103 in the text and the scroll is 5, so it is drawn at 98, while the
    // line itself starts at -5.
    calls = Draw(true, true);
    ASSERT_EQ(fCore.Scroll(), 5);
    rects = FilledRects(calls);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].x, 103.0f - 5.0f);
    for (const plat::GcCall& call : calls) {
        if (call.op == plat::GcOp::drawTextLine) {
            EXPECT_FLOAT_EQ(call.point.x, -5.0f);
        }
    }
}

TEST_F(OSTextEditCoreTest, TheCaretIsDrawnOnceOnWrappedLines)
{
    fCore.SetFlush(0.5f);
    fCore.SetText(Ascii("aaaa bbbb cccc"));
    // Offset 5 is both the end of the first line and the start of the second, the case where a
    // caret could be drawn twice. The others are the start of the text, the middle of a line and
    // the end of the text.
    for (unsigned long caret : {0ul, 5ul, 7ul, 14ul}) {
        fCore.SetSelection(caret, caret);
        fCore.InvalidateLayout();
        // The Draw helper is of no use here: at its width of 100 the text, 70 points long, would
        // stay on one line.
        EXPECT_TRUE(fCore.RecalcLayout(30));
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        fCore.Draw(gc, Velmo::RGBAColor{}, true, true);
        EXPECT_EQ(FilledRects(recorder.Calls()).size(), 1u) << "caret " << caret;
    }
}

} // namespace
