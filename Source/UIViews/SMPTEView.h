#pragma once

// Velmo::SMPTEView: the time-code counter of the transport page: four
// two-digit fields (hours, minutes, seconds, frames) drawn from digit images
// over a background image. A field takes the keyboard focus when clicked and
// is then typed into or stepped with the arrow keys; Tab and the left and
// right arrows move between the fields. The counter reports (this, 0) after
// every key a field handles but those that only move between fields; the
// owner reads Get.
//
// While one of its fields has the focus the counter ignores Set, so a time
// code arriving from the device never overwrites what the user is typing.
//
// Velmo::BigNum is one field; Velmo::BigNumListener is how a field tells its
// counter.
//
// Thread: main.

#include "InterfaceTypes.h"
#include "SimpleMessageListener.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Velmo {

class BigNum;
class PngImage;

class BigNumListener {
public:
    // Tab or right arrow (forward), or left arrow (backward), in field.
    virtual void BigNumTab(BigNum* field, bool forward) = 0;
    // A key other than those changed, stepped, committed or restored the field.
    virtual void BigNumChanged() = 0;

protected:
    ~BigNumListener() = default;
};

class BigNum : public View {
public:
    // Entry stages: not focused, focused before any digit, after one digit,
    // after two.
    enum Stage : uint32_t { kUnfocused = 0, kFocused = 1, kOneDigit = 2, kTwoDigits = 3 };

    BigNum() = default;

    // Stores listener and range and shows the value.
    void Init(BigNumListener* listener, uint8_t max, uint8_t min);

    operator uint8_t() const { return fValue; }
    // Stores and shows a different value; tells nobody.
    BigNum& operator=(const uint8_t& value);

    // The digit-entry rule: the first digit after the focus (or a step)
    // replaces the value, the second is appended, and a digit that would leave
    // the range is ignored; after two digits nothing changes.
    void SetActiveDigit(uint8_t digit);
    // Fetches the digit images of the value and redraws.
    void UpdatePngs();

    bool HasFocus() const { return fStage != kUnfocused; }

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;
    bool DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoKeyFocusStateChanged(bool hasFocus) override;

private:
    void Changed();

    uint8_t fValue = 0;
    uint8_t fSavedValue = 0;
    uint8_t fMax = 59;
    uint8_t fMin = 0;
    const PngImage* fTens = nullptr;
    const PngImage* fUnits = nullptr;
    BigNumListener* fListener = nullptr;
    Stage fStage = kUnfocused;
};

class SMPTEView : public View, public BigNumListener, public SimpleMessageProvider {
public:
    SMPTEView() = default;
    ~SMPTEView() override;

    // Places the counter in parent at origin, sizes it to "counternondrop" and
    // makes the four fields: hours 0-23, minutes and seconds 0-59, frames 0-29
    // (whatever the frame format). Shows it.
    // Throws: the image loader's int -50 for a missing image.
    virtual void Init(View* parent, const Point& origin);

    // hours << 24 | minutes << 16 | seconds << 8 | frames, each masked to its
    // digits' bits (0x1F, 0x3F, 0x3F, 0x1F).
    SYNCCOUNT Get() const;
    // Shows the time, each byte masked as Get does (flag bits above the digits
    // go); no range check, no report. Nothing while a field has the focus.
    void Set(const SYNCCOUNT& time);
    // A field has the keyboard focus.
    bool IsEditing() const;

    // Drop frame shows the "counterdrop" background; the owner redraws.
    bool fDropFrame = false;

    BigNum* GetField(size_t index) const { return index < fFields.size() ? fFields[index].get() : nullptr; }

    void BigNumTab(BigNum* field, bool forward) override;
    void BigNumChanged() override;
    void DoDraw(DrawingContext& dc) override;

private:
    // Hours, minutes, seconds, frames.
    std::array<std::unique_ptr<BigNum>, 4> fFields;
};

// Makes a field of owner, set up with the range and placed in owner at place,
// sized to two digits of "counterdig0"; shown.
std::unique_ptr<BigNum> CreateBigNum(SMPTEView* owner, uint8_t max, uint8_t min, const Point& place);

} // namespace Velmo
