/*
 * Computes the positions of check-button rows, caps cable counts and fills the direction menu.
 */
#include "CableRows.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <algorithm>
#include <cmath>

namespace Velmo {

namespace {

constexpr float kFirstRowTop = 48;
constexpr float kRowStep = 28;

} // namespace

Point CableRows::RowOrigin(size_t index, float x)
{
    // Index 8 is the last row of the first column, at y = 48 + 28 * 8 = 272; index 9 starts the
    // second at y = 48.
    const size_t row = index % kRowsPerColumn;
    const float y = kFirstRowTop + kRowStep * static_cast<float>(row);
    if (index < kRowsPerColumn)
        return Point{x, y};
    const float pageWidth = PngImage::GetPngImage(WidgetImages::kTabBackground)->GetWidth();
    // With a page width of 501 and x = 20, 270.5 becomes 270, so the column starts on a whole
    // coordinate.
    return Point{std::trunc(pageWidth / 2 + x), y};
}

uint32_t CableRows::ClampCableCount(uint32_t count) { return std::min(count, kMaxCables); }

void CableRows::FillDirectionMenu(ComboMenu<unsigned long>& menu)
{
    static constexpr MenuItem<unsigned long> kSides[] = {{"Input", kInputSide}, {"Output", kOutputSide}};
    menu.AddItems(kSides);
    menu.SelectValue(kInputSide);
}

} // namespace Velmo
