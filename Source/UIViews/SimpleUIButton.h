#pragma once

// Velmo::SimpleUIButton: a push button with a text label over a three-slice
// image strip ("btnup*" normally, "btndn*" while held with the pointer
// inside). It reports (this, modifier keys of the click) as the two-state
// button does, and only while enabled; its label turns grey while disabled.
//
// Thread: main.

#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"
#include "WidgetSupport.h"

namespace Velmo {

class SimpleUIButton : public View, public SimpleMessageProvider {
public:
    SimpleUIButton() = default;
    // Takes the button out of its parent.
    ~SimpleUIButton() override;

    // Stores label and flag, places the button in parent at origin and sizes
    // it to (width, height of "btndnl"); shows it.
    // Throws: the image loader's int -50 when "btndnl" is missing.
    void Init(View* parent, const Point& origin, float width, const UString& label, bool firesOnMouseDown);

    // Enables or disables the view, then redraws it.
    void Enable(bool enable) override;

    void DoDraw(DrawingContext& dc) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoTrack(const Point& p, uint32_t modifiers) override;
    void DoMouseUp(uint32_t modifiers) override;

private:
    UString fLabel;
    ButtonPress fPress;
    bool fFiresOnMouseDown = false;
};

} // namespace Velmo
