/*
 * Keeps the requested text and style in fState and drives a platform layout engine from it. Text,
 * font, size and face reach the engine straight from their setters, while truncation, alignment,
 * line length and wrapping wait in fState until a metric query or DrawLayout finds the layout
 * dirty and calls ApplyLineSettings. fState must mirror what the engine was told, because a setter
 * that finds an equal value does nothing. SaveState and RestoreState keep copies of fState on a
 * stack and replay them through the same setters.
 */
#include "TextLayoutMac.h"

#include "Gc.h"
#include "TextLayout.h"
#include "XMLSerializableUtils.h"

#include <array>
#include <cmath>

namespace Velmo {

namespace {

constexpr size_t kFontCount = 8;

bool SameColor(RGBAColor const& a, RGBAColor const& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

plat::Truncation ToPlatform(TextTruncate truncate)
{
    switch (truncate) {
    case kTruncateStart:
        return plat::Truncation::start;
    case kTruncateMiddle:
        return plat::Truncation::middle;
    case kTruncateEnd:
        return plat::Truncation::end;
    default:
        return plat::Truncation::none;
    }
}

// Turns an alignment into the engine's flush fraction; a value outside the enum counts as start,
// 0.
float FlushOf(TextAlignment alignment)
{
    if (alignment == kTextAlignCenter)
        return 0.5f;
    if (alignment == kTextAlignEnd)
        return 1.0f;
    return 0.0f;
}

} // namespace

UString FontNameFromFontID(FontID font)
{
    // Being local to the function, the table puts off the LookupString calls until the first
    // request. FontID values index it, so the order of the entries must follow the enum.
    static const std::array<UString, kFontCount> gFontNames = {
        LookupString("Font1"),
        LookupString("Font2"),
        LookupString("Font3"),
        LookupString("Font4"),
        UString("Helvetica Neue Bold", UString::kASCII),
        UString("Helvetica Neue Condensed Bold", UString::kASCII),
        UString("Helvetica Neue Bold Italic", UString::kASCII),
        UString("Helvetica Neue", UString::kASCII),
    };
    const size_t index = font < kFontCount ? font : kFontBoldCondensedLocalizable;
    return gFontNames[index];
}

TextLayoutMac::TextLayoutMac() : fLayout(std::make_unique<plat::TextLayout>())
{
    ApplyLineSettings();
}

TextLayoutMac::~TextLayoutMac() = default;

void TextLayoutMac::SetText(UString const& text)
{
    // The sizes are compared first, so std::equal cannot read past the end of the shorter text.
    if (fState.text.size() == text.length() && std::equal(fState.text.begin(), fState.text.end(), text.begin()))
        return;
    fState.text.assign(text.begin(), text.end());
    fLayout->SetText(fState.text.data(), fState.text.size());
    fDirty = true;
}

UString TextLayoutMac::GetText()
{
    return UString(fState.text.data(), static_cast<UString::size_type>(fState.text.size()));
}

void TextLayoutMac::SetFont(FontID font, unsigned long size)
{
    // Each of the two setters may mark the layout dirty, yet only one recalculation follows. A
    // font name the engine refuses still leaves the new size in force.
    SetPointSize(static_cast<long>(size));
    SetFontByName(FontNameFromFontID(font));
}

void TextLayoutMac::SetFontByName(UString const& name)
{
    if (name == fState.fontName)
        return;
    // The name is stored only after the engine has accepted it, so a refused name is tried again
    // on the next call instead of being taken as no change.
    if (!fLayout->SetFontByFullName(name.data(), name.length()))
        return;
    fState.fontName = name;
    fDirty = true;
}

void TextLayoutMac::SetPointSize(long size)
{
    if (size == fState.pointSize)
        return;
    fState.pointSize = size;
    // The platform engine lays out a size that is not positive at 12 points.
    fLayout->SetPointSize(static_cast<float>(size));
    fDirty = true;
}

void TextLayoutMac::SetStyleFace(long face)
{
    if (face == fState.styleFace)
        return;
    fState.styleFace = face;
    // -1 means "never set"; taking its bits literally would turn every face on
    // when a saved state from before the first SetStyleFace is restored.
    const long bits = face < 0 ? 0 : face;
    plat::FontFace platFace;
    platFace.bold = (bits & kFaceBold) != 0;
    platFace.italic = (bits & kFaceItalic) != 0;
    platFace.underline = (bits & kFaceUnderline) != 0;
    platFace.condensed = (bits & kFaceCondensed) != 0;
    platFace.extended = (bits & kFaceExtended) != 0;
    fLayout->SetFace(platFace);
    fDirty = true;
}

void TextLayoutMac::SetColor(RGBAColor const& color)
{
    if (SameColor(color, fState.color))
        return;
    fState.color = color;
    fDirty = true;
}

void TextLayoutMac::SetLineLength(float length)
{
    if (length == fState.lineLength)
        return;
    fState.lineLength = length;
    fDirty = true;
}

void TextLayoutMac::SetTruncate(TextTruncate truncate)
{
    if (truncate == fState.truncate)
        return;
    fState.truncate = truncate;
    fDirty = true;
}

void TextLayoutMac::SetAlignment(TextAlignment alignment)
{
    if (alignment == fState.alignment)
        return;
    fState.alignment = alignment;
    fDirty = true;
}

void TextLayoutMac::SetWrap(TextWrap wrap)
{
    if (wrap == fState.wrap)
        return;
    fState.wrap = wrap;
    fDirty = true;
}

void TextLayoutMac::SetLineSpacing(float spacing)
{
    // Spacing enters only Height and DrawLayout, which read it directly.
    fState.lineSpacing = std::isfinite(spacing) && std::fabs(spacing) < 1.0e6f ? static_cast<int>(spacing) : 0;
}

void TextLayoutMac::ClearStyle()
{
    // A fresh engine layout carries the default style; the stored settings are
    // forgotten with it, or later setters with the same values would be taken
    // as no change and leave the style cleared.
    fLayout = std::make_unique<plat::TextLayout>();
    // The new engine layout has not been given the text yet, so it is handed over again. The line
    // settings follow later through ApplyLineSettings, because the layout is marked dirty below.
    fLayout->SetText(fState.text.data(), fState.text.size());
    fState.fontName = UString();
    // -1 rather than 0, so that a later SetPointSize(0) or SetStyleFace(0) still counts as a
    // change.
    fState.pointSize = -1;
    fState.styleFace = -1;
    fState.color = RGBAColor{0, 0, 0, 1};
    fDirty = true;
}

long TextLayoutMac::GetPointSize()
{
    return fState.pointSize;
}

long TextLayoutMac::GetStyleFace()
{
    return fState.styleFace;
}

float TextLayoutMac::GetLineLength()
{
    return fState.lineLength;
}

float TextLayoutMac::GetAscent()
{
    MaybeRecalculateLayout();
    return fAscent;
}

float TextLayoutMac::GetDescent()
{
    MaybeRecalculateLayout();
    return fDescent;
}

float TextLayoutMac::GetLeading()
{
    MaybeRecalculateLayout();
    return fLeading;
}

float TextLayoutMac::Width()
{
    MaybeRecalculateLayout();
    return fWidth;
}

float TextLayoutMac::LineHeight()
{
    return GetAscent() + GetDescent();
}

float TextLayoutMac::Height()
{
    MaybeRecalculateLayout();
    const float lines = static_cast<float>(fLines);
    // Spacing and leading lie only between lines, hence lines - 1. With ascent 9, descent 3,
    // leading 0, spacing 2 and 3 lines: 12 x 3 + 2 x 2 = 40.
    return (fAscent + fDescent) * lines + (lines - 1) * (static_cast<float>(fState.lineSpacing) + fLeading);
}

// Sends the whole group each time instead of tracking single changes, so it also sets up an engine
// layout freshly made by the constructor or ClearStyle.
void TextLayoutMac::ApplyLineSettings()
{
    fLayout->SetTruncation(ToPlatform(fState.truncate));
    fLayout->SetFlush(FlushOf(fState.alignment));
    fLayout->SetLineLength(fState.lineLength);
    const bool wrap = fState.wrap == kWrapAtLineLength;
    fLayout->SetWrap(wrap);
    // One line drawn as one line: a line break inside it is not a paragraph end.
    fLayout->SetSingleParagraph(!wrap);
}

void TextLayoutMac::MaybeRecalculateLayout()
{
    if (!fDirty)
        return;
    ApplyLineSettings();
    // Asked after ApplyLineSettings, since line length and wrap mode decide the count. Without
    // wrapping it is fixed at 1, in step with the single-paragraph setting.
    fLines = fState.wrap == kWrapAtLineLength ? static_cast<int>(fLayout->LineCount()) : 1;
    fWidth = fLayout->Width();
    fAscent = fLayout->Ascent();
    fDescent = fLayout->Descent();
    // The engine's style carries no leading attribute.
    fLeading = 0;
    fDirty = false;
}

int32_t TextLayoutMac::DrawLayout(plat::Gc& gc)
{
    MaybeRecalculateLayout();
    // The distance between baselines. With ascent 9, descent 3, leading 0 and spacing 2 it is 14,
    // so three lines have their baselines at 0, 14 and 28, which agrees with the 40 points Height
    // gives for them.
    const float step = fAscent + fDescent + fLeading + static_cast<float>(fState.lineSpacing);
    const plat::Color color{fState.color.red, fState.color.green, fState.color.blue, fState.color.alpha};
    // The context's y axis points upward; the engine draws y-down, so flip back
    // around the lines. Each further line lies one step lower on the page.
    gc.SaveGState();
    gc.ScaleCTM(1, -1);
    for (int line = 0; line < fLines; ++line)
        fLayout->DrawLine(gc, static_cast<size_t>(line), plat::Point{0, static_cast<float>(line) * step}, color);
    // Undoes the flip, so the caller's later drawing keeps its own axes.
    gc.RestoreGState();
    return 0;
}

void TextLayoutMac::SaveState()
{
    fSavedStates.push_back(fState);
}

void TextLayoutMac::RestoreState()
{
    if (fSavedStates.empty())
        return;
    // Copied before the pop, which destroys the entry on the stack.
    const State saved = fSavedStates.back();
    fSavedStates.pop_back();
    // Going through the setters updates the engine together with fState. Assigning fState directly
    // would leave the engine on the old font, size and face, and later setters would see no change
    // to make.
    SetFontByName(saved.fontName);
    SetPointSize(saved.pointSize);
    SetStyleFace(saved.styleFace);
    SetColor(saved.color);
    SetLineLength(saved.lineLength);
    // The stored spacing is a whole number below a million in magnitude, which a float holds
    // exactly, so it comes back unchanged.
    SetLineSpacing(static_cast<float>(saved.lineSpacing));
    SetTruncate(saved.truncate);
    SetAlignment(saved.alignment);
    SetWrap(saved.wrap);
}

} // namespace Velmo
