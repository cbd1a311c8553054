/*
 * Keeps sixteen buttons in step with one word of bits. Changes to the bits, by the owner or by the
 * user, go through SetMap, which updates the buttons. ListenToMessage and DoClick reach it by way
 * of the other setters and then tell the callback, which the setters themselves never do.
 */
#include "CheckRow.h"

#include "WidgetSupport.h"

#include <cmath>

namespace Velmo {

namespace {

// The caption keeps 4 points before the first button.
constexpr float kCaptionGap = 4;
constexpr float kCaptionHeight = 12;
constexpr float kButtonTop = 1;
constexpr float kButtonStep = 10;
// Every group of four buttons is 2 points further on.
constexpr float kGroupGap = 2;
constexpr float kRowHeight = 12;
constexpr float kButtonsWidth = 168;

// A bit number of 16 or more gives an empty mask: EnableBit then changes nothing, IsBitOn is false
// and SetBit clears the row.
uint16_t BitOf(uint8_t bit) { return bit < 16 ? static_cast<uint16_t>(1u << bit) : 0; }

} // namespace

void CheckRow::Init(View* parent, MatrixChangedCallback* callback, const UString& caption, const Point& origin,
                    long mode)
{
    SetupFont(WidgetImages::kWidgetFont, WidgetImages::kWidgetPointSize, kRGBBlack);
    // With a caption 37.6 wide this is 41: the row starts 41 left of origin.x and its first button
    // stands 41 into the row, which is origin.x again.
    const float captionWidth = std::trunc(StringWidth(caption) + kCaptionGap);
    PlaceInView(parent, origin.x - captionWidth, origin.y);
    fCaption.Init(this, caption, Rect{0, 0, captionWidth - kCaptionGap, kCaptionHeight}, kTextAlignEnd);
    for (size_t i = 0; i < kButtonCount; ++i) {
        // The whole-number division i / 4 gives the group: button 5 stands 10 * 5 + 2 * 1 = 52
        // right of the first.
        const float x = captionWidth + kButtonStep * static_cast<float>(i) + kGroupGap * static_cast<float>(i / 4);
        fButtons[i].Init(this, Point{x, kButtonTop}, WidgetImages::kCheckOn, WidgetImages::kCheckOff,
                         WidgetImages::kCheckOn, UString());
        DependUpon(&fButtons[i]);
    }
    // The caption's width counts twice: the row reaches as far right of its
    // buttons as the caption stands left of them.
    SetDimensions(2 * captionWidth + kButtonsWidth, kRowHeight);
    fCallback = callback;
    fMode = mode;
    ShowHide(true);
    Inval();
}

void CheckRow::SetMap(uint16_t bits)
{
    if (bits == fBits)
        return;
    fBits = bits;
    for (size_t i = 0; i < kButtonCount; ++i)
        fButtons[i].SetOnOff((bits & BitOf(static_cast<uint8_t>(i))) != 0);
}

void CheckRow::SetMode(long mode)
{
    fMode = mode;
    SetMap(0);
}

void CheckRow::EnableBit(uint8_t bit, bool on)
{
    SetMap(on ? static_cast<uint16_t>(fBits | BitOf(bit)) : static_cast<uint16_t>(fBits & ~BitOf(bit)));
}

void CheckRow::SetBit(uint8_t bit) { SetMap(BitOf(bit)); }

void CheckRow::EnableAll(bool on) { SetMap(on ? 0xFFFF : 0); }

bool CheckRow::IsBitOn(uint8_t bit) const { return (fBits & BitOf(bit)) != 0; }

uint8_t CheckRow::GetBit() const
{
    // A result of 0 can mean bit 0 or an empty row; GetMap tells them apart.
    for (uint8_t bit = 0; bit < kButtonCount; ++bit) {
        if (IsBitOn(bit))
            return bit;
    }
    return 0;
}

void CheckRow::ListenToMessage(const void* sender, unsigned long)
{
    for (size_t i = 0; i < kButtonCount; ++i) {
        if (sender != &fButtons[i])
            continue;
        const bool on = !fButtons[i].IsOn();
        const auto bit = static_cast<uint8_t>(i);
        // From bits 0x0005, a click on button 1 gives 0xFFFF all together, 0x0002 exactly one and
        // 0x0007 independent.
        if (fMode == kAllTogether)
            EnableAll(on);
        else if (fMode == kExactlyOne)
            SetBit(bit);
        else
            EnableBit(bit, on);
        if (fCallback != nullptr)
            fCallback->OnMatrixChanged(this);
        return;
    }
}

void CheckRow::DoClick(const Point&, uint32_t, bool doubleClick)
{
    if (!doubleClick || fCallback == nullptr || fMode == kExactlyOne)
        return;
    // Only a full row is cleared; a partly set one such as 0x00FF becomes 0xFFFF.
    EnableAll(!AreAllBitsOn());
    fCallback->OnMatrixChanged(this);
}

} // namespace Velmo
