#pragma once

// Velmo::Label: one line of static text drawn in the kit's font. It takes no
// clicks (they reach the view beneath) and never reports.
//
// Thread: main.

#include "Geometry.h"
#include "TextLayoutMac.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>

namespace Velmo {

class Label : public View {
public:
    // Stores text and alignment, places the label in parent at the rectangle's
    // top-left corner (a negative width or height moves that corner left or up
    // by its amount) and sizes it to the rectangle's extent; shows it.
    void Init(View* parent, const UString& text, const Rect& rect, TextAlignment alignment);

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;

    // An owner may change these after Init; they apply from the next drawing.
    RGBAColor fTextColor{0, 0, 0, 1};
    UString fText;
    TextAlignment fAlignment = kTextAlignStart;
    uint32_t fFontSize = 12;
};

} // namespace Velmo
