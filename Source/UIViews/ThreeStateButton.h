#pragma once

// Velmo::ThreeStateButton: an image button with an on state (check boxes,
// lamps), drawn down while held with the pointer inside, else on or up, with an
// optional label to the right of the image. It reports (this, modifier keys of
// the click) at mouse-up with the pointer inside and never changes its own on
// state: the owner decides and calls SetOnOff. Velmo::CheckBox is the same
// button under the name the pages declare their check boxes with.
//
// Thread: main.

#include "SimpleMessageListener.h"
#include "UString.h"
#include "ViewMacCarbon.h"
#include "WidgetSupport.h"

namespace Velmo {

class PngImage;

class ThreeStateButton : public View, public SimpleMessageProvider {
public:
    ThreeStateButton() = default;
    // Takes the button out of its parent.
    ~ThreeStateButton() override;

    // Stores the label, places the button in parent at origin and loads the
    // three images (resource names without extension, static storage). Size:
    // the down image's; a non-empty label (measured in font 3 at 12 points)
    // widens it by the label's width rounded up + 5 and raises the height to at
    // least 15. Shows it.
    // Throws: the image loader's int -50 for a missing or broken image;
    // TempolarisError 13 for an image that comes back null.
    void Init(View* parent, const Point& origin, const char* downImage, const char* upImage, const char* onImage,
              const UString& label);

    // Stores the state and redraws when it changes; never reports.
    void SetOnOff(bool on);
    bool IsOn() const { return fOn; }

    void DoDraw(DrawingContext& dc) override;
    void DoClick(const Point& p, uint32_t modifiers, bool doubleClick) override;
    void DoTrack(const Point& p, uint32_t modifiers) override;
    void DoMouseUp(uint32_t modifiers) override;

private:
    const PngImage* fDownImage = nullptr;
    const PngImage* fUpImage = nullptr;
    const PngImage* fOnImage = nullptr;
    UString fLabel;
    ButtonPress fPress;
    bool fOn = false;
};

class CheckBox : public ThreeStateButton {};

} // namespace Velmo
