/*
 * Lays out text with made-up metrics that depend on nothing but the point size, and draws it as
 * filled boxes. Layout splits the text into paragraphs, wraps each into lines through AddLine,
 * then marks the boundaries of the whole text. AddLine applies truncation and computes caret
 * positions. RenderLine draws one finished line and relies on the advance left behind by the
 * latest Layout, so the two must be called in that order on the same engine.
 */
#include "GraphicsCairo.h"
#include "TextEngine.h"
#include "Utf16Text.h"

#include <algorithm>

// The fixed-metric engine: every unit is one box of the same advance, so the
// layers above can be tested with exact numbers and without fonts.

namespace plat {

namespace {

// At 10 points a unit is 5 wide, with an ascent of 8 and a descent of 2.
constexpr float kAdvancePerPoint = 0.5f;
constexpr float kAscentPerPoint = 0.8f;
constexpr float kDescentPerPoint = 0.2f;
constexpr uint16_t kEllipsis = 0x2026;

bool IsBlank(uint16_t unit)
{
    return unit == ' ' || unit == '\t';
}

bool IsLineBreak(uint16_t unit)
{
    return unit == '\n' || unit == '\r' || unit == 0x2028 || unit == 0x2029;
}

// Letters, digits and everything outside ASCII; ASCII blanks, controls and
// punctuation separate words.
bool IsWordUnit(uint16_t unit)
{
    if (unit >= 0x80)
        return true;
    return (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

struct Paragraph {
    size_t start;
    size_t contentEnd; // before the line break
    size_t end;        // after it
};

// Always returns at least one paragraph: empty text gives one empty paragraph, and text ending in
// a break gets an empty last one. "a\r\nb" gives {0, 1, 3} and {3, 4, 4}. With single set, breaks
// count as ordinary content.
std::vector<Paragraph> SplitParagraphs(const std::vector<uint16_t>& text, bool single)
{
    std::vector<Paragraph> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (single || !IsLineBreak(text[i]))
            continue;
        size_t end = i + 1;
        // CR followed by LF is one break, not two with an empty paragraph between.
        if (text[i] == '\r' && end < text.size() && text[end] == '\n')
            ++end;
        paragraphs.push_back({start, i, end});
        start = end;
        // The loop's increment then lands on the new start, past both units of a CR LF.
        i = end - 1;
    }
    paragraphs.push_back({start, text.size(), text.size()});
    return paragraphs;
}

class FakeTextEngine final : public TextEngine {
public:
    bool SelectFont(const std::string&) override { return true; }
    void Layout(const std::vector<uint16_t>& text, const TextSettings& settings, LaidOutText& out) override;
    void RenderLine(Gc& gc, const LaidOutText& laid, size_t line, float x, float y, const Color& color) override;

private:
    void AddLine(const std::vector<uint16_t>& text, size_t start, size_t contentEnd, size_t end,
                 const TextSettings& settings, LaidOutText& out) const;
    float advance_ = 0;
};

// Lines are appended to out and its width only grows, so whatever out already holds stays in it.
void FakeTextEngine::Layout(const std::vector<uint16_t>& text, const TextSettings& settings, LaidOutText& out)
{
    advance_ = kAdvancePerPoint * settings.pointSize;
    out.ascent = kAscentPerPoint * settings.pointSize;
    out.descent = kDescentPerPoint * settings.pointSize;

    for (const Paragraph& paragraph : SplitParagraphs(text, settings.singleParagraph)) {
        // The natural width, measured before wrapping or truncation, with trailing blanks
        // included.
        out.width = std::max(out.width, float(paragraph.contentEnd - paragraph.start) * advance_);
        const bool wraps = settings.wrap && settings.width > 0;
        size_t lineStart = paragraph.start;
        size_t breakAfterBlanks = lineStart; // the last place a line may break, after blanks
        // At an advance of 5 and a width of 25, "ab cdef" reaches 30 at the 'e'. The line is cut
        // after the blank, giving "ab " and "cdef".
        for (size_t i = paragraph.start; wraps && i < paragraph.contentEnd; ++i) {
            if (IsBlank(text[i]))
                continue;
            if (i > lineStart && IsBlank(text[i - 1]))
                breakAfterBlanks = i;
            // Blanks may hang past the line length; a word that would cross it
            // moves to the next line, or is cut when it fills a line alone.
            if (float(i + 1 - lineStart) * advance_ <= settings.width || i == lineStart)
                continue;
            // With no blank to break after, the word is cut right before the unit that does not
            // fit.
            size_t cut = breakAfterBlanks > lineStart ? breakAfterBlanks : i;
            // A cut between the halves of a surrogate pair moves back before the pair.
            if (cut > lineStart && StartsSurrogatePair(text, cut - 1))
                --cut;
            // The pair starts the line, so cutting here would make an empty line and no progress.
            // It stays whole even if it is too wide.
            if (cut == lineStart)
                continue;
            AddLine(text, lineStart, cut, cut, settings, out);
            lineStart = breakAfterBlanks = cut;
            i = cut - 1; // measure the moved units again on their new line
        }
        AddLine(text, lineStart, paragraph.contentEnd, paragraph.end, settings, out);
    }

    // One entry per position between units, both ends included. In "a b" words start at 0 and 2
    // and end at 1 and 3.
    out.boundaries.assign(text.size() + 1, Boundary{});
    for (size_t k = 0; k <= text.size(); ++k) {
        const bool wordBefore = k > 0 && IsWordUnit(text[k - 1]);
        const bool wordAfter = k < text.size() && IsWordUnit(text[k]);
        out.boundaries[k] = {k == 0 || !StartsSurrogatePair(text, k - 1), wordAfter && !wordBefore,
                             wordBefore && !wordAfter};
    }
}

// The range from start to end includes the line break, while shown stops at contentEnd. A wrapped
// line has no break and passes the same value for both.
void FakeTextEngine::AddLine(const std::vector<uint16_t>& text, size_t start, size_t contentEnd, size_t end,
                             const TextSettings& settings, LaidOutText& out) const
{
    LaidOutLine line;
    line.start = start;
    line.end = end;
    line.shown.assign(text.begin() + long(start), text.begin() + long(contentEnd));
    const size_t fits = advance_ > 0 ? size_t(settings.width / advance_) : line.shown.size();
    if (settings.truncation != Truncation::none && settings.width > 0 && line.shown.size() > fits) {
        // Room for the ellipsis and as many units as fit beside it.
        const size_t kept = fits > 0 ? fits - 1 : 0;
        // Eight units "abcdefgh" with room for five keep four beside the ellipsis: "abcd…" at the
        // end, "ab…gh" in the middle, "…efgh" otherwise. An odd count gives the head the extra
        // unit. With room for none, the ellipsis still stands alone.
        const size_t head = settings.truncation == Truncation::end      ? kept
                            : settings.truncation == Truncation::middle ? (kept + 1) / 2
                                                                        : 0;
        std::vector<uint16_t> shown(line.shown.begin(), line.shown.begin() + long(head));
        shown.push_back(kEllipsis);
        shown.insert(shown.end(), line.shown.end() - long(kept - head), line.shown.end());
        line.shown = std::move(shown);
    }
    line.width = float(line.shown.size()) * advance_;
    // Gives end - start + 1 carets, measured on the untruncated text and held within the shown
    // width. Positions past contentEnd share its caret: "ab\n" at an advance of 5 gives 0, 5, 10,
    // 10. A position inside a surrogate pair gets the caret before the pair.
    for (size_t k = start; k <= end; ++k) {
        size_t before = std::min(k, contentEnd) - start;
        if (k > start && StartsSurrogatePair(text, k - 1))
            --before;
        line.caretX.push_back(std::min(float(before) * advance_, line.width));
    }
    out.lines.push_back(std::move(line));
}

// y is the baseline and the boxes stand on it: with y 20 and an ascent of 8 they span 12 to 20.
// Blanks leave gaps but still take their advance. The line index is not checked.
void FakeTextEngine::RenderLine(Gc& gc, const LaidOutText& laid, size_t line, float x, float y,
                                const Color& color)
{
    cairo_t* cr = CairoOf(gc);
    const std::vector<uint16_t>& shown = laid.lines[line].shown;
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!IsBlank(shown[i]))
            cairo_rectangle(cr, x + float(i) * advance_, y - laid.ascent, advance_, laid.ascent);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace

std::unique_ptr<TextEngine> CreateFakeTextEngine()
{
    return std::make_unique<FakeTextEngine>();
}

} // namespace plat
