#pragma once

// What the mutings and mappings pages share: where their rows of check buttons
// go, how many cables they show, the direction menu and the busy flag that
// keeps a page from reacting to the change notices of its own writes.
//
// Thread: main.

#include "ComboMenu.h"
#include "Geometry.h"

#include <cstddef>
#include <cstdint>

namespace Velmo {

namespace CableRows {

// The providers keep sixteen cables; a larger count from a device would index
// past them.
inline constexpr uint32_t kMaxCables = 16;
// Rows run down one column up to this many, then down a second column.
inline constexpr size_t kRowsPerColumn = 9;

inline constexpr unsigned long kInputSide = 1;
inline constexpr unsigned long kOutputSide = 2;

// The place of row index's first button, x being the first column's: the
// second column starts half a page further right. The page is as wide as the
// tab control's background, whenever the rows are built, so that rows built
// again later stand where the first ones stood.
// Throws: the image loader's int -50 when the background is missing.
Point RowOrigin(size_t index, float x);

// min(count, kMaxCables).
uint32_t ClampCableCount(uint32_t count);

// "Input" (1) and "Output" (2), "Input" current.
void FillDirectionMenu(ComboMenu<unsigned long>& menu);

// Sets a flag for as long as it lives and puts back what it held, also when
// what runs meanwhile throws.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : fFlag(flag), fWas(flag) { fFlag = true; }
    ~BusyScope() { fFlag = fWas; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& fFlag;
    bool fWas;
};

} // namespace CableRows

} // namespace Velmo
