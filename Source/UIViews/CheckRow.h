#pragma once

// Velmo::CheckRow: sixteen switches in a line, one per MIDI channel: a
// right-aligned caption followed by sixteen check buttons in four groups of
// four. The row keeps the switches as one 16-bit word, enforces one of three
// ways in which its buttons interact, and calls its owner back after every
// change the user makes. The owner sets the row with SetMap and reads it back
// bit by bit; nothing the owner calls calls back.
//
// Modes: 2 all together (clicking a button sets every bit to the opposite of
// that button's state), 3 exactly one (the clicked bit becomes the only one),
// any other value independent (the clicked bit toggles).
//
// Thread: main.

#include "Label.h"
#include "SimpleMessageListener.h"
#include "ThreeStateButton.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class CheckRow;

class MatrixChangedCallback {
public:
    virtual void OnMatrixChanged(CheckRow* row) = 0;

protected:
    ~MatrixChangedCallback() = default;
};

class CheckRow : public View, private SimpleMessageListener {
public:
    static constexpr long kIndependent = 1;
    static constexpr long kAllTogether = 2;
    static constexpr long kExactlyOne = 3;
    static constexpr size_t kButtonCount = 16;

    CheckRow() = default;

    // Lays the row out with origin as the place of its first button (the
    // caption stands left of it), stores callback and mode, shows the row.
    // Throws: as ThreeStateButton::Init for missing check images.
    void Init(View* parent, MatrixChangedCallback* callback, const UString& caption, const Point& origin, long mode);

    // When the bits differ: stores them and sets every button from its bit.
    void SetMap(uint16_t bits);
    // Stores the mode and clears the row.
    void SetMode(long mode);
    long GetMode() const { return fMode; }
    void EnableBit(uint8_t bit, bool on);
    // That bit alone.
    void SetBit(uint8_t bit);
    void EnableAll(bool on);
    bool IsBitOn(uint8_t bit) const;
    bool AreAllBitsOn() const { return fBits == 0xFFFF; }
    // The lowest bit set; 0 when none is.
    uint8_t GetBit() const;
    uint16_t GetMap() const { return fBits; }

    const ThreeStateButton& GetButton(size_t index) const { return fButtons[index]; }

    // A double-click outside the buttons fills the row, or clears a full one
    // (not in mode 3), and calls back.
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;

private:
    void ListenToMessage(const void* sender, unsigned long value) override;

    Label fCaption;
    std::array<ThreeStateButton, kButtonCount> fButtons;
    MatrixChangedCallback* fCallback = nullptr;
    uint16_t fBits = 0;
    long fMode = kIndependent;
};

} // namespace Velmo
