#pragma once

// Velmo::ProgressView: the overlay that dims the whole device window while a
// configuration load, a save or a factory reset runs, showing a text and a dot
// that steps through five places below it every half second. While shown it
// takes the clicks meant for the pages under it.
//
// Thread: main.

#include "ThreadUtilsMac.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>

namespace Velmo {

class ProgressView : public View, private Timer {
public:
    static constexpr double kStepSeconds = 0.5;
    static constexpr uint32_t kDotPlaces = 5;

    ProgressView() = default;

    using View::Enable;

    // Stores the text, (re)starts the stepping and shows the view. The dot
    // keeps its place.
    void Enable(const UString& text);
    // Hides the view and stops the stepping.
    void Disable();

    const UString& GetText() const { return fText; }
    uint32_t GetDotPosition() const { return fDot; }
    bool IsStepping() const { return fStepping; }
    // The centre of the dot in view coordinates.
    Point DotCentre() const;

    void DoDraw(DrawingContext& dc) override;
    // One step of the dot: 0, 1, 2, 3, 4, 0, ...
    void DoTimerCallback() override;

private:

    UString fText;
    uint32_t fDot = 0;
    bool fStepping = false;
};

} // namespace Velmo
