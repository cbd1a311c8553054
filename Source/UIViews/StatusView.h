#pragma once

// Velmo::StatusView: a status lamp ("StatusOn" / "StatusOff") with a green
// caption to its right. It takes no clicks and never reports.
//
// Thread: main.

#include "UString.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PngImage;

class StatusView : public View {
public:
    // Loads both lamp images, stores the caption and places the lamp in parent
    // at origin; size: the off image's width + the caption's width (font 3, 12
    // points) rounded up + 5, by the off image's height. Shows it.
    // Throws: the image loader's int -50 for a missing or broken image.
    void Init(View* parent, const Point& origin, const UString& caption);

    // Stores the state and redraws when it changes.
    void Set(bool on);
    bool IsOn() const { return fOn; }

    bool SupportsFeature(ViewFeature feature) override;
    void DoDraw(DrawingContext& dc) override;

private:
    UString fCaption;
    const PngImage* fOnImage = nullptr;
    const PngImage* fOffImage = nullptr;
    bool fOn = false;
};

} // namespace Velmo
