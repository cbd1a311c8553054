/*
 * Every edit comes down to two methods: SetSelection stores the ends, and InsertText replaces what
 * lies between them, so deleting is selecting and then inserting nothing. Neither lays text out;
 * both mark the layout invalid and tell the listener. RecalcLayout later rebuilds the line table
 * for the field's width and carries out a pending request to scroll to the caret. Draw works from
 * that table, so a successful RecalcLayout has to come between a change and the next Draw.
 * fSelStart is the end that stays put while a selection is extended; fSelEnd moves and carries the
 * caret.
 */
#include "OSTextEditCore.h"

#include "CarbonKeyboard.h"
#include "Gc.h"
#include "Log.h"
#include "TextLayout.h"

#include <algorithm>
#include <cmath>

namespace Velmo {

namespace {

// Unaligned text never wraps: it lies on one line as long as any field is wide.
constexpr float kUnalignedLineWidth = 10000.0f;
// The highlight behind selected text.
constexpr plat::Color kSelectionColor{0.7f, 0.84f, 1.0f, 1.0f};

// UTF-16 writes a character above U+FFFF as a high unit followed by a low one: U+1F600 is D83D
// DE00.
bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

unsigned long Bound(unsigned long value, unsigned long low, unsigned long high)
{
    return value < low ? low : std::min(value, high);
}

// Calls nothing on the listener, which may still be under construction: OSTextEditImpl passes
// itself while initialising its fCore member. Only the reference is kept, so the listener has to
// outlive the core's last change.
OSTextEditCore::OSTextEditCore(Listener& listener)
    : fListener(listener), fLayout(std::make_unique<plat::TextLayout>())
{
    // A line break inside the one-line field shows as a glyph rather than
    // opening a line the field has no room for.
    fLayout->SetSingleParagraph(true);
    // Wrapping stays on for every alignment. Whether a line breaks depends on the length
    // RecalcLayout sets.
    fLayout->SetWrap(true);
    fLayout->SetPointSize(static_cast<float>(fPointSize));
}

// Defined here because the header only declares plat::TextLayout, and unique_ptr needs the
// complete type to delete it.
OSTextEditCore::~OSTextEditCore() = default;

// Steps back only from between the two halves of a pair: with D83D DE00 as the text, offset 1
// gives 0, while 0 and 2 stay. A surrogate without its partner counts as a character of its own.
unsigned long OSTextEditCore::CharacterStart(unsigned long offset) const
{
    if (offset > 0 && offset < fText.size() && IsLowSurrogate(fText[offset]) && IsHighSurrogate(fText[offset - 1]))
        return offset - 1;
    return offset;
}

// The offset just past the character that starts here: 0 gives 2 for D83D DE00 and 1 for a plain
// letter. At or past the end it gives Length(), so DeleteForward there selects nothing.
unsigned long OSTextEditCore::CharacterEnd(unsigned long offset) const
{
    if (offset >= fText.size())
        return Length();
    if (offset + 1 < fText.size() && IsHighSurrogate(fText[offset]) && IsLowSurrogate(fText[offset + 1]))
        return offset + 2;
    return offset + 1;
}

// The flag is set before the listener hears of it, so a listener that asks for a layout at once
// gets a fresh one.
void OSTextEditCore::InvalidateLayout()
{
    fLayoutInvalid = true;
    fListener.LayoutInvalidated();
}

void OSTextEditCore::SetText(const UString& text)
{
    SelectAll();
    InsertText(text);
    SetSelection(Length(), Length());
    // The caret is at the end, yet a long text shows from its start: nothing here asks to keep the
    // caret in view. A request still pending from earlier would scroll at the next layout.
    fScroll = 0;
}

UString OSTextEditCore::GetText() const
{
    return UString(fText.data(), static_cast<UString::size_type>(fText.size()));
}

UString OSTextEditCore::SelectedText() const
{
    unsigned long from = 0;
    unsigned long to = 0;
    GetSelection(from, to);
    return UString(fText.data() + from, static_cast<UString::size_type>(to - from));
}

void OSTextEditCore::InsertText(const UString& text)
{
    unsigned long lo = 0;
    unsigned long hi = 0;
    // A selection made backwards has fSelStart above fSelEnd, and the erase needs the ends in
    // order.
    GetSelection(lo, hi);
    fText.erase(fText.begin() + static_cast<long>(lo), fText.begin() + static_cast<long>(hi));
    fText.insert(fText.begin() + static_cast<long>(lo), text.begin(), text.end());
    fLayout->SetText(fText.data(), fText.size());
    const unsigned long caret = lo + text.length();
    // Has to follow the change to fText, because SetSelection bounds to the current length: typing
    // two units at the end of a three-unit text puts the caret at 5, which the old length would
    // cut to 3.
    SetSelection(caret, caret);
    InvalidateLayout();
}

// The ends are stored as given, not sorted, so a backward selection keeps its direction. An
// unchanged selection returns before the listener is told, which leaves the blinking and the
// layout alone. A changed one invalidates the layout even though the text is the same, because
// RecalcLayout scrolls to the caret only when it has a layout to redo.
void OSTextEditCore::SetSelection(unsigned long a, unsigned long b)
{
    a = CharacterStart(Bound(a, 0, Length()));
    b = CharacterStart(Bound(b, 0, Length()));
    fLeadingEdge = true;
    if (a == fSelStart && b == fSelEnd)
        return;
    fSelStart = a;
    fSelEnd = b;
    fListener.SelectionChanged(a == b);
    InvalidateLayout();
}

void OSTextEditCore::GetSelection(unsigned long& from, unsigned long& to) const
{
    from = std::min(fSelStart, fSelEnd);
    to = std::max(fSelStart, fSelEnd);
}

// Without a selection at offset 0 nothing gets selected, and inserting the empty text leaves the
// text as it was.
void OSTextEditCore::Delete()
{
    // The whole character before the caret goes, both units of a surrogate pair.
    if (!HasSelection() && fSelEnd > 0)
        SetSelection(CharacterStart(fSelEnd - 1), fSelEnd);
    KeepCaretInView();
    InsertText(UString());
}

void OSTextEditCore::DeleteForward()
{
    if (!HasSelection())
        SetSelection(fSelEnd, CharacterEnd(fSelEnd));
    InsertText(UString());
}

// Shift keeps fSelStart and moves only fSelEnd. With 2 to 5 selected in plain letters, Left
// collapses to a caret at 2, Shift-Left selects 2 to 4, and Option-Left ignores the selection and
// goes a word back from 5.
void OSTextEditCore::MoveLeft(uint32_t modifiers)
{
    const bool shift = (modifiers & shiftKey) != 0;
    const bool option = (modifiers & optionKey) != 0;
    const unsigned long start = fSelStart;
    const unsigned long end = fSelEnd;
    if (modifiers & cmdKey) {
        SetSelection(shift ? start : 0, 0);
    } else if (end > 0 || HasSelection()) {
        const unsigned long p = static_cast<unsigned long>(
            fLayout->PreviousCursorPosition(end, option ? plat::CursorUnit::word : plat::CursorUnit::cluster));
        if (shift)
            SetSelection(start, p);
        else if (!option && HasSelection())
            SetSelection(std::min(start, end), std::min(start, end));
        else
            SetSelection(p, p);
    } else {
        SetSelection(0, 0);
    }
}

// Mirrors MoveLeft: with 2 to 5 selected, plain Right collapses to 5 rather than stepping on from
// it. At the end of the text a selection still goes to the last branch, so that it can collapse.
void OSTextEditCore::MoveRight(uint32_t modifiers)
{
    const bool shift = (modifiers & shiftKey) != 0;
    const bool option = (modifiers & optionKey) != 0;
    const unsigned long start = fSelStart;
    const unsigned long end = fSelEnd;
    if (modifiers & cmdKey) {
        SetSelection(shift ? start : Length(), Length());
    } else if (end >= Length() && !HasSelection()) {
        SetSelection(Length(), Length());
    } else {
        const unsigned long p = static_cast<unsigned long>(
            fLayout->NextCursorPosition(end, option ? plat::CursorUnit::word : plat::CursorUnit::cluster));
        if (shift)
            SetSelection(start, p);
        else if (option || !HasSelection())
            SetSelection(p, p);
        else
            SetSelection(std::max(start, end), std::max(start, end));
    }
}

bool OSTextEditCore::HandleSpecialKey(unsigned char charCode, uint32_t modifiers)
{
    const bool shift = (modifiers & shiftKey) != 0;
    switch (charCode) {
    case kHomeCharCode:
        SetSelection(0, 0);
        break;
    case kEndCharCode:
        SetSelection(Length(), Length());
        break;
    case kBackspaceCharCode:
        Delete();
        break;
    case kLeftArrowCharCode:
        MoveLeft(modifiers);
        break;
    case kRightArrowCharCode:
        MoveRight(modifiers);
        break;
    // Up stands for the start of the text and Down for its end, extending from fSelStart with
    // shift.
    case kUpArrowCharCode:
        SetSelection(shift ? fSelStart : 0, 0);
        break;
    case kDownArrowCharCode:
        SetSelection(shift ? fSelStart : Length(), Length());
        break;
    case kDeleteCharCode:
        DeleteForward();
        break;
    default:
        return false;
    }
    // Only sets a flag that the next RecalcLayout reads, so asking after the edit is early enough.
    // Unknown codes return before it and change nothing.
    KeepCaretInView();
    return true;
}

unsigned long OSTextEditCore::PointToOffset(const Point& point)
{
    if (fText.empty())
        return 0;
    // Layout positions ignore scrolling, so the scroll is added here and subtracted again in
    // DrawLine.
    const plat::TextHit hit = fLayout->PositionToOffset(plat::Point{point.x + static_cast<float>(fScroll), point.y});
    fLeadingEdge = hit.leadingEdge;
    return std::min(static_cast<unsigned long>(hit.offset), Length());
}

void OSTextEditCore::Click(const Point& point, bool doubleClick)
{
    const unsigned long offset = PointToOffset(point);
    if (!doubleClick) {
        SetSelection(offset, offset);
        return;
    }
    KeepCaretInView();
    const auto end = static_cast<unsigned long>(fLayout->NextCursorPosition(fSelStart, plat::CursorUnit::word));
    const auto start = static_cast<unsigned long>(fLayout->PreviousCursorPosition(offset, plat::CursorUnit::word));
    SetSelection(start, end);
}

void OSTextEditCore::Track(const Point& point)
{
    const unsigned long offset = PointToOffset(point);
    // Mouse moves within the same character position end here and cause no redraw.
    if (offset == fSelEnd)
        return;
    KeepCaretInView();
    SetSelection(fSelStart, offset);
}

void OSTextEditCore::SetFlush(float flush)
{
    fFlush = flush;
    InvalidateLayout();
}

void OSTextEditCore::SetFont(const UString& fullName, unsigned long size)
{
    if (size != fPointSize) {
        fPointSize = size;
        fLayout->SetPointSize(static_cast<float>(size));
        InvalidateLayout();
    }
    // A name is recorded only once the layout accepts it, so asking again for a font that failed
    // tries it again.
    if (!(fullName == fFontName) && fLayout->SetFontByFullName(fullName.data(), fullName.length())) {
        fFontName = fullName;
        InvalidateLayout();
    }
}

// In a field 100 wide at scroll 0, a caret at 99 still fits. One at 100 sets the scroll to 2 and
// is drawn at 98, leaving room for its 1-point line. At scroll 50, a caret at 30 sets the scroll
// to 30.
void OSTextEditCore::ScrollCaretIntoView(float frameWidth)
{
    const auto caretX = static_cast<long>(std::floor(fLayout->OffsetToPosition(fSelEnd, fLeadingEdge).x));
    const auto width = static_cast<long>(frameWidth);
    if (caretX >= fScroll + width)
        fScroll = caretX - width + 2;
    else if (caretX < fScroll)
        fScroll = caretX > 0 ? caretX : 0;
}

bool OSTextEditCore::RecalcLayout(float frameWidth)
{
    if (!fLayoutInvalid)
        return true;
    // Centred and end-aligned text wraps at the field's width.
    const float lineWidth = fFlush != 0 ? frameWidth : kUnalignedLineWidth;
    // Written as a negation so that NaN fails as well as a negative number. The layout stays
    // invalid, so the next call tries again.
    if (!(lineWidth >= 0)) {
        Log("Error while updating ATSU layout");
        return false;
    }
    fLayout->SetFlush(fFlush);
    fLayout->SetLineLength(lineWidth);

    // Reset before scrolling, because ScrollCaretIntoView measures the caret with this flag.
    fLeadingEdge = true;
    fLines.clear();
    const size_t count = fLayout->LineCount();
    const float ascent = fLayout->Ascent();
    const float descent = fLayout->Descent();
    for (size_t line = 0; line < count; ++line) {
        const bool last = line + 1 == count;
        const unsigned long end = last ? Length() + 1 : static_cast<unsigned long>(fLayout->LineEnd(line));
        fLines.push_back(LineInfo{end, ascent, descent, 0});
    }
    fLayoutInvalid = false;

    if (fKeepCaretInView)
        ScrollCaretIntoView(frameWidth);
    fKeepCaretInView = false;

    fWidth = fLayout->Width();
    fAscent = ascent;
    fDescent = descent;
    return true;
}

void OSTextEditCore::Draw(plat::Gc& gc, const RGBAColor& foreground, bool active, bool caretVisible)
{
    float y = 0;
    unsigned long lineStart = 0;
    for (size_t line = 0; line < fLines.size(); ++line) {
        const LineInfo& info = fLines[line];
        // Rounding up keeps baselines on whole points: with ascent 11.2 and descent 3.1 the first
        // baseline is 12, the next line begins at 16 and its baseline is 28.
        y += std::ceil(info.ascent);
        DrawLine(gc, line, lineStart, y, foreground, active, caretVisible);
        y += std::ceil(info.descent + info.leading);
        lineStart = info.end;
    }
}

void OSTextEditCore::DrawLine(plat::Gc& gc, size_t line, unsigned long lineStart, float baseline,
                              const RGBAColor& foreground, bool active, bool caretVisible)
{
    const LineInfo& info = fLines[line];
    const auto scroll = static_cast<float>(fScroll);
    const float top = baseline - info.ascent;
    const float height = info.ascent + info.descent;
    const plat::Color color{foreground.red, foreground.green, foreground.blue, foreground.alpha};

    unsigned long lo = 0;
    unsigned long hi = 0;
    GetSelection(lo, hi);
    if (active && HasSelection() && info.end >= lo && lineStart <= hi) {
        gc.SetRGBFillColor(kSelectionColor.red, kSelectionColor.green, kSelectionColor.blue, kSelectionColor.alpha);
        for (const plat::TextRange& range :
             fLayout->SelectionRanges(line, std::max(lineStart, lo), std::min(info.end, hi)))
            gc.FillRect(plat::Rect{range.left - scroll, top, range.right - range.left, height});
    }

    fLayout->DrawLine(gc, line, plat::Point{-scroll, baseline}, color);

    const unsigned long caret = fSelEnd;
    // An offset where a line wraps is both the end of one line and the start of the next. The
    // leading edge puts the caret on the later line, the trailing edge on the earlier, so it is
    // drawn once. In a five-unit text the last line ends at 6, so a caret at 5 passes the third
    // test.
    const bool caretOnLine = (fLeadingEdge && caret == lineStart) || (!fLeadingEdge && caret == info.end) ||
                             (lineStart < caret && caret < info.end);
    if (active && !HasSelection() && caretVisible && caretOnLine) {
        // A 1-point line on the whole point left of the caret position.
        const float x = std::round(fLayout->OffsetToPosition(caret, fLeadingEdge).x) - scroll;
        gc.SetRGBFillColor(color.red, color.green, color.blue, color.alpha);
        gc.FillRect(plat::Rect{x, top, 1, height});
    }
}

} // namespace Velmo
