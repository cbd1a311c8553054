/*
 * Keeps a text with its style, has a TextEngine lay it out when an answer is needed, and derives
 * measures, carets, hits and selections from the result. Setters that affect the layout mark it
 * dirty; Laid() then hands text and settings to the engine once, and the queries read what it
 * filled in. Alignment is added here, through LineX, so the engine's x values start at each line's
 * own left end. Drawing goes to the engine or, for a recording Gc, into its list of calls.
 */
#include "TextLayout.h"

#include "TextEngine.h"
#include "Utf16Text.h"

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

TextBackend sSelectedBackend = TextBackend::pango;

constexpr float kDefaultPointSize = 12;
// Keeps sizes and line lengths far inside the engines' fixed-point range.
constexpr float kMaxPointSize = 4096;
// In Pango's units this is 1000000 * 1024 = 1024000000, which still fits a 32-bit int.
constexpr float kMaxLineLength = 1000000;

std::unique_ptr<TextEngine> CreateEngine(TextBackend backend)
{
    return backend == TextBackend::fake ? CreateFakeTextEngine() : CreatePangoTextEngine();
}

bool IsLineBreak(uint16_t unit)
{
    return unit == '\n' || unit == '\r' || unit == 0x2028 || unit == 0x2029;
}

} // namespace

void SelectTextBackend(TextBackend backend)
{
    sSelectedBackend = backend;
}

TextBackend SelectedTextBackend()
{
    return sSelectedBackend;
}

// lineLength is kept as given: Laid() limits what the engine receives, while LineX() uses the
// given value if it is finite.
struct TextLayout::Settings {
    float pointSize = kDefaultPointSize;
    FontFace face;
    float lineLength = 10000;
    float flush = 0;
    bool wrap = false;
    Truncation truncation = Truncation::none;
    bool singleParagraph = false;
};

TextLayout::TextLayout() : TextLayout(SelectedTextBackend()) {}

TextLayout::TextLayout(TextBackend backend)
    : engine_(CreateEngine(backend)), settings_(std::make_unique<Settings>()),
      laid_(std::make_unique<LaidOutText>())
{
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
TextLayout::~TextLayout() = default;

void TextLayout::SetText(const uint16_t* units, size_t count)
{
    // Null units empty the text, whatever the count.
    if (!units)
        count = 0;
    // Compares the lengths as well as the units; an equal text keeps the current layout.
    if (std::equal(text_.begin(), text_.end(), units, units + count))
        return;
    text_.assign(units, units + count);
    MarkDirty();
}

bool TextLayout::SetFontByFullName(const uint16_t* name, size_t count)
{
    std::string ascii;
    // A null name is looked up as an empty string.
    for (size_t i = 0; name && i < count; ++i)
        ascii += name[i] >= 0x20 && name[i] < 0x7F ? char(name[i]) : ' ';
    if (!engine_->SelectFont(ascii))
        return false;
    MarkDirty();
    return true;
}

void TextLayout::SetPointSize(float points)
{
    // Written as a negation so that NaN also gets the default. The cap is applied before
    // comparing: 5000 and then 6000 both store 4096, and the second call changes nothing.
    if (!(points > 0) || !std::isfinite(points))
        points = kDefaultPointSize;
    Change(settings_->pointSize, std::min(points, kMaxPointSize));
}

void TextLayout::SetFace(const FontFace& face)
{
    Change(settings_->face, face);
}

void TextLayout::SetLineLength(float points)
{
    Change(settings_->lineLength, points);
}

void TextLayout::SetFlush(float flush)
{
    // Does not mark the layout dirty, since flush only shifts lines in LineX().
    settings_->flush = std::isfinite(flush) ? flush : 0;
}

void TextLayout::SetWrap(bool wrap)
{
    Change(settings_->wrap, wrap);
}

void TextLayout::SetTruncation(Truncation truncation)
{
    Change(settings_->truncation, truncation);
}

void TextLayout::SetSingleParagraph(bool single)
{
    Change(settings_->singleParagraph, single);
}

// The returned reference always denotes the same object, whose lines are replaced at the next
// recomputation; don't hold on to a line across a setter and a query.
const LaidOutText& TextLayout::Laid()
{
    if (dirty_) {
        const Settings& s = *settings_;
        TextSettings engineSettings;
        engineSettings.pointSize = s.pointSize;
        engineSettings.face = s.face;
        // 0 tells the engine to neither wrap nor truncate.
        engineSettings.width =
            s.lineLength > 0 && std::isfinite(s.lineLength) ? std::min(s.lineLength, kMaxLineLength) : 0;
        engineSettings.wrap = s.wrap;
        engineSettings.truncation = s.truncation;
        engineSettings.singleParagraph = s.singleParagraph;
        *laid_ = LaidOutText{};
        // The result was reset just before because the engine may append its lines.
        engine_->Layout(text_, engineSettings, *laid_);
        dirty_ = false;
        ++recalculations_;
    }
    return *laid_;
}

float TextLayout::Ascent()
{
    return Laid().ascent;
}

float TextLayout::Descent()
{
    return Laid().descent;
}

float TextLayout::Width()
{
    return Laid().width;
}

size_t TextLayout::LineCount()
{
    return Laid().lines.size();
}

size_t TextLayout::LineStart(size_t line)
{
    const LaidOutText& laid = Laid();
    // Past the last line both start and end are the text's length, an empty range.
    return line < laid.lines.size() ? laid.lines[line].start : text_.size();
}

size_t TextLayout::LineEnd(size_t line)
{
    const LaidOutText& laid = Laid();
    return line < laid.lines.size() ? laid.lines[line].end : text_.size();
}

float TextLayout::LineWidth(size_t line)
{
    const LaidOutText& laid = Laid();
    return line < laid.lines.size() ? laid.lines[line].width : 0;
}

float TextLayout::LineX(size_t line)
{
    // With length 200, width 80 and flush 0.5 the line starts at 60; with length 50 it starts at
    // -15.
    const float lineLength = std::isfinite(settings_->lineLength) ? settings_->lineLength : 0;
    return settings_->flush == 0 ? 0 : (lineLength - LineWidth(line)) * settings_->flush;
}

std::vector<size_t> TextLayout::SoftLineBreaks()
{
    std::vector<size_t> breaks;
    const LaidOutText& laid = Laid();
    for (size_t i = 1; i < laid.lines.size(); ++i)
        breaks.push_back(laid.lines[i].start);
    return breaks;
}

void TextLayout::DrawLine(Gc& gc, size_t line, const Point& origin, const Color& color)
{
    // Also brings the engine up to date, as RenderLine draws from the engine's last layout.
    const LaidOutText& laid = Laid();
    if (line >= laid.lines.size())
        return;
    const float x = origin.x + LineX(line);
    if (GcRecorder* recorder = gc.Recorder()) {
        GcCall& call = recorder->Add(GcOp::drawTextLine);
        call.point = {x, origin.y};
        call.color = color;
        call.text = laid.lines[line].shown;
        return;
    }
    engine_->RenderLine(gc, laid, line, x, origin.y, color);
}

size_t TextLayout::CharacterStart(size_t offset) const
{
    offset = std::min(offset, text_.size());
    // With a pair in units 1 and 2, offset 2 moves back to 1.
    if (offset > 0 && StartsSurrogatePair(text_, offset - 1))
        --offset;
    return offset;
}

size_t TextLayout::LineOf(size_t offset, bool leadingEdge)
{
    const std::vector<LaidOutLine>& lines = Laid().lines;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (offset < lines[i].end || (!leadingEdge && offset == lines[i].end && offset > lines[i].start))
            return i;
    }
    return lines.size() - 1;
}

TextPosition TextLayout::OffsetToPosition(size_t offset, bool leadingEdge)
{
    offset = CharacterStart(offset);
    const size_t line = LineOf(offset, leadingEdge);
    const LaidOutLine& laidLine = Laid().lines[line];
    // Keeps the index within caretX, which also has an entry for the line's end.
    const size_t index = std::clamp(offset, laidLine.start, laidLine.end) - laidLine.start;
    return {line, LineX(line) + laidLine.caretX[index]};
}

TextHit TextLayout::PositionToOffset(const Point& point)
{
    const LaidOutText& laid = Laid();
    const float lineHeight = laid.ascent + laid.descent;
    size_t line = 0;
    if (lineHeight > 0 && point.y > 0 && std::isfinite(point.y))
        line = std::min(size_t(point.y / lineHeight), laid.lines.size() - 1);
    const LaidOutLine& laidLine = laid.lines[line];

    // A hard line break ends its line: a click right of it lands before it.
    size_t last = laidLine.end;
    const bool isLastLine = line + 1 == laid.lines.size();
    // In single-paragraph mode a break is a glyph on the line, so it can be hit like any other.
    if (!isLastLine && !settings_->singleParagraph) {
        while (last > laidLine.start && IsLineBreak(text_[last - 1]))
            --last;
    }
    auto xOf = [&](size_t offset) { return laidLine.caretX[offset - laidLine.start]; };
    // Only cluster borders and the two ends of the line qualify, so a hit never splits a cluster.
    auto isCandidate = [&](size_t offset) {
        return offset == laidLine.start || offset == last || laid.boundaries[offset].cursor;
    };

    const float x = point.x - LineX(line);
    size_t previous = laidLine.start;
    // Left of the line, or NaN: its start.
    if (!(x > xOf(previous)))
        return {previous, true};
    for (size_t offset = previous + 1; offset <= last; ++offset) {
        if (!isCandidate(offset))
            continue;
        if (x < xOf(offset)) {
            // With carets at 0, 10 and 20, x = 13 is left of the middle 15 and gives offset 1,
            // leading; x = 17 gives offset 2, trailing.
            const float middle = (xOf(previous) + xOf(offset)) / 2;
            return x < middle ? TextHit{previous, true} : TextHit{offset, false};
        }
        // A character without width (a blank hanging at a soft break) leaves
        // the hit on the offset before it.
        if (xOf(offset) > xOf(previous))
            previous = offset;
    }
    // Right of the whole line: the trailing edge of the last offset that advanced, or the start if
    // nothing has width.
    return {previous, previous == laidLine.start};
}

size_t TextLayout::NextCursorPosition(size_t offset, CursorUnit unit)
{
    const std::vector<Boundary>& boundaries = Laid().boundaries;
    // Clamping before adding 1 prevents overflow. By word, "ab cd" goes from 0 to 2 and then to 5.
    for (size_t k = std::min(offset, text_.size()) + 1; k <= text_.size(); ++k) {
        if (unit == CursorUnit::word ? boundaries[k].wordEnd : boundaries[k].cursor)
            return k;
    }
    return text_.size();
}

size_t TextLayout::PreviousCursorPosition(size_t offset, CursorUnit unit)
{
    const std::vector<Boundary>& boundaries = Laid().boundaries;
    // The test comes before the decrement, so the search begins one offset back and still reaches
    // 0. By word, "ab cd" goes from 5 to 3 and then to 0.
    for (size_t k = std::min(offset, text_.size()); k-- > 0;) {
        if (unit == CursorUnit::word ? boundaries[k].wordStart : boundaries[k].cursor)
            return k;
    }
    return 0;
}

std::vector<TextRange> TextLayout::SelectionRanges(size_t line, size_t from, size_t to)
{
    const LaidOutText& laid = Laid();
    if (line >= laid.lines.size())
        return {};
    const LaidOutLine& laidLine = laid.lines[line];
    // from and to may come in either order and are cut to the line: on [5, 9), 7 and 2 give low 5
    // and high 7. A range that misses the line leaves low >= high.
    const size_t low = CharacterStart(std::max(std::min(from, to), laidLine.start));
    const size_t high = CharacterStart(std::min(std::max(from, to), laidLine.end));
    // CharacterStart can step back over the line's start, which would make the index below wrap
    // around.
    if (low >= high || low < laidLine.start)
        return {};
    const float lineX = LineX(line);
    const float a = lineX + laidLine.caretX[low - laidLine.start];
    const float b = lineX + laidLine.caretX[high - laidLine.start];
    return {TextRange{std::min(a, b), std::max(a, b)}};
}

} // namespace plat
