#pragma once

// Velmo::Slider: a horizontal slider, a knob image over a three-slice well,
// with a label above. A click moves the knob to the pointer and every pointer
// move of the drag does so again; each reports (this, 0), even when the value
// stayed. The owner reads fValue after the report.
//
// Thread: main.

#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>

namespace Velmo {

class PngImage;

class Slider : public View, public SimpleMessageProvider {
public:
    // Stores label and range, places the slider in parent at origin, loads
    // "sliderknob" and sizes the slider to (width, knob height + 10); shows it.
    // The range wants min < max and a track wider than the knob; otherwise the
    // slider only ever takes min or max.
    // Throws: the image loader's int -50 when "sliderknob" is missing.
    void Init(View* parent, const Point& origin, float width, const UString& label, int32_t min, int32_t max);

    // Takes value only when min <= value <= max and it differs from the present
    // one, then redraws; never reports.
    void Set(int32_t value);
    // Replaces the label and redraws when it differs.
    void SetLabel(const UString& label);

    void DoDraw(DrawingContext& dc) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoTrack(const Point& p, uint32_t modifiers) override;
    void DoMouseUp(uint32_t modifiers) override;

    int32_t GetMin() const { return fMin; }
    int32_t GetMax() const { return fMax; }
    const UString& GetLabel() const { return fLabel; }

    // The slider's value; the owner reads it after a report.
    int32_t fValue = 0;

private:
    const PngImage* fKnobImage = nullptr;
    UString fLabel;
    int32_t fMin = 0;
    int32_t fMax = 100;
    bool fTracking = false;
};

} // namespace Velmo
