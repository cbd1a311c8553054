#pragma once

// Styled text layout, the stand-in for the platform's Unicode text layout
// engine: one text in one font, size, face and colour, on one line or wrapped
// at a line length, aligned, truncated, measured, hit-tested and drawn into a
// Gc. Text comes in as UTF-16; every offset in and out of this class counts
// UTF-16 units and never falls inside a surrogate pair. The text is always
// drawn as it is: no markup, no formatting.
//
// Two engines stand behind it: Pango with fontconfig at 72 dpi (points are
// pixels), and a fake with fixed metrics for exact tests of the layers above:
// every unit advances 0.5 x size, ascent is 0.8 x size, descent 0.2 x size; it
// knows every font name and draws each visible unit as a filled box.
//
// The layout is recomputed lazily: a setter that changes a value marks it
// dirty, and the next query or drawing recomputes it once.
//
// Lines: line i covers the offsets [LineStart(i), LineEnd(i)); the last line
// ends at the end of the text, and a hard line break belongs to the line it
// ends. Geometry: x runs from the left end of the line length; y runs downward
// from the top of the first line, every line LineHeight() high, so the baseline
// of line i lies at i * LineHeight() + Ascent(). Text is taken as left to right.
//
// Thread: main, like every drawing.

#include "Gc.h"
#include "GraphicsTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

enum class TextBackend { pango, fake };

// The engine that layouts made without naming one use; Pango unless a test
// chooses the fake. Affects layouts made afterwards only.
void SelectTextBackend(TextBackend backend);
TextBackend SelectedTextBackend();

enum class Truncation { none, start, middle, end };

enum class CursorUnit { cluster, word };

struct FontFace {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool condensed = false;
    bool extended = false;
    bool operator==(const FontFace&) const = default;
};

struct TextPosition {
    size_t line = 0;
    float x = 0;
};

struct TextHit {
    size_t offset = 0;
    // True when the point lies on the leading (left) half of the character at
    // offset; false when it lies on the trailing half of the one before it.
    bool leadingEdge = true;
};

struct TextRange {
    float left = 0;
    float right = 0;
};

class TextEngine;
struct LaidOutText;

class TextLayout {
public:
    TextLayout();
    explicit TextLayout(TextBackend backend);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    void SetText(const uint16_t* units, size_t count);
    const std::vector<uint16_t>& Text() const { return text_; }

    // Looks the font up by its full name ("Liberation Sans Bold"); characters
    // outside printable ASCII are taken as blanks. True when found; false leaves
    // the font in force unchanged. A new layout uses Liberation Sans.
    bool SetFontByFullName(const uint16_t* name, size_t count);
    // A size that is not positive lays out at 12 points; sizes are capped at 4096.
    void SetPointSize(float points);
    // Adds to the font's own face: a bold font stays bold without the bold bit.
    // Condensed and extended pick the family's narrower or wider face where it
    // has one; nothing is synthesised.
    void SetFace(const FontFace& face);
    // Starts at 10000.
    void SetLineLength(float points);
    // 0 start, 0.5 centred, 1 end: the line's x is (line length - line width) x
    // flush, which is negative for a centred line longer than the line length.
    void SetFlush(float flush);
    // Wrapping and truncation act only with a positive line length.
    void SetWrap(bool wrap);
    void SetTruncation(Truncation truncation);
    // In single-paragraph mode a line break character is drawn as a glyph on the
    // one line instead of breaking it.
    void SetSingleParagraph(bool single);

    float Ascent();
    float Descent();
    float LineHeight() { return Ascent() + Descent(); }
    // Of the whole text laid out without wrapping or truncation (trailing blanks
    // included), the widest paragraph.
    float Width();

    size_t LineCount();
    size_t LineStart(size_t line);
    size_t LineEnd(size_t line);
    float LineWidth(size_t line);
    float LineX(size_t line);
    // The start offsets of lines 1 and after.
    std::vector<size_t> SoftLineBreaks();

    // Draws one line with its baseline's left end at origin (alignment added) in
    // the Gc's y-down space; a caller drawing in a flipped (y-up) space flips
    // back around the call, or the text comes out upside down. A recording Gc logs the line's text, the aligned
    // origin and the colour. A line past the last draws nothing.
    void DrawLine(Gc& gc, size_t line, const Point& origin, const Color& color);

    // The caret's line and x for an offset; with leadingEdge false an offset
    // that ends one line and starts the next is placed at the end of the first.
    TextPosition OffsetToPosition(size_t offset, bool leadingEdge);
    // The offset nearest to point, in the layout's geometry; a point above the
    // first line or below the last counts as on it.
    TextHit PositionToOffset(const Point& point);
    // The next or previous cursor position (a character cluster), or word end
    // going forward and word start going back; the end or start of the text
    // when there is none.
    size_t NextCursorPosition(size_t offset, CursorUnit unit);
    size_t PreviousCursorPosition(size_t offset, CursorUnit unit);
    // The x ranges that the offsets [from, to) cover on line; empty when none.
    std::vector<TextRange> SelectionRanges(size_t line, size_t from, size_t to);

    // How often the layout was recomputed; for tests that setters with unchanged
    // values cost nothing.
    size_t RecalculationCount() const { return recalculations_; }

private:
    struct Settings;

    const LaidOutText& Laid();
    size_t LineOf(size_t offset, bool leadingEdge);
    size_t CharacterStart(size_t offset) const;
    void MarkDirty() { dirty_ = true; }
    template <typename T>
    void Change(T& setting, const T& value)
    {
        if (!(setting == value)) {
            setting = value;
            MarkDirty();
        }
    }

    std::unique_ptr<TextEngine> engine_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<LaidOutText> laid_;
    std::vector<uint16_t> text_;
    bool dirty_ = true;
    size_t recalculations_ = 0;
};

} // namespace plat
