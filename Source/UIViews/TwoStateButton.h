#pragma once

// Velmo::TwoStateButton: an image button, drawn with its down image while held
// with the pointer inside and its up image otherwise. It reports (this,
// modifier keys of the click) at mouse-up with the pointer inside, or at
// mouse-down when it fires on mouse-down (its look then does not follow the
// pointer while held).
//
// Thread: main.

#include "SimpleMessageListener.h"
#include "ViewMacCarbon.h"
#include "WidgetSupport.h"

namespace Velmo {

class PngImage;

class TwoStateButton : public View, public SimpleMessageProvider {
public:
    TwoStateButton() = default;
    // Takes the button out of its parent.
    ~TwoStateButton() override;

    // Places the button in parent at origin, loads both images (resource names
    // without extension; static storage, as the image cache asks), stores the
    // flag and sizes the button to the down image; shows it.
    // Throws: the image loader's int -50 for a missing or broken image;
    // TempolarisError 13 ("Missing resource file.") for an image that comes back
    // null.
    void Init(View* parent, const Point& origin, const char* downImage, const char* upImage, bool firesOnMouseDown);

    void DoDraw(DrawingContext& dc) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoTrack(const Point& p, uint32_t modifiers) override;
    void DoMouseUp(uint32_t modifiers) override;

private:
    const PngImage* fDownImage = nullptr;
    const PngImage* fUpImage = nullptr;
    ButtonPress fPress;
    bool fFiresOnMouseDown = false;
};

} // namespace Velmo
