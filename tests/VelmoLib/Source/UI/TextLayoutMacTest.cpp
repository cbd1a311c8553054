/*
 * Checks text measurement, wrapping, alignment, truncation, saved styles and drawing in
 * TextLayoutMac. One fixture uses an engine with fixed metrics, so widths and heights can be
 * worked out by hand; the other uses Pango with real fonts and compares ranges or relations
 * between widths. Drawing is checked either from the calls a recorder collects or from the pixels
 * of a bitmap. The engine must be chosen before a layout is created, which both fixtures get from
 * the order of their members.
 */
#include "TextLayoutMac.h"

#include "Bitmap.h"
#include "FontRequirement.h"
#include "Gc.h"
#include "TextLayout.h"
#include "XMLSerializableUtils.h"

#include <gtest/gtest.h>

#include <vector>

using Velmo::FontID;
using Velmo::TextLayoutMac;

namespace {

UString Ascii(const char* text)
{
    return UString(text, UString::kASCII);
}

// Runs each test on the given text engine and puts the Pango engine back after.
class EngineScope {
public:
    explicit EngineScope(plat::TextBackend backend) { plat::SelectTextBackend(backend); }
    // Does not return to the engine that was selected before, but to Pango whatever that was, so
    // nested scopes would not unwind to the outer choice.
    ~EngineScope() { plat::SelectTextBackend(plat::TextBackend::pango); }
    // A copy would switch the engine back when it was destroyed, while the first scope was still
    // in use.
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;
};

// The fixed-metric engine: advance 0.5 x size per unit, ascent 0.8 x size,
// descent 0.2 x size.
class TextLayoutMacFakeTest : public ::testing::Test {
protected:
    // Must stay declared before fLayout: members are built in this order and destroyed in reverse,
    // so the layout lives entirely within the engine's scope.
    EngineScope fEngine{plat::TextBackend::fake};
    TextLayoutMac fLayout;
};

// Returns copies in recorded order, so the result stays valid after the recorder is cleared or
// destroyed.
std::vector<plat::GcCall> Calls(const plat::GcRecorder& recorder, plat::GcOp op)
{
    std::vector<plat::GcCall> calls;
    for (const plat::GcCall& call : recorder.Calls())
        if (call.op == op)
            calls.push_back(call);
    return calls;
}

TEST(FontNameFromFontIDTest, MapsEveryIdAndTreatsLargerIdsAsTheCondensedLocalisedFont)
{
    struct Case {
        uint32_t id;
        UString expected;
    };
    // Ids 0 to 3 name strings that go through the lookup, so the expected side is looked up the
    // same way, while 4 to 7 are literal names. 8 is the first id past those and 255 a distant
    // one; both give the name of id 1.
    const Case cases[] = {
        {0, Velmo::LookupString("Font1")},
        {1, Velmo::LookupString("Font2")},
        {2, Velmo::LookupString("Font3")},
        {3, Velmo::LookupString("Font4")},
        {4, Ascii("Helvetica Neue Bold")},
        {5, Ascii("Helvetica Neue Condensed Bold")},
        {6, Ascii("Helvetica Neue Bold Italic")},
        {7, Ascii("Helvetica Neue")},
        {8, Velmo::LookupString("Font2")},
        {9, Velmo::LookupString("Font2")},
        {255, Velmo::LookupString("Font2")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Velmo::FontNameFromFontID(static_cast<FontID>(c.id)).utf8_str(), c.expected.utf8_str())
            << "id " << c.id;
}

// -1 stands for a size or face that has not been set, which differs from 0: a size of 0 and a face
// of 0 are both values a caller may set.
TEST_F(TextLayoutMacFakeTest, StartsWithNothingSetAndAOneLineLengthOfTenThousand)
{
    EXPECT_EQ(fLayout.GetPointSize(), -1);
    EXPECT_EQ(fLayout.GetStyleFace(), -1);
    EXPECT_FLOAT_EQ(fLayout.GetLineLength(), 10000.0f);
    EXPECT_TRUE(fLayout.GetText().empty());
    EXPECT_FLOAT_EQ(fLayout.GetLeading(), 0.0f);
}

TEST_F(TextLayoutMacFakeTest, MeasuresOneLineInTheSetSize)
{
    struct Case {
        long size;
        const char* text;
        float width;
        float ascent;
        float descent;
    };
    // For the first row, 4 units x 0.5 x 10 gives a width of 20, and 0.8 x 10 and 0.2 x 10 give 8
    // and 2. Empty text has no width but keeps the full line height of its size.
    const Case cases[] = {
        {10, "abcd", 20.0f, 8.0f, 2.0f},
        // Size 0 lays out at 12 points.
        {0, "abcd", 24.0f, 9.6f, 2.4f},
        {20, "", 0.0f, 16.0f, 4.0f},
        // Trailing blanks count.
        {10, "a  ", 15.0f, 8.0f, 2.0f},
    };
    for (const Case& c : cases) {
        fLayout.SetPointSize(c.size);
        fLayout.SetText(Ascii(c.text));
        EXPECT_EQ(fLayout.GetPointSize(), c.size);
        EXPECT_FLOAT_EQ(fLayout.Width(), c.width) << c.size << " " << c.text;
        EXPECT_FLOAT_EQ(fLayout.GetAscent(), c.ascent) << c.size;
        EXPECT_FLOAT_EQ(fLayout.GetDescent(), c.descent) << c.size;
        EXPECT_FLOAT_EQ(fLayout.LineHeight(), c.ascent + c.descent) << c.size;
        EXPECT_FLOAT_EQ(fLayout.Height(), c.ascent + c.descent) << c.size;
    }
}

TEST_F(TextLayoutMacFakeTest, HeightOfWrappedTextCountsLinesAndSpacing)
{
    fLayout.SetPointSize(10);
    // Each word is 20 points and a blank 5: at 30 points one word fits a line.
    fLayout.SetText(Ascii("aaaa bbbb cccc"));
    fLayout.SetLineLength(30);
    fLayout.SetLineSpacing(2.9f);
    // Without wrapping the 70 points of text stay on one line although the line length is 30, and
    // a single line adds no spacing.
    EXPECT_FLOAT_EQ(fLayout.Height(), 10.0f);

    fLayout.SetWrap(Velmo::kWrapAtLineLength);
    // 3 x (ascent + descent) + 2 x (spacing 2 + leading 0).
    EXPECT_FLOAT_EQ(fLayout.Height(), 3 * 10.0f + 2 * 2.0f);

    // Spacing loses its fraction towards zero: 2.9 counted as 2 above, and -1.5 counts as -1,
    // where rounding down would give -2. The height is 30 - 2 = 28.
    fLayout.SetLineSpacing(-1.5f);
    EXPECT_FLOAT_EQ(fLayout.Height(), 3 * 10.0f + 2 * -1.0f);
}

// Both a carriage return and a line feed are tried, since either could otherwise start a new
// paragraph and raise the height.
TEST_F(TextLayoutMacFakeTest, ALineBreakInsideAOneLineLayoutKeepsOneLine)
{
    fLayout.SetPointSize(10);
    fLayout.SetText(Ascii("ab\rcd\nef"));
    EXPECT_FLOAT_EQ(fLayout.Height(), fLayout.LineHeight());
}

TEST_F(TextLayoutMacFakeTest, DrawsEachLineOneStepLowerInTheFlippedContext)
{
    fLayout.SetPointSize(10);
    fLayout.SetText(Ascii("aaaa bbbb cccc"));
    fLayout.SetLineLength(30);
    fLayout.SetWrap(Velmo::kWrapAtLineLength);
    fLayout.SetLineSpacing(3);
    fLayout.SetColor(Velmo::RGBAColor{1, 0, 0, 0.5f});

    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    EXPECT_EQ(fLayout.DrawLayout(gc), 0);

    const std::vector<plat::GcCall>& calls = recorder.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().op, plat::GcOp::saveState);
    EXPECT_EQ(calls[1].op, plat::GcOp::scale);
    // The layout flips the y axis itself before drawing, which is why lower lines have larger y
    // values in the calls below.
    EXPECT_EQ(calls[1].point, (plat::Point{1, -1}));
    EXPECT_EQ(calls.back().op, plat::GcOp::restoreState);

    const std::vector<plat::GcCall> lines = Calls(recorder, plat::GcOp::drawTextLine);
    ASSERT_EQ(lines.size(), 3u);
    // Line height 10 plus spacing 3 puts the three lines at y = 0, 13 and 26.
    const float step = 10.0f + 3.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_FLOAT_EQ(lines[i].point.x, 0.0f) << i;
        EXPECT_FLOAT_EQ(lines[i].point.y, static_cast<float>(i) * step) << i;
        EXPECT_EQ(lines[i].color, (plat::Color{1, 0, 0, 0.5f})) << i;
    }
    // The blank at which the line was broken stays with the line before it: 4 letters and a blank
    // are 25 points, within the 30 allowed.
    EXPECT_EQ(lines[1].text, (std::vector<uint16_t>{'b', 'b', 'b', 'b', ' '}));
}

// The free space is 100 - 10 = 90, so centring moves the text by 45 and end alignment by 90. The
// same layout is redrawn for each case, so a change of alignment alone must take effect.
TEST_F(TextLayoutMacFakeTest, AlignsTheLineWithinTheLineLength)
{
    struct Case {
        Velmo::TextAlignment alignment;
        float x;
    };
    // "ab" at 10 points is 10 wide in a line of 100.
    const Case cases[] = {
        {Velmo::kTextAlignDefault, 0.0f},
        {Velmo::kTextAlignStart, 0.0f},
        {Velmo::kTextAlignCenter, 45.0f},
        {Velmo::kTextAlignEnd, 90.0f},
    };
    fLayout.SetPointSize(10);
    fLayout.SetText(Ascii("ab"));
    fLayout.SetLineLength(100);
    for (const Case& c : cases) {
        fLayout.SetAlignment(c.alignment);
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        fLayout.DrawLayout(gc);
        const std::vector<plat::GcCall> lines = Calls(recorder, plat::GcOp::drawTextLine);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_FLOAT_EQ(lines[0].point.x, c.x) << c.alignment;
    }
}

TEST_F(TextLayoutMacFakeTest, TruncatesOnlyWhenAskedTo)
{
    fLayout.SetPointSize(10);
    // 20 letters at 5 points each need 100 points, twice the line length, yet all 20 units are
    // drawn until truncation is switched on.
    fLayout.SetText(Ascii("abcdefghijklmnopqrst"));
    fLayout.SetLineLength(50);
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    fLayout.DrawLayout(gc);
    EXPECT_EQ(Calls(recorder, plat::GcOp::drawTextLine).at(0).text.size(), 20u);

    fLayout.SetTruncate(Velmo::kTruncateEnd);
    // Without this, at(0) would still find the untruncated line of the first drawing.
    recorder.Clear();
    fLayout.DrawLayout(gc);
    EXPECT_LT(Calls(recorder, plat::GcOp::drawTextLine).at(0).text.size(), 20u);
}

// Every setting is changed between save and restore, so one that was not brought back would show
// up. The text is outside the saved state: "newer" is measured in the restored size, 5 x 0.5 x 10
// = 25. The colour was not set before the save and comes back as opaque black.
TEST_F(TextLayoutMacFakeTest, RestoreStateBringsBackTheStyleButKeepsTheText)
{
    fLayout.SetFont(Velmo::kFontRegularLocalizable, 10);
    fLayout.SetStyleFace(Velmo::kFaceBold);
    fLayout.SetLineLength(200);
    fLayout.SetLineSpacing(4);
    fLayout.SetText(Ascii("old"));
    fLayout.SaveState();

    fLayout.SetPointSize(20);
    fLayout.SetStyleFace(Velmo::kFaceItalic);
    fLayout.SetLineLength(50);
    fLayout.SetLineSpacing(1);
    fLayout.SetColor(Velmo::RGBAColor{0, 1, 0, 1});
    fLayout.SetText(Ascii("newer"));
    fLayout.RestoreState();

    EXPECT_EQ(fLayout.GetText().utf8_str(), "newer");
    EXPECT_EQ(fLayout.GetPointSize(), 10);
    EXPECT_EQ(fLayout.GetStyleFace(), Velmo::kFaceBold);
    EXPECT_FLOAT_EQ(fLayout.GetLineLength(), 200.0f);
    EXPECT_FLOAT_EQ(fLayout.Width(), 25.0f);

    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    fLayout.DrawLayout(gc);
    EXPECT_EQ(Calls(recorder, plat::GcOp::drawTextLine).at(0).color, (plat::Color{0, 0, 0, 1}));

    // A second restore, with nothing saved, changes nothing.
    fLayout.RestoreState();
    EXPECT_EQ(fLayout.GetPointSize(), 10);
    EXPECT_EQ(fLayout.GetText().utf8_str(), "newer");
}

// After the clear, the unset size lays out at 12 points: 2 x 0.5 x 12 = 12. Setting 20 again must
// then change the width, which would fail if the layout still remembered 20 and skipped the call
// as no change.
TEST_F(TextLayoutMacFakeTest, ClearStyleLetsTheSameSettingsTakeEffectAgain)
{
    fLayout.SetText(Ascii("ab"));
    fLayout.SetPointSize(20);
    EXPECT_FLOAT_EQ(fLayout.Width(), 20.0f);

    fLayout.ClearStyle();
    EXPECT_EQ(fLayout.GetPointSize(), -1);
    EXPECT_FLOAT_EQ(fLayout.Width(), 12.0f);
    EXPECT_EQ(fLayout.GetText().utf8_str(), "ab");

    fLayout.SetPointSize(20);
    EXPECT_FLOAT_EQ(fLayout.Width(), 20.0f);
}

TEST_F(TextLayoutMacFakeTest, SurrogatePairsAndLoneSurrogatesAreMeasured)
{
    fLayout.SetPointSize(10);
    const uint16_t pair[] = {'a', 0xD83D, 0xDE00, 'b'};
    fLayout.SetText(UString(pair, 4));
    EXPECT_GT(fLayout.Width(), 0.0f);
    // A low surrogate at the start and a high one at the end: neither has its partner beside it.
    // The stored text must keep all 3 units, whatever the engine replaces for measuring.
    const uint16_t lone[] = {0xDC00, 'a', 0xD800};
    fLayout.SetText(UString(lone, 3));
    EXPECT_GT(fLayout.Width(), 0.0f);
    EXPECT_EQ(fLayout.GetText().length(), 3u);
}

// Pango with fontconfig at 72 dpi: real fonts, so ranges instead of exact values.
class TextLayoutMacPangoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so missing fonts are
        // reported here and not as odd widths later.
        ASSERT_TRUE(testing_helpers::FontsInstalled(
            {"Liberation Sans", "Liberation Sans Bold", "Liberation Sans Bold Italic", "Liberation Sans Narrow"}));
    }

    // Replaces the layout's text as a side effect, so callers compare stored widths and not two
    // live layouts.
    float WidthOf(const char* text)
    {
        fLayout.SetText(Ascii(text));
        return fLayout.Width();
    }

    EngineScope fEngine{plat::TextBackend::pango};
    TextLayoutMac fLayout;
};

TEST_F(TextLayoutMacPangoTest, LinesAreAsHighAsTheSizeInPointsAt72Dpi)
{
    fLayout.SetFontByName(Ascii("Liberation Sans"));
    for (long size : {10L, 12L, 18L}) {
        fLayout.SetPointSize(size);
        fLayout.SetText(Ascii("Tempo gq"));
        const auto points = static_cast<float>(size);
        EXPECT_GE(fLayout.LineHeight(), points * 1.0f) << size;
        EXPECT_LE(fLayout.LineHeight(), points * 1.3f) << size;
        EXPECT_GT(fLayout.GetAscent(), fLayout.GetDescent()) << size;
        EXPECT_GT(fLayout.Width(), points * 2) << size;
        EXPECT_LT(fLayout.Width(), points * 8) << size;
    }
    // Size 0 must give the same line height as an explicit 12, as with the fixed-metric engine.
    fLayout.SetPointSize(0);
    const float twelve = fLayout.LineHeight();
    fLayout.SetPointSize(12);
    EXPECT_FLOAT_EQ(fLayout.LineHeight(), twelve);
}

TEST_F(TextLayoutMacPangoTest, AnUnknownFontNameLeavesTheFontInForce)
{
    fLayout.SetPointSize(12);
    fLayout.SetFontByName(Ascii("Liberation Sans Narrow"));
    const float narrow = WidthOf("Offset entire chain");
    // This name is not among the fonts the fixture requires. An engine that silently substituted
    // another font would change the width, so the narrow font staying in force shows that the name
    // was refused. The final step shows that a known name still switches.
    fLayout.SetFontByName(Ascii("Helvetica Neue"));
    EXPECT_FLOAT_EQ(WidthOf("Offset entire chain"), narrow);
    fLayout.SetFontByName(Ascii("Liberation Sans"));
    EXPECT_GT(WidthOf("Offset entire chain"), narrow);
}

TEST_F(TextLayoutMacPangoTest, FaceBitsTurnBoldOnAndOff)
{
    fLayout.SetFontByName(Ascii("Liberation Sans"));
    fLayout.SetPointSize(14);
    fLayout.SetStyleFace(0);
    const float plain = WidthOf("Mappings and mutings");
    fLayout.SetStyleFace(Velmo::kFaceBold | Velmo::kFaceItalic);
    const float boldItalic = WidthOf("Mappings and mutings");
    EXPECT_GT(boldItalic, plain);
    // 8 is none of the five face bits.
    fLayout.SetStyleFace(8);
    EXPECT_FLOAT_EQ(WidthOf("Mappings and mutings"), plain);
}

// The unset face is -1, which as a bit mask has every bit set. Applied as an ordinary mask on
// restore, it would turn bold on and widen the text, so it has to be treated as no face while
// GetStyleFace still reports -1.
TEST_F(TextLayoutMacPangoTest, RestoringAFaceThatWasNeverSetTurnsNoFaceOn)
{
    fLayout.SetFontByName(Ascii("Liberation Sans"));
    fLayout.SetPointSize(14);
    const float plain = WidthOf("Mappings and mutings");
    fLayout.SaveState();
    fLayout.SetStyleFace(Velmo::kFaceBold);
    EXPECT_GT(WidthOf("Mappings and mutings"), plain);
    fLayout.RestoreState();
    EXPECT_EQ(fLayout.GetStyleFace(), -1);
    EXPECT_FLOAT_EQ(WidthOf("Mappings and mutings"), plain);
}

TEST_F(TextLayoutMacPangoTest, TrailingBlanksEmojiAndLoneSurrogatesWiden)
{
    fLayout.SetPointSize(12);
    // A trailing blank must add to the width, although Pango's ink extents would leave it out.
    EXPECT_GT(WidthOf("a "), WidthOf("a"));
    const float letter = WidthOf("a");
    const uint16_t emoji[] = {'a', 0xD83D, 0xDE00};
    fLayout.SetText(UString(emoji, 3));
    EXPECT_GT(fLayout.Width(), letter);
    // A lone surrogate is measured as a replacement character.
    const uint16_t lone[] = {'a', 0xD83D};
    fLayout.SetText(UString(lone, 2));
    EXPECT_GT(fLayout.Width(), letter);
}

TEST_F(TextLayoutMacPangoTest, DrawsUprightAboveTheBaselineInAFlippedContext)
{
    fLayout.SetFontByName(Ascii("Liberation Sans"));
    fLayout.SetPointSize(14);
    fLayout.SetText(Ascii("HH"));
    plat::Bitmap bitmap(60, 40);
    plat::Gc& gc = bitmap.Context();
    // As a view draws text: the origin on the baseline, y pointing up.
    gc.TranslateCTM(4, 20);
    // This flip and the one DrawLayout makes itself cancel out, so the letters come out upright.
    // With only one of them they would hang below the baseline, which lies at row 20.
    gc.ScaleCTM(1, -1);
    ASSERT_EQ(fLayout.DrawLayout(gc), 0);

    int inkAbove = 0;
    int inkBelow = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            // Counting only pixels more than half opaque ignores the faint edges of antialiasing,
            // which could otherwise spill over the baseline.
            if (bitmap.PixelAt(x, y).alpha > 128)
                ++(y < 20 ? inkAbove : inkBelow);
        }
    }
    EXPECT_GT(inkAbove, 20);
    EXPECT_EQ(inkBelow, 0) << "capitals have nothing below the baseline";
}

} // namespace
