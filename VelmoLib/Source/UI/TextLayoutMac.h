#pragma once

// Styled text layout of the framework: one text in one font, size, face and
// colour, laid out on one line or wrapped at a line length, aligned, truncated,
// measured and drawn into a platform graphics context. TextLayoutMac is the one
// implementation, over plat::TextLayout; the drawing context owns one for its
// DrawString and StringWidth.
//
// Every setter compares with the stored value first and marks the layout dirty
// only on a change (line spacing never marks it); the next metric query or
// DrawLayout recomputes it once. Thread: main only.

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

// The framework's font choices. Values above kFontRegular behave as
// kFontBoldCondensedLocalizable.
enum FontID : uint32_t {
    kFontBoldLocalizable = 0,
    kFontBoldCondensedLocalizable = 1,
    kFontBoldItalicLocalizable = 2,
    kFontRegularLocalizable = 3,
    kFontBold = 4,
    kFontBoldCondensed = 5,
    kFontBoldItalic = 6,
    kFontRegular = 7,
};

// The full font name of a font choice: ids 0 to 3 are the localised texts of
// "Font1" to "Font4" (the key itself when the resource has none), ids 4 to 7
// fixed names. Made once, on the first call, and kept for the run.
UString FontNameFromFontID(FontID font);

// 2 centred, 3 aligned to the end (right), any other value to the start.
enum TextAlignment : int32_t {
    kTextAlignDefault = 0,
    kTextAlignStart = 1,
    kTextAlignCenter = 2,
    kTextAlignEnd = 3,
};

// Where a text longer than the line length loses characters.
enum TextTruncate : int32_t {
    kTruncateNone = 0,
    kTruncateStart = 1,
    kTruncateMiddle = 2,
    kTruncateEnd = 3,
};

// 1 breaks the text into lines at the line length; any other value keeps one line.
enum TextWrap : int32_t {
    kWrapNone = 0,
    kWrapAtLineLength = 1,
};

// Face bits of SetStyleFace.
enum StyleFaceBits : long {
    kFaceBold = 1,
    kFaceItalic = 2,
    kFaceUnderline = 4,
    kFaceCondensed = 32,
    kFaceExtended = 64,
};

class TextLayout {
public:
    virtual ~TextLayout() = default;

    virtual void SetText(UString const& text) = 0;
    virtual UString GetText() = 0;
    // The font's name from FontNameFromFontID and the size in points (0: 12).
    virtual void SetFont(FontID font, unsigned long size) = 0;
    virtual void SetColor(RGBAColor const& color) = 0;
    // Points; starts at 10000. Alignment, truncation and wrapping act within it.
    virtual void SetLineLength(float length) = 0;
    virtual void SetTruncate(TextTruncate truncate) = 0;
    virtual void SetAlignment(TextAlignment alignment) = 0;
    virtual void SetWrap(TextWrap wrap) = 0;
    // Metrics of the last layout, in points.
    virtual float GetAscent() = 0;
    virtual float GetDescent() = 0;
    virtual float Width() = 0;
    // (ascent + descent) x lines + (lines - 1) x (line spacing + leading).
    virtual float Height() = 0;
    // ascent + descent.
    virtual float LineHeight() = 0;
    // Draws every line into gc, whose y axis points upward (a flipped view
    // context): the first baseline at the origin, each further line one step
    // (ascent + descent + leading + line spacing) lower. Answers 0; nothing
    // this layout does can fail.
    virtual int32_t DrawLayout(plat::Gc& gc) = 0;
};

class TextLayoutMac : public TextLayout {
public:
    TextLayoutMac();
    ~TextLayoutMac() override;
    TextLayoutMac(const TextLayoutMac&) = delete;
    TextLayoutMac& operator=(const TextLayoutMac&) = delete;

    void SetText(UString const& text) override;
    UString GetText() override;
    void SetFont(FontID font, unsigned long size) override;
    void SetColor(RGBAColor const& color) override;
    void SetLineLength(float length) override;
    void SetTruncate(TextTruncate truncate) override;
    void SetAlignment(TextAlignment alignment) override;
    void SetWrap(TextWrap wrap) override;
    float GetAscent() override;
    float GetDescent() override;
    float Width() override;
    float Height() override;
    float LineHeight() override;
    int32_t DrawLayout(plat::Gc& gc) override;

    // Resets the style to the engine's default font at 12 points, no face bits,
    // opaque black, and forgets the stored font name, size, face and colour, so
    // that setting them again takes effect.
    virtual void ClearStyle();
    // Looks the font up by its full name (characters outside ASCII taken as
    // blanks). A name the platform does not know leaves the font in force and
    // reports nothing.
    virtual void SetFontByName(UString const& name);
    // 0 lays out at 12 points; GetPointSize still answers 0.
    virtual void SetPointSize(long size);
    // StyleFaceBits; a negative face (never set) counts as no bits.
    virtual void SetStyleFace(long face);
    // Kept in whole points, truncated toward zero.
    virtual void SetLineSpacing(float spacing);
    // -1 when never set.
    virtual long GetPointSize();
    virtual long GetStyleFace();
    virtual float GetLineLength();
    virtual float GetLeading();

    // Recomputes the metrics when a setting changed since the last time.
    void MaybeRecalculateLayout();
    // Pushes the current settings (text included) onto the state stack.
    void SaveState();
    // Pops the top state and applies its settings through the setters; the text
    // is not restored. Nothing with an empty stack.
    void RestoreState();

private:
    struct State {
        std::vector<uint16_t> text;
        TextTruncate truncate = kTruncateNone;
        TextAlignment alignment = kTextAlignDefault;
        TextWrap wrap = kWrapNone;
        RGBAColor color{0, 0, 0, 1};
        UString fontName;
        long pointSize = -1;
        long styleFace = -1;
        int lineSpacing = 0;
        float lineLength = 10000.0f;
    };

    void ApplyLineSettings();

    std::vector<State> fSavedStates;
    State fState;
    int fLines = 1;
    float fAscent = 0;
    float fDescent = 0;
    float fLeading = 0;
    float fWidth = 0;
    std::unique_ptr<plat::TextLayout> fLayout;
    bool fDirty = true;
};

} // namespace Velmo
