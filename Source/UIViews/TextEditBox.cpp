/*
 * Implements a text field drawn on a three-slice well, and a number field on top of it that holds
 * its entries to a range. The text lives only in the platform field, so reading a number parses
 * that text afresh and writing one formats it back. The platform field calls in here for key input
 * and when it gains or loses the focus; losing it leads to a report or to the range box. Init must
 * come first: until then the text reads as empty and writes to it are dropped.
 */
#include "TextEditBox.h"

#include "MessageBox.h"
#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"
#include "XMLSerializableUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace Velmo {

namespace {

// The field lies 4 points in from the sides and 2 from the top of the well.
constexpr Point kFieldOffset{4, 2};
constexpr float kFieldWidthInset = 8;
constexpr float kFieldHeightInset = 3;
constexpr unsigned long kFieldPointSize = 10;
constexpr RGBAColor kTransparent{0, 0, 0, 0};
// The well's caps are 6 points wide and its middle 20 high.
constexpr float kWellCapWidth = 6;
constexpr float kWellCapsWidth = 12;
constexpr float kWellHeight = 20;

// Only the first eight characters of a hexadecimal text count.
constexpr size_t kHexDigitsRead = 8;

// 16 to the power exponent, saturated at LONG_MAX.
long PowerOf16(size_t exponent)
{
    long power = 1;
    for (size_t i = 0; i < exponent; ++i) {
        // Tested before multiplying, because signed overflow is undefined. With a 64-bit long,
        // exponent 15 still gives 2^60 and exponent 16 saturates.
        if (power > LONG_MAX / 16)
            return LONG_MAX;
        power *= 16;
    }
    return power;
}

// "1F" gives 1 * 16 + 15 * 1 = 31. Weights count from the end of the whole text, so with a 64-bit
// long the nine characters "123456789" give 0x123456780: the ninth is not read but still shifts
// the others.
long ParseHexadecimal(const UString& text)
{
    const size_t length = text.length();
    long value = 0;
    for (size_t i = 0; i < std::min(length, kHexDigitsRead); ++i) {
        // A character that is no digit counts 0.
        const long digit = std::max(0, HexDigitValue(text[static_cast<UString::size_type>(i)]));
        const long weight = PowerOf16(length - 1 - i);
        // Rearranged from value + digit * weight > LONG_MAX so that the test itself cannot
        // overflow. The zero check avoids a division by zero and lets a leading 0 with a saturated
        // weight add nothing.
        if (digit != 0 && weight > (LONG_MAX - value) / digit)
            return LONG_MAX;
        value += digit * weight;
    }
    return value;
}

// strtol clamps a number past the range of long to LONG_MIN or LONG_MAX.
long ParseDecimal(const UString& text)
{
    const std::string bytes = text.string(UString::kASCII, ' ');
    return std::strtol(bytes.c_str(), nullptr, 10);
}

} // namespace

TextEditBox::~TextEditBox()
{
    // The field ends its editing as it goes; that is no user leaving it.
    const WidgetSilence silence;
    // Reset here and not left to member destruction, which would run after the silence has ended.
    fField.reset();
}

void TextEditBox::Init(View* parent, const Point& origin, float width, bool noWell)
{
    fNoWell = noWell;
    // The left cap sets the height even when noWell is set, so its image is needed either way.
    const float height = PngImage::GetPngImage(WidgetImages::kTextWellLeft)->GetHeight();
    PlaceInView(parent, origin);
    SetDimensions(width, height);
    fField = OSTextEdit::Create(this, true);
    fField->PlaceInView(this, kFieldOffset);
    fField->SetDimensions(width - kFieldWidthInset, height - kFieldHeightInset);
    fField->SetBackgroundColor(kTransparent);
    fField->SetDefaultForegroundColor(WidgetImages::kDeviceGreen);
    fField->ShowHide(true);
    fField->SetFont(WidgetImages::kWidgetFont, kFieldPointSize);
    fField->Inval();
    ShowHide(true);
    Inval();
}

void TextEditBox::Enable(bool on)
{
    if (fField != nullptr) {
        fField->Enable(on);
        fField->SetDefaultForegroundColor(on ? WidgetImages::kDeviceGreen : WidgetImages::kDeviceGreenDisabled);
    }
    View::Enable(on);
}

UString TextEditBox::GetText() const { return fField != nullptr ? fField->GetText() : UString(); }

void TextEditBox::SetText(const UString& text)
{
    if (fField != nullptr)
        fField->SetText(text);
}

bool TextEditBox::SupportsFeature(ViewFeature feature) { return feature == kFeatureTransparent; }

void TextEditBox::DoDraw(DrawingContext& dc)
{
    if (fNoWell)
        return;
    namespace Images = WidgetImages;
    static const PngImage* const sLeft = PngImage::GetPngImage(Images::kTextWellLeft);
    static const PngImage* const sCentre = PngImage::GetPngImage(Images::kTextWellCentre);
    static const PngImage* const sRight = PngImage::GetPngImage(Images::kTextWellRight);
    // A 100 point wide box gets a middle of 88 between its caps; below 12 points the middle is 0
    // rather than negative.
    const float middle = std::max(0.0f, std::ceil(GetLocalRect().width - kWellCapsWidth));
    Images::DrawStrip(dc, sLeft, sCentre, sRight, 0, Rect{kWellCapWidth, 0, middle, kWellHeight},
                      middle + sLeft->GetWidth());
}

bool TextEditBox::FilterTextEditDoTextInput(OSTextEdit*, UString const&, uint32_t, unsigned char) { return true; }

void TextEditBox::ActiveStateChanged(OSTextEdit*, bool active)
{
    if (!active && !WidgetSilence::IsActive())
        ReportToListeners(this, this, 0);
}

void NumericEditBox::Init(View* parent, const Point& origin, float width, long min, long max, bool hexadecimal,
                          bool noWell)
{
    fHexadecimal = hexadecimal;
    fMin = min;
    fMax = max;
    TextEditBox::Init(parent, origin, width, noWell);
    GetField()->SetAlignment(kTextAlignCenter);
    // The bounds are ordered first because std::clamp requires low <= high. A range of 5 to 20
    // starts at 5, -20 to -5 at -5, and -5 to 5 at 0.
    fLastAccepted = std::clamp(0L, std::min(min, max), std::max(min, max));
    SetText(Format(fLastAccepted));
    GetField()->Inval();
}

UString NumericEditBox::Format(long value) const
{
    // Narrowed by clamping, so 3000000000 is shown as 2147483647 instead of wrapping to a negative
    // number.
    const auto shown = static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
    return NumToUString(shown, fHexadecimal ? kNumFormatHex : kNumFormatDecimal);
}

long NumericEditBox::Get() const
{
    const UString text = GetText();
    if (fHexadecimal)
        return ParseHexadecimal(text);
    return ParseDecimal(text);
}

void NumericEditBox::Set(long value)
{
    // A value set while the user types is dropped, so it cannot overwrite a half-typed entry.
    if (fEditing || value < fMin || value > fMax)
        return;
    fLastAccepted = value;
    // Compares numbers, not text: "007" stays as typed when 7 is set.
    if (value != Get())
        SetText(Format(value));
}

// Returns false for a key handled here in full, true to let it through to the field. Stepping
// leaves fLastAccepted alone, so Escape also undoes arrow steps.
bool NumericEditBox::FilterTextEditDoTextInput(OSTextEdit*, UString const&, uint32_t, unsigned char charCode)
{
    switch (charCode) {
    case WidgetKeys::kUpArrow: {
        const long value = Get();
        // Only the upper bound is checked: in a range of 10 to 20, "3" steps to 4, and leaving the
        // field judges the result.
        if (value < fMax)
            SetText(Format(value + 1));
        return false;
    }
    case WidgetKeys::kDownArrow: {
        const long value = Get();
        if (value > fMin)
            SetText(Format(value - 1));
        return false;
    }
    case WidgetKeys::kEscape:
        SetText(Format(fLastAccepted));
        return true;
    default:
        return true;
    }
}

void NumericEditBox::ActiveStateChanged(OSTextEdit*, bool active)
{
    // Updated before anything else, because the Set at the end refuses to work while fEditing is
    // true.
    fEditing = active;
    if (active)
        return;
    const long value = Get();
    if (value >= fMin && value <= fMax) {
        // Stored before the report, so a listener that asks for the last accepted value gets the
        // new one.
        fLastAccepted = value;
        if (!WidgetSilence::IsActive())
            ReportToListeners(this, this, 0);
        return;
    }
    if (!WidgetSilence::IsActive()) {
        // The box runs the event loop, and with it whatever may destroy this
        // field.
        const std::weak_ptr<bool> alive = fAlive;
        UString message = LookupString("Value must be between ");
        message.append(Format(fMin));
        message.append(LookupString(" and "));
        message.append(Format(fMax));
        message.append(LookupString("."));
        MessageBox(message, LookupString("Invalid Number"), kMessageBoxOK | kMessageBoxCaution);
        if (alive.expired())
            return;
    }
    // In a range of 1 to 10 with 5 accepted, an entry of 50 ends here and the text returns to 5.
    // Under a WidgetSilence this happens without the box.
    Set(fLastAccepted);
}

} // namespace Velmo
