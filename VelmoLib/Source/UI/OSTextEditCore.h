#pragma once

// The editing logic of the text field, free of views, windows and timers: the
// text as UTF-16 units, the selection, the caret's edge, keyboard editing, the
// line table, horizontal scrolling and drawing the lines into a platform
// graphics context. OSTextEditImpl wraps it in a view; tests drive it directly.
//
// Offsets count UTF-16 units from 0 to Length(). No offset this class stores or
// answers falls between the two units of a surrogate pair, and no edit removes
// or keeps only one of them.
//
// Thread: main.

#include "Geometry.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class Gc;
class TextLayout;
} // namespace plat

namespace Velmo {

// value bounded to [low, high]: low when value < low, else min(value, high).
unsigned long Bound(unsigned long value, unsigned long low, unsigned long high);

class OSTextEditCore {
public:
    // What the core tells the view around it.
    class Listener {
    public:
        // The text, selection, font or alignment changed: redraw.
        virtual void LayoutInvalidated() = 0;
        // The selection changed: isCaret true restarts the caret's blinking,
        // false stops it.
        virtual void SelectionChanged(bool isCaret) = 0;

    protected:
        ~Listener() = default;
    };

    struct LineInfo {
        // The end of the last line lies one past the text, where the field's
        // closing carriage return would stand, so a caret at the end of the
        // text belongs to it.
        unsigned long end;
        float ascent;
        float descent;
        float leading;
    };

    explicit OSTextEditCore(Listener& listener);
    ~OSTextEditCore();
    OSTextEditCore(const OSTextEditCore&) = delete;
    OSTextEditCore& operator=(const OSTextEditCore&) = delete;

    // Replaces the whole text; the caret goes to its end and the scroll to 0.
    void SetText(const UString& text);
    UString GetText() const;
    unsigned long Length() const { return static_cast<unsigned long>(fText.size()); }
    // Replaces the selection by text and puts the caret after it.
    void InsertText(const UString& text);
    // The selected text; empty without a selection.
    UString SelectedText() const;

    // Both ends bounded to the text and moved off the middle of a surrogate
    // pair; a caret when a equals b. Sets the leading-edge flag.
    void SetSelection(unsigned long a, unsigned long b);
    // from is the smaller end, to the larger.
    void GetSelection(unsigned long& from, unsigned long& to) const;
    unsigned long SelectionStart() const { return fSelStart; }
    unsigned long SelectionEnd() const { return fSelEnd; }
    bool HasSelection() const { return fSelStart != fSelEnd; }
    void SelectAll() { SetSelection(0, Length()); }

    // Backspace: the selection, or the character before the caret.
    void Delete();
    // Forward delete: the selection, or the character after the caret.
    void DeleteForward();
    // Home, End, Backspace, the four arrows and forward delete with their
    // modifiers (character codes and modifier bits of CarbonKeyboard.h); false
    // for any other code.
    bool HandleSpecialKey(unsigned char charCode, uint32_t modifiers);

    // The offset of a point in field coordinates (scroll added); sets the
    // leading-edge flag. 0 for an empty text.
    unsigned long PointToOffset(const Point& point);
    // A single click places the caret; a double click selects the word.
    void Click(const Point& point, bool doubleClick);
    // Drags the selection's end to the point.
    void Track(const Point& point);

    // 0 start, 0.5 centred, 1 end. Text that is not start-aligned wraps at the
    // field's width.
    void SetFlush(float flush);
    // Size 0 lays out at 12 points. An unknown font name leaves the font in force.
    void SetFont(const UString& fullName, unsigned long size);
    const UString& FontName() const { return fFontName; }
    unsigned long PointSize() const { return fPointSize; }

    // The next layout scrolls the caret into view.
    void KeepCaretInView() { fKeepCaretInView = true; }
    // Lays the text out for a field frameWidth wide, when the layout is invalid.
    // False for a negative width: the layout stays invalid.
    bool RecalcLayout(float frameWidth);
    void InvalidateLayout();
    bool IsLayoutValid() const { return !fLayoutInvalid; }

    // Whole points, after a successful layout.
    long Scroll() const { return fScroll; }
    const std::vector<LineInfo>& Lines() const { return fLines; }
    float TextWidth() const { return fWidth; }
    float TextAscent() const { return fAscent; }
    float TextDescent() const { return fDescent; }
    bool LeadingEdge() const { return fLeadingEdge; }

    // Draws the laid-out lines into gc (y downward, origin at the field's
    // top-left corner). While active it shows the selection's highlight, or the
    // caret when caretVisible. Call after a successful RecalcLayout.
    void Draw(plat::Gc& gc, const RGBAColor& foreground, bool active, bool caretVisible);

private:
    unsigned long CharacterStart(unsigned long offset) const;
    unsigned long CharacterEnd(unsigned long offset) const;
    void MoveLeft(uint32_t modifiers);
    void MoveRight(uint32_t modifiers);
    void ScrollCaretIntoView(float frameWidth);
    void DrawLine(plat::Gc& gc, size_t line, unsigned long lineStart, float baseline, const RGBAColor& foreground,
                  bool active, bool caretVisible);

    Listener& fListener;
    std::unique_ptr<plat::TextLayout> fLayout;
    std::vector<LineInfo> fLines;
    std::vector<uint16_t> fText;
    UString fFontName;
    unsigned long fPointSize = 12;
    float fFlush = 0;
    unsigned long fSelStart = 0;
    unsigned long fSelEnd = 0;
    long fScroll = 0;
    float fWidth = 0;
    float fAscent = 0;
    float fDescent = 0;
    bool fLeadingEdge = true;
    bool fLayoutInvalid = true;
    bool fKeepCaretInView = false;
};

} // namespace Velmo
