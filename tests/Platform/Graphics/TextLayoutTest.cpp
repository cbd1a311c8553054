/*
 * Tests text layout against two engines. The fake one has simple fixed metrics, so its tests can
 * state exact positions; the Pango one depends on installed fonts and is checked with tolerances
 * and comparisons. Tests named TextLayoutBackendTest run once per engine and hold what both must
 * obey. The usual path is to set text and properties on a TextLayout, whose layout is worked out
 * when a measurement is asked for, then to query lines and carets or draw into a recorder or
 * bitmap. Offsets count UTF-16 units, not characters.
 */
#include "Bitmap.h"
#include "FontRequirement.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using plat::CursorUnit;
using plat::TextBackend;
using plat::TextLayout;

void SetText(TextLayout& layout, const std::u16string& text)
{
    // The length goes along with the pointer, so a NUL inside the text does not end it.
    layout.SetText(reinterpret_cast<const uint16_t*>(text.data()), text.size());
}

// Returns whether the name was found. After a failed lookup the layout keeps the font it had.
bool SetFont(TextLayout& layout, const std::u16string& name)
{
    return layout.SetFontByFullName(reinterpret_cast<const uint16_t*>(name.data()), name.size());
}

// Turns recorded text into a string that can be compared with a u"" literal.
std::u16string Units(const std::vector<uint16_t>& units)
{
    return {units.begin(), units.end()};
}

// ---- Behaviour both engines share ----

class TextLayoutBackendTest : public ::testing::TestWithParam<TextBackend> {};

// Each TEST_P below runs once per engine, and the lambda gives the runs the suffixes Fake and
// Pango in place of bare indexes.
INSTANTIATE_TEST_SUITE_P(Engines, TextLayoutBackendTest, ::testing::Values(TextBackend::fake, TextBackend::pango),
                         [](const ::testing::TestParamInfo<TextBackend>& engine) {
                             return engine.param == TextBackend::fake ? "Fake" : "Pango";
                         });

// Takes each caret offset to a point and back again, and expects the same offset on the same line,
// whatever the alignment or wrapping.
TEST_P(TextLayoutBackendTest, EveryCaretPositionHitTestsBackToItself)
{
    struct Case {
        const char* name;
        float flush;
        float lineLength;
        bool wrap;
    };
    const Case cases[] = {
        {"start", 0, 200, false},
        {"centred", 0.5f, 200, false},
        {"end", 1, 200, false},
        {"wrapped", 0, 40, true},
        {"wrapped and centred", 0.5f, 40, true},
    };
    const std::u16string texts[] = {u"Transport", u"a\U0001F600b c", u"Port 1 Out of 16 ports", u""};
    for (const Case& c : cases) {
        for (const std::u16string& text : texts) {
            TextLayout layout(GetParam());
            SetText(layout, text);
            layout.SetLineLength(c.lineLength);
            layout.SetFlush(c.flush);
            layout.SetWrap(c.wrap);
            size_t offset = 0;
            while (true) {
                const plat::TextPosition position = layout.OffsetToPosition(offset, true);
                const float baseline = float(position.line) * layout.LineHeight() + layout.Ascent();
                const plat::TextHit hit = layout.PositionToOffset({position.x, baseline});
                EXPECT_EQ(hit.offset, offset) << c.name << " offset " << offset;
                // The hit may name the offset by the trailing edge of the unit before it. Where a
                // line wraps, that edge belongs to the line above, so the edge has to be passed
                // back along with the offset.
                EXPECT_EQ(layout.OffsetToPosition(hit.offset, hit.leadingEdge).line, position.line) << c.name;
                // The end is a caret position too and is checked before leaving. Moving on from
                // the end stays there, so without this exit the loop would not finish; an empty
                // text leaves after one round.
                if (offset == text.size())
                    break;
                // Steps by cluster, since adding 1 could stop in the middle of the surrogate pair.
                offset = layout.NextCursorPosition(offset, CursorUnit::cluster);
            }
        }
    }
}

TEST_P(TextLayoutBackendTest, SurrogatePairsAreNeverSplit)
{
    const std::u16string text = u"a\U0001F600b\U0001F3B5";
    TextLayout layout(GetParam());
    SetText(layout, text);
    // The units are a at 0, a pair at 1 and 2, b at 3 and a pair at 4 and 5, so 2 and 5 are the
    // offsets that would split a pair.
    const std::vector<size_t> insidePair = {2, 5};
    auto isInside = [&](size_t offset) {
        return std::find(insidePair.begin(), insidePair.end(), offset) != insidePair.end();
    };

    // Going forward the stops are 1, 3, 4 and 6; going back from 6 they are 4, 3, 1 and 0.
    for (size_t offset = 0; offset < text.size(); offset = layout.NextCursorPosition(offset, CursorUnit::cluster))
        EXPECT_FALSE(isInside(layout.NextCursorPosition(offset, CursorUnit::cluster))) << offset;
    for (size_t offset = text.size(); offset > 0;
         offset = layout.PreviousCursorPosition(offset, CursorUnit::cluster))
        EXPECT_FALSE(isInside(layout.PreviousCursorPosition(offset, CursorUnit::cluster))) << offset;

    const float width = layout.Width();
    // Sweeps the line in quarter points from left of the text to past its end, so both halves of
    // each character are hit.
    for (float x = -2; x < width + 4; x += 0.25f)
        EXPECT_FALSE(isInside(layout.PositionToOffset({x, 1}).offset)) << x;

    // An offset inside a pair is taken as the pair's start.
    EXPECT_EQ(layout.OffsetToPosition(2, true).x, layout.OffsetToPosition(1, true).x);
    // The start 2 falls back to 1, so the selection covers the whole pair and not half of it.
    const std::vector<plat::TextRange> ranges = layout.SelectionRanges(0, 2, 3);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].left, layout.OffsetToPosition(1, true).x);
    EXPECT_EQ(ranges[0].right, layout.OffsetToPosition(3, true).x);
}

TEST_P(TextLayoutBackendTest, WordMovesStopAtWordEndsForwardAndWordStartsBack)
{
    TextLayout layout(GetParam());
    SetText(layout, u"hello big world");
    struct Case {
        size_t from;
        size_t next;
        size_t previous;
    };
    // The words span 0 to 5, 6 to 9 and 10 to 15. From 5 a forward move skips the blank and stops
    // after "big" at 9; from 12 a backward move goes to the start of the same word, 10, while from
    // 10 or before it would go to an earlier one.
    const Case cases[] = {
        {0, 5, 0}, {2, 5, 0}, {5, 9, 0}, {6, 9, 0}, {9, 15, 6}, {12, 15, 10}, {15, 15, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout.NextCursorPosition(c.from, CursorUnit::word), c.next) << c.from;
        EXPECT_EQ(layout.PreviousCursorPosition(c.from, CursorUnit::word), c.previous) << c.from;
    }
    // An offset past the end is brought back to the text length, 15.
    EXPECT_EQ(layout.NextCursorPosition(99, CursorUnit::cluster), 15u);
}

TEST_P(TextLayoutBackendTest, SettersWithUnchangedValuesDoNotRecompute)
{
    TextLayout layout(GetParam());
    SetText(layout, u"Status");
    layout.SetPointSize(12);
    layout.SetLineLength(100);
    // Forces the layout now. Setters only mark it as outdated, so without this query the first
    // pass would be counted after the baseline was taken.
    layout.Width();
    const size_t before = layout.RecalculationCount();

    SetText(layout, u"Status");
    layout.SetPointSize(12);
    layout.SetLineLength(100);
    // These three set what a new layout already has: no wrapping, no truncation and a plain face.
    layout.SetWrap(false);
    layout.SetTruncation(plat::Truncation::none);
    layout.SetFace({});
    layout.SetFlush(0.5f); // alignment needs no new layout
    layout.Width();
    // Asks for the new alignment to be applied, which must happen without another pass.
    layout.LineX(0);
    EXPECT_EQ(layout.RecalculationCount(), before);

    layout.SetPointSize(14);
    layout.Ascent();
    layout.Descent();
    // Two queries after one change share a single pass.
    EXPECT_EQ(layout.RecalculationCount(), before + 1);
}

TEST_P(TextLayoutBackendTest, LineBreaksEndLinesUnlessSingleParagraph)
{
    TextLayout layout(GetParam());
    SetText(layout, u"one\rtwo\nthree");
    ASSERT_EQ(layout.LineCount(), 3u);
    // The breaks sit at 3 and 7. Each reported offset is the start of the following line, one past
    // the break character.
    EXPECT_EQ(layout.SoftLineBreaks(), (std::vector<size_t>{4, 8}));
    EXPECT_EQ(layout.LineEnd(2), 13u);
    // A click right of "one" lands before the line break, on the first line.
    const plat::TextHit hit = layout.PositionToOffset({500, 1});
    // Offset 4 would already be the start of "two", so the caret would jump a line down from the
    // click.
    EXPECT_EQ(hit.offset, 3u);
    EXPECT_EQ(layout.OffsetToPosition(hit.offset, hit.leadingEdge).line, 0u);

    // In this mode the break characters stay in the text, so the single line still ends at 13, but
    // they no longer end a line.
    layout.SetSingleParagraph(true);
    EXPECT_EQ(layout.LineCount(), 1u);
    EXPECT_EQ(layout.LineEnd(0), 13u);
}

// Pango takes UTF-8, in which a lone surrogate has no valid form, and a NUL would end a C string
// early. Such units must be carried through both measuring and drawing.
TEST_P(TextLayoutBackendTest, OddTextsLayOutWithoutHarm)
{
    const std::u16string texts[] = {
        std::u16string{0xD83D},            // lone high surrogate
        std::u16string{0xDE00, 'a'},       // lone low surrogate
        std::u16string{'a', 0, 'b'},       // NUL inside
        u"\U0001F600",                     // emoji, likely from a fallback font
        u"<b>not markup</b> %s %n",        // drawn literally
        std::u16string(2000, u'W'),        // long
    };
    for (const std::u16string& text : texts) {
        TextLayout layout(GetParam());
        SetText(layout, text);
        layout.SetWrap(true);
        layout.SetLineLength(40);
        // Even characters that cannot be shown take up some width.
        EXPECT_GT(layout.Width(), 0) << text.size();
        EXPECT_GE(layout.LineCount(), 1u);
        plat::Bitmap bitmap(60, 30);
        for (size_t line = 0; line < layout.LineCount(); ++line)
            layout.DrawLine(bitmap.Context(), line, {0, 20}, {0, 0, 0, 1});
    }
}

TEST_P(TextLayoutBackendTest, RecordingContextLogsEachLineWithItsAlignedOrigin)
{
    TextLayout layout(GetParam());
    SetText(layout, u"<i>OK</i>");
    layout.SetLineLength(200);
    layout.SetFlush(1);
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    layout.DrawLine(gc, 0, {10, 13}, {0.13f, 1, 0.13f, 1});
    layout.DrawLine(gc, 1, {10, 13}, {0, 0, 0, 1}); // no such line
    ASSERT_EQ(recorder.Calls().size(), 1u);
    const plat::GcCall& call = recorder.Calls()[0];
    EXPECT_EQ(call.op, plat::GcOp::drawTextLine);
    EXPECT_EQ(Units(call.text), u"<i>OK</i>");
    EXPECT_EQ(call.point, (plat::Point{10 + 200 - layout.LineWidth(0), 13}));
    EXPECT_EQ(call.color, (plat::Color{0.13f, 1, 0.13f, 1}));
}

// ---- The fake engine's exact metrics ----

TEST(FakeTextLayout, MetricsFollowThePointSize)
{
    struct Case {
        float size;
        float laidOutSize;
    };
    // Sizes that are not positive are laid out at 12, and huge ones are capped at 4096. Size 18
    // gives ascent 14.4, descent 3.6 and a width of 36 for the four units.
    const Case cases[] = {{10, 10}, {18, 18}, {0, 12}, {-3, 12}, {1e9f, 4096}};
    for (const Case& c : cases) {
        TextLayout layout(TextBackend::fake);
        SetText(layout, u"abcd");
        layout.SetPointSize(c.size);
        EXPECT_FLOAT_EQ(layout.Ascent(), 0.8f * c.laidOutSize) << c.size;
        EXPECT_FLOAT_EQ(layout.Descent(), 0.2f * c.laidOutSize) << c.size;
        EXPECT_FLOAT_EQ(layout.LineHeight(), c.laidOutSize) << c.size;
        EXPECT_FLOAT_EQ(layout.Width(), 4 * 0.5f * c.laidOutSize) << c.size;
    }
}

TEST(FakeTextLayout, AlignmentPlacesTheLineWithinTheLineLength)
{
    struct Case {
        const char* name;
        std::u16string text;
        float flush;
        float x;
    };
    // Size 10: five points per unit.
    const Case cases[] = {
        {"start", u"abcd", 0, 0},
        {"centred", u"abcd", 0.5f, 40},
        {"end", u"abcd", 1, 80},
        {"centred, longer than the line", std::u16string(30, u'x'), 0.5f, -25},
    };
    for (const Case& c : cases) {
        TextLayout layout(TextBackend::fake);
        SetText(layout, c.text);
        layout.SetPointSize(10);
        layout.SetLineLength(100);
        layout.SetFlush(c.flush);
        // The line starts at flush times the free space: 0.5 * (100 - 20) = 40. Thirty units are
        // 150 wide, so the free space is -50 and the line sticks out by 25 on both sides.
        EXPECT_FLOAT_EQ(layout.LineX(0), c.x) << c.name;
        EXPECT_FLOAT_EQ(layout.OffsetToPosition(1, true).x, c.x + 5) << c.name;
        // The unit at offset 1 runs from 5 to 10 with its middle at 7.5. Left of the middle the
        // hit is its leading edge, offset 1; right of it, the trailing edge, offset 2.
        EXPECT_EQ(layout.PositionToOffset({c.x + 7.4f, 5}).offset, 1u) << c.name;
        const plat::TextHit trailing = layout.PositionToOffset({c.x + 7.6f, 5});
        EXPECT_EQ(trailing.offset, 2u) << c.name;
        EXPECT_FALSE(trailing.leadingEdge) << c.name;
    }
}

// Blanks stay on the line they follow, even beyond its end, so "abcde" with three blanks makes a
// line of eight units. A pair counts as two units: after "abcde" it would need a seventh, so it
// moves down whole.
TEST(FakeTextLayout, WrapBreaksAfterBlanksAndCutsOverlongWords)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> lines;
    };
    // Size 10, line length 30: six units fit on a line.
    const Case cases[] = {
        {"at blanks", u"hello world foo", {u"hello ", u"world ", u"foo"}},
        {"blanks hang past the end", u"abcde   fg", {u"abcde   ", u"fg"}},
        {"overlong word", u"abcdefghij", {u"abcdef", u"ghij"}},
        {"pair at the cut", u"abcde\U0001F600x", {u"abcde", u"\U0001F600x"}},
        {"fits", u"abc", {u"abc"}},
    };
    for (const Case& c : cases) {
        TextLayout layout(TextBackend::fake);
        SetText(layout, c.text);
        layout.SetPointSize(10);
        layout.SetLineLength(30);
        layout.SetWrap(true);
        ASSERT_EQ(layout.LineCount(), c.lines.size()) << c.name;
        size_t start = 0;
        for (size_t line = 0; line < c.lines.size(); ++line) {
            // Lines join without gaps, each starting where the one before ended, so blanks at a
            // break belong to a line as well.
            EXPECT_EQ(layout.LineStart(line), start) << c.name << " line " << line;
            start += c.lines[line].size();
            EXPECT_EQ(layout.LineEnd(line), start) << c.name << " line " << line;
        }
        // Width ignores wrapping: "hello world foo" measures 15 * 5 = 75 although no line exceeds
        // 30.
        EXPECT_FLOAT_EQ(layout.Width(), 5.0f * float(c.text.size())) << c.name;
    }

    // Lines stack one line height apart.
    TextLayout layout(TextBackend::fake);
    SetText(layout, u"hello world foo");
    layout.SetPointSize(10);
    layout.SetLineLength(30);
    layout.SetWrap(true);
    EXPECT_EQ(layout.PositionToOffset({0, 25}).offset, 12u);
    EXPECT_EQ(layout.OffsetToPosition(12, true).line, 2u);
    // The offset ending one line and starting the next goes by its edge.
    EXPECT_EQ(layout.OffsetToPosition(6, true).line, 1u);
    EXPECT_EQ(layout.OffsetToPosition(6, false).line, 0u);
    EXPECT_FLOAT_EQ(layout.OffsetToPosition(6, false).x, 30);
}

TEST(FakeTextLayout, TruncationKeepsWhatFitsBesideAnEllipsis)
{
    struct Case {
        // Five units remain to share out. Cutting in the middle gives the odd one to the front:
        // three before the ellipsis and two after.
        plat::Truncation truncation;
        std::u16string shown;
    };
    // Size 10, line length 30: six units fit, five beside the ellipsis.
    const Case cases[] = {
        {plat::Truncation::end, u"abcde\u2026"},
        {plat::Truncation::middle, u"abc\u2026ij"},
        {plat::Truncation::start, u"\u2026fghij"},
    };
    for (const Case& c : cases) {
        TextLayout layout(TextBackend::fake);
        SetText(layout, u"abcdefghij");
        layout.SetPointSize(10);
        layout.SetLineLength(30);
        layout.SetTruncation(c.truncation);
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        layout.DrawLine(gc, 0, {0, 0}, {});
        ASSERT_EQ(recorder.Calls().size(), 1u);
        EXPECT_EQ(Units(recorder.Calls()[0].text), c.shown);
        // The line's width is that of the shown text, five units and the ellipsis at 5 each, while
        // Width below still measures all ten units.
        EXPECT_FLOAT_EQ(layout.LineWidth(0), 30);
        EXPECT_FLOAT_EQ(layout.Width(), 50); // untruncated
    }
}

TEST(FakeTextLayout, SelectionCoversTheUnitsOnEachLine)
{
    TextLayout layout(TextBackend::fake);
    SetText(layout, u"hello world foo");
    layout.SetPointSize(10);
    layout.SetLineLength(30);
    layout.SetWrap(true);
    struct Case {
        size_t line;
        size_t from, to;
        std::vector<plat::TextRange> ranges;
    };
    const Case cases[] = {
        {0, 2, 4, {{10, 20}}},
        {0, 4, 2, {{10, 20}}},   // reversed
        {0, 4, 9, {{20, 30}}},   // runs on to the next line
        {1, 4, 9, {{0, 15}}},
        {2, 4, 9, {}},           // not on this line
        {0, 3, 3, {}},           // a caret
        {7, 0, 15, {}},          // no such line
    };
    for (const Case& c : cases) {
        const std::vector<plat::TextRange> ranges = layout.SelectionRanges(c.line, c.from, c.to);
        // Fatal, as the loop below reads both lists by the same index.
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.line << " " << c.from << "-" << c.to;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_FLOAT_EQ(ranges[i].left, c.ranges[i].left);
            EXPECT_FLOAT_EQ(ranges[i].right, c.ranges[i].right);
        }
    }
}

TEST(FakeTextLayout, DrawsABoxPerVisibleUnit)
{
    TextLayout layout(TextBackend::fake);
    SetText(layout, u"a b");
    layout.SetPointSize(10);
    plat::Bitmap bitmap(20, 12);
    // The origin is on the baseline: with an ascent of 8, boxes reach from y 10 up to 2, and
    // nothing is drawn in the descent.
    layout.DrawLine(bitmap.Context(), 0, {0, 10}, {1, 0, 0, 1});
    const plat::Pixel red{255, 0, 0, 255};
    EXPECT_EQ(bitmap.PixelAt(2, 5), red);   // "a": x 0-5, y 2-10
    EXPECT_EQ(bitmap.PixelAt(7, 5).alpha, 0); // the blank
    EXPECT_EQ(bitmap.PixelAt(12, 2), red);  // "b"
    EXPECT_EQ(bitmap.PixelAt(12, 10).alpha, 0); // below the baseline
    EXPECT_EQ(bitmap.PixelAt(12, 1).alpha, 0);  // above the ascent
}

TEST(FakeTextLayout, BackendSelectionAppliesToNewLayouts)
{
    // The selection is shared by the whole process, so this also relies on other tests leaving it
    // at Pango.
    EXPECT_EQ(plat::SelectedTextBackend(), TextBackend::pango);
    plat::SelectTextBackend(TextBackend::fake);
    // Built without a backend, so it takes the selected one; two units at 5 each prove that it is
    // the fake.
    TextLayout layout;
    SetText(layout, u"ab");
    layout.SetPointSize(10);
    EXPECT_FLOAT_EQ(layout.Width(), 10);
    // Puts the shared selection back. The checks above are not fatal, so this line is reached even
    // when one of them fails.
    plat::SelectTextBackend(TextBackend::pango);
}

// ---- Pango with fontconfig ----

TEST(PangoTextLayout, TwelvePointTextMeasuresAtSeventyTwoDpi)
{
    TextLayout layout(TextBackend::pango);
    // Fatal, because the figures below hold for this font and a substitute would have others.
    ASSERT_TRUE(SetFont(layout, u"Liberation Sans"));
    SetText(layout, u"Transport");
    layout.SetPointSize(12);
    // Liberation Sans: ascent 0.905 em, descent 0.212 em. At 96 dpi every figure
    // would be a third larger.
    EXPECT_NEAR(layout.Ascent(), 10.9, 1);
    EXPECT_NEAR(layout.Descent(), 2.5, 1);
    // This is 12 * (0.905 + 0.212). At 96 dpi the line would be about 17.9 high, far outside the
    // tolerance.
    EXPECT_NEAR(layout.LineHeight(), 13.4, 1);
    EXPECT_GT(layout.Width(), 40);
    EXPECT_LT(layout.Width(), 65);

    layout.SetPointSize(0); // laid out at 12
    EXPECT_NEAR(layout.LineHeight(), 13.4, 1);
}

TEST(PangoTextLayout, FontsAreFoundByFullNameOrLeftAsTheyWere)
{
    // A missing font would quietly be replaced by another, and the width comparisons below would
    // then say nothing.
    ASSERT_TRUE(testing_helpers::FontsInstalled({"Liberation Sans", "Liberation Sans Bold", "Liberation Sans Narrow"}));
    // Measures in a new layout each time, so no font or face carries over from one call to the
    // next.
    auto widthWith = [](const std::u16string& font, plat::FontFace face) {
        TextLayout layout(TextBackend::pango);
        SetText(layout, u"Offset entire chain");
        layout.SetPointSize(12);
        SetFont(layout, font);
        layout.SetFace(face);
        return layout.Width();
    };
    const float regular = widthWith(u"Liberation Sans", {});
    EXPECT_GT(widthWith(u"Liberation Sans Bold", {}), regular);
    EXPECT_LT(widthWith(u"Liberation Sans Narrow", {}), regular);
    // Face bits add to the font.
    EXPECT_FLOAT_EQ(widthWith(u"Liberation Sans", {.bold = true}), widthWith(u"Liberation Sans Bold", {}));

    TextLayout layout(TextBackend::pango);
    SetText(layout, u"Offset entire chain");
    layout.SetPointSize(12);
    ASSERT_TRUE(SetFont(layout, u"Liberation Sans Bold"));
    const float bold = layout.Width();
    EXPECT_FALSE(SetFont(layout, u"Helvetica Neue"));
    EXPECT_FALSE(SetFont(layout, u""));
    // Both failed lookups left the bold font in place.
    EXPECT_FLOAT_EQ(layout.Width(), bold);
    // Characters outside ASCII are looked up as blanks.
    EXPECT_TRUE(SetFont(layout, u"Liberation\u00E9Sans"));
    // The accented letter became the blank in "Liberation Sans". The regular width shows that the
    // font really changed and that nothing of the bold one stayed behind.
    EXPECT_FLOAT_EQ(layout.Width(), regular);
}

TEST(PangoTextLayout, WidthCountsTrailingBlanks)
{
    TextLayout layout(TextBackend::pango);
    SetText(layout, u"a");
    const float bare = layout.Width();
    SetText(layout, u"a ");
    // The end of the text includes its last blank, as a caret placed after it would need.
    EXPECT_GT(layout.Width(), bare);
}

TEST(PangoTextLayout, WrapAndTruncationStayWithinTheLineLength)
{
    const std::u16string text = u"The quick brown fox jumps over the lazy dog again";
    TextLayout layout(TextBackend::pango);
    SetText(layout, text);
    layout.SetPointSize(12);
    layout.SetLineLength(80);
    // Taken with the line length set but no wrapping, to show below that Width stays the natural
    // width in either mode.
    const float unwrapped = layout.Width();

    layout.SetWrap(true);
    ASSERT_GE(layout.LineCount(), 3u);
    EXPECT_FLOAT_EQ(layout.Width(), unwrapped);
    size_t start = 0;
    for (size_t line = 0; line < layout.LineCount(); ++line) {
        EXPECT_EQ(layout.LineStart(line), start);
        EXPECT_LE(layout.LineWidth(line), 80 + 4) << line; // a hanging blank
        start = layout.LineEnd(line);
    }
    // The last line reaches the end of the text, so together with the check on each start no unit
    // is lost or repeated.
    EXPECT_EQ(start, text.size());
    const std::vector<size_t> breaks = layout.SoftLineBreaks();
    // A break is the start of the next line, so the unit before it must be the blank: a line
    // starting after "The " has offset 4, and unit 3 is the blank.
    for (size_t b : breaks)
        EXPECT_EQ(text[b - 1], u' ') << b;

    // Without wrapping the text is one line again, and truncation has to bring it within 80.
    layout.SetWrap(false);
    layout.SetTruncation(plat::Truncation::end);
    EXPECT_EQ(layout.LineCount(), 1u);
    EXPECT_LE(layout.LineWidth(0), 80);
    EXPECT_FLOAT_EQ(layout.Width(), unwrapped);
}

TEST(PangoTextLayout, DrawsInkBetweenAscentAndDescentOfTheBaseline)
{
    TextLayout layout(TextBackend::pango);
    SetText(layout, u"HHH");
    layout.SetPointSize(20);
    plat::Bitmap bitmap(60, 40);
    const float baseline = 30;
    layout.DrawLine(bitmap.Context(), 0, {2, baseline}, {0, 0, 1, 1});
    int inkAbove = 0;
    int inkBelow = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            // Counts solid ink and skips faint antialiased pixels. Row 29 covers y 29 to 30, so it
            // is the last row above the baseline.
            if (bitmap.PixelAt(x, y).alpha > 128)
                (y < baseline ? inkAbove : inkBelow) += 1;
        }
    }
    EXPECT_GT(inkAbove, 50);
    EXPECT_EQ(inkBelow, 0); // capitals sit on the baseline
    // Probes two rows above the ascent, at the pen's starting column: with an ascent of 18 that is
    // row 10.
    EXPECT_EQ(bitmap.PixelAt(2, int(baseline - layout.Ascent()) - 2).alpha, 0);
}

} // namespace
