#pragma once

// Velmo::TextEditBox: a one-line text field on a three-slice well, in the
// kit's green text. It reports (this, 0) when the user leaves the field.
//
// Velmo::NumericEditBox: a text field for a whole number in a fixed range.
// The up and down arrows step the text, Escape puts the last accepted value
// back, and leaving the field either accepts the number and reports, or
// explains the range in a message box, puts the last accepted value back and
// reports nothing. The last accepted value is always what the field showed
// before the user typed: a rejected or abandoned entry brings back exactly
// that, never a value the user did not see.
//
// While a WidgetSilence lives (a page being taken down) leaving a field does
// neither: no report, no box.
//
// Thread: main.

#include "OSTextEditMac.h"
#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <memory>

namespace Velmo {

class TextEditBox : public View, private OSTextEditViewClient, public SimpleMessageProvider {
public:
    TextEditBox() = default;
    // Deletes the platform field without reporting.
    ~TextEditBox() override;

    // Places the box in parent at origin, sized to (width, height of
    // "textwelll"), with its platform field inside at (4, 2) in font 3 at 10
    // points, green on a transparent background. Shows it.
    // Throws: the image loader's int -50 when "textwelll" is missing.
    void Init(View* parent, const Point& origin, float width, bool noWell);

    // Also the field's text colour: green, or green at alpha 0.4 when off.
    void Enable(bool on) override;

    // The text lives only in the platform field; null before Init.
    OSTextEdit* GetField() const { return fField.get(); }
    UString GetText() const;
    void SetText(const UString& text);

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;

protected:
    // Every key is let through.
    bool FilterTextEditDoTextInput(OSTextEdit* field, UString const& text, uint32_t modifiers,
                                   unsigned char charCode) override;
    // Reports on leaving, unless silenced.
    void ActiveStateChanged(OSTextEdit* field, bool active) override;

private:
    std::unique_ptr<OSTextEdit> fField;
    bool fNoWell = false;
};

class NumericEditBox : public TextEditBox {
public:
    NumericEditBox() = default;

    // As TextEditBox::Init, with the text centred. The field starts showing
    // the value of the range nearest 0 (0 for a range that holds it), and that
    // is its last accepted value.
    void Init(View* parent, const Point& origin, float width, long min, long max, bool hexadecimal, bool noWell);

    // The number the text holds now; 0 when nothing parses. Decimal: leading
    // blanks, a sign, then digits up to the first other character (clamped to
    // the range of long). Hexadecimal: the first eight characters, each
    // weighted by its distance from the end of the whole text, non-digits
    // counting 0.
    long Get() const;
    // Only while the user is not editing and min <= value <= max: the value
    // becomes the last accepted one and the text shows it. Never reports.
    void Set(long value);

    long GetLastAccepted() const { return fLastAccepted; }
    bool IsEditing() const { return fEditing; }

protected:
    bool FilterTextEditDoTextInput(OSTextEdit* field, UString const& text, uint32_t modifiers,
                                   unsigned char charCode) override;
    void ActiveStateChanged(OSTextEdit* field, bool active) override;

private:
    UString Format(long value) const;

    // Expires with the box: lets the range box's modal run see whether the box
    // survived it.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    long fLastAccepted = 0;
    long fMin = 0;
    long fMax = 0;
    bool fEditing = false;
    bool fHexadecimal = false;
};

} // namespace Velmo
