#pragma once

// Velmo::View: the base of everything drawn inside a window. Views form a tree
// held by the framework itself, one tree per window on that window's drawing
// surface: the framework does the hit-testing, z-order (the view placed last is
// in front; placing a view again brings it to the front), clipping (a view draws
// and is hit only inside its own frame and its ancestors'), keyboard focus and
// mouse tracking. Derived classes override the Do... hooks and SupportsFeature.
//
// Mouse tracking: DoClick is followed by zero or more DoTrack calls and then
// exactly one DoMouseUp. A hook may destroy its own view; tracking then ends
// without any further call. The modifier word is the platform's key-modifier
// bits delivered with the event (0x100 command, 0x200 shift, 0x800 option).
//
// Platform failures are logged ("OSStatus error %08X, file:%s line:%d\n") and
// thrown as a long status code.
//
// Thread: main, for every operation and every hook.

#include "DrawingContextMacCarbon.h"
#include "Geometry.h"
#include "Noncopyable.h"
#include "UString.h"

#include <cstdint>
#include <vector>

namespace Velmo {

class Pasteboard;
class ViewHost;

class View : private Noncopyable<void> {
public:
    enum ViewFeature : uint32_t {
        kFeatureClicks = 0,
        kFeatureKeyFocus = 1,
        kFeatureMouseTracking = 2,
        kFeatureTransparent = 4,
    };
    enum MousePosInfo : uint32_t {
        kMouseInside = 0,
        kMouseLeft = 1,
    };

    // Hidden, enabled, not placed, frame (0, 0, 0, 0).
    View();
    // Leaves its parent's list at once (its children stay, unplaced), gives up
    // keyboard focus and ends any mouse tracking of this view.
    virtual ~View();

    // Makes this view the frontmost child of parent at (x, y), rounded. A null
    // parent, this view or one of its descendants is refused with paramErr
    // (-50), and nothing changes.
    virtual void PlaceInView(View* parent, float x, float y);
    virtual void PlaceInView(View* parent, const Point& p);
    // Gives up focus held by this view or any descendant, then leaves the parent.
    virtual void RemoveFromSuperview();
    // Shown while the pointer rests on the view; empty removes it. Taken literally.
    virtual void SetToolTip(const UString& text);
    virtual void ShowHide(bool show);
    // true: focus request (this view, or the first enabled ancestor that supports
    // kFeatureKeyFocus, takes focus; none qualifies: no view holds it). false: the
    // view gives focus up if it holds it.
    virtual void EnableKeyFocus(bool enable);
    // Then Inval.
    virtual void Enable(bool enable);
    // The rectangle rule, then each value rounded to the nearest whole number.
    virtual void SetRect(const Rect& r);
    // The frame in the parent's coordinates.
    virtual Rect GetRect() const;
    // Shown, and every ancestor shown.
    virtual bool IsVisible() const;
    // The view's window is the front window and this process is in front.
    virtual bool IsViewActive() const;
    // Enabled, and every ancestor enabled.
    virtual bool IsEnabled() const;
    // false hides the cursor; drags then report the movement since the previous
    // event instead of the position. Only a change of state acts.
    virtual void ShowMouse(bool show);
    // View coordinates to global screen coordinates (the window content's
    // origin plus the view's offset in it). Throws paramErr (-50) for a view
    // that is in no window.
    virtual Point ViewToScreen(const Point& p) const;
    // Returns p unchanged.
    virtual Point ViewToWindow(const Point& p) const;
    // Marks the whole view as needing display; it is drawn from the next run
    // of the event loop.
    virtual void Inval();
    // Renders the view's window at once.
    virtual void DrawNow();
    // With click-through a click on this view in an inactive window is handled
    // at once and leaves the window inactive; without it (the default) the
    // click only activates the window.
    virtual void EnableClickThrough(bool enable);
    // Keep the size; the origin rounded.
    virtual void MoveTo(float x, float y);
    virtual void MoveTo(const Point& p);
    // Keep the origin; the size rounded.
    virtual void SetDimensions(float w, float h);
    virtual void SetDimensions(const Size& s);
    virtual Size GetDimensions() const;
    virtual Rect GetLocalRect() const;
    virtual Point GetOrigin() const;
    // Forward to the view's own drawing context; they work at any time.
    virtual void SetupFont(FontID font, unsigned long size, const RGBAColor& colour);
    virtual float StringWidth(const UString& text) const;
    // The base answers true for kFeatureClicks and kFeatureTransparent. Clicks
    // are read when the view is placed. Every view is drawn over its parent, so
    // an opaque view (kFeatureTransparent false) only costs what it draws.
    virtual bool SupportsFeature(ViewFeature feature);

    // Draw with dc only, in view coordinates; dc fails outside this call.
    virtual void DoDraw(DrawingContext& dc);
    // Only for the view holding focus; true consumes the key. The Enter key
    // arrives as 13, a space with an empty text as " ".
    virtual bool DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode);
    virtual void DoMousePosition(MousePosInfo info, const Point& p, uint32_t modifiers);
    virtual void DoMouseWheel(const Point& p, uint32_t modifiers, int32_t deltaX, int32_t deltaY);
    // doubleClick is true from the second click of a multiple click on.
    virtual void DoClick(const Point& p, uint32_t modifiers, bool doubleClick);
    virtual void DoTrack(const Point& p, uint32_t modifiers);
    virtual void DoMouseUp(uint32_t modifiers);
    virtual void DoVisibleStateChanged();
    virtual void DoKeyFocusStateChanged(bool hasFocus);
    // The application became the active one or stopped being it; every view
    // hears it.
    virtual void DoActiveStateChanged();
    // Never called by the framework.
    virtual bool DoDragDestination(const Pasteboard& pasteboard, std::vector<UString>& types, MousePosInfo info,
                                   const Point& p, uint32_t modifiers);
    virtual bool PerformDragOperation(const Pasteboard& pasteboard, const Point& p);

    // Makes this view the root of a window's tree; used by Velmo::Window.
    // Sets no parent link.
    void PlaceInWindowRootView(ViewHost* root);

    class ViewData;

private:
    ViewData* fData;
};

// What a window's drawing surface offers the views in it; Velmo::Window
// implements it. Coordinates are the window content's, in points.
class ViewHost {
public:
    // Asks for a redraw of the rectangle from the next run of the event loop.
    virtual void InvalidateRect(const Rect& windowRect) = 0;
    // Redraws what is invalid at once.
    virtual void DisplayNow() = 0;
    // The content's top-left corner in global coordinates.
    virtual Point ContentOrigin() const = 0;
    // The window is the front window of the front process.
    virtual bool IsActiveWindow() const = 0;
    virtual void SetCursorHidden(bool hidden) = 0;

protected:
    ~ViewHost() = default;
};

// The current date and time as text, for diagnostics.
UString GetDateTimeString();

} // namespace Velmo
