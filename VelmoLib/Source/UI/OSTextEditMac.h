#pragma once

// The framework's editable text field: a view that shows a text in one font and
// colour, lets the user place a caret or select with the mouse and the
// keyboard, type, delete, cut, copy and paste through the scrap, and tells its
// owner when editing starts and ends. Made only by OSTextEdit::Create.
//
// While active (editing) the field holds keyboard focus and, when it answers
// Edit commands, heads the command chain with no successor, so that only cut,
// copy, paste and select all reach anything until editing ends: by Return,
// Enter, Escape, loss of keyboard focus, Deactivate or destruction. While
// active it also answers the input method's question where its text is (the
// bottom-left corner of the field, in global coordinates), which lets the
// platform's input method compose text for it: accented letters from dead
// keys, compose sequences, language input.
//
// Offsets count UTF-16 units; editing never splits a surrogate pair.
//
// Thread: main, for every operation and callback.

#include "CommandRouting.h"
#include "Geometry.h"
#include "TextLayoutMac.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <memory>

namespace Velmo {

class OSTextEdit;

// The owner's side of a field. Not deleted through this interface.
class OSTextEditViewClient {
public:
    // Asked before the field acts on typed or pasted text (and told, with an
    // empty text and zeros, after a cut). false: the owner consumed it and the
    // field does nothing more.
    virtual bool FilterTextEditDoTextInput(OSTextEdit* field, UString const& text, uint32_t modifiers,
                                           unsigned char charCode) = 0;
    // The field started (true) or stopped (false) being edited.
    virtual void ActiveStateChanged(OSTextEdit* field, bool active) = 0;

protected:
    ~OSTextEditViewClient() = default;
};

class OSTextEdit : public View, public RequestHandler {
public:
    // A new field, owned by the caller. client may be null. With
    // answersEditCommands the field handles the Edit group's cut, copy, paste
    // and select all while it is active.
    static std::unique_ptr<OSTextEdit> Create(OSTextEditViewClient* client, bool answersEditCommands);

    bool SupportsFeature(ViewFeature feature) override = 0;
    void DoDraw(DrawingContext& dc) override = 0;
    bool DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override = 0;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override = 0;
    void DoTrack(const Point& p, uint32_t modifiers) override = 0;
    void DoKeyFocusStateChanged(bool hasFocus) override = 0;

    // Edit group (1): cut 3, copy 4, paste 5, select all 7; nothing else.
    bool CanHandle(CommandSpecifier const& spec) override;
    bool HandleCommand(CommandSpecifier const& spec) override;

    // The whole text; the caret goes to its end and the view scrolls to its start.
    virtual void SetText(UString const& text) = 0;
    virtual UString GetText() = 0;
    // Replaces the selection.
    virtual void InsertText(UString const& text) = 0;
    // Starts editing: keyboard focus, the command chain, the blinking caret.
    virtual void Activate() = 0;
    // Ends editing; the client hears ActiveStateChanged(false) once.
    virtual void Deactivate() = 0;
    // Cut and copy act only with a selection.
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    // Backspace: the selection, or the character before the caret.
    virtual void Delete() = 0;
    // Centred and end-aligned text wraps at the field's width.
    virtual void SetAlignment(TextAlignment alignment) = 0;
    // Size 0 is 12 points; an unknown font leaves the font in force.
    virtual void SetFont(FontID font, unsigned long size) = 0;
    // Stored for the next draw; no redraw is requested.
    virtual void SetBackgroundColor(RGBAColor const& color) = 0;
    virtual void SetDefaultForegroundColor(RGBAColor const& color) = 0;
    virtual bool HasSelection() = 0;
    virtual void SelectAll() = 0;
    // Both bounded to the text.
    virtual void SetSelection(unsigned long a, unsigned long b) = 0;
    // from is the smaller end, to the larger.
    virtual void GetSelection(unsigned long& from, unsigned long& to) = 0;
    // Whole points, rounded up, after a layout; 0 when the layout fails. Width
    // is the text's, LineHeight ascent + descent, Height that of all lines with
    // their leading.
    virtual long Width() = 0;
    virtual long Height() = 0;
    virtual long LineHeight() = 0;

protected:
    OSTextEdit(OSTextEditViewClient* client, bool answersEditCommands);

    OSTextEditViewClient* fClient;
    bool fAnswersEditCommands;
};

} // namespace Velmo
