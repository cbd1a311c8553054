#pragma once

// How a window's drawing surface reaches the view tree it holds: the draw
// traversal, hit-testing, clicks with the tracking that follows them, hover,
// wheel and keyboard text. Velmo::Window calls these from its surface's
// callbacks; tests drive view trees through them without a window.
//
// Points are in the window content's coordinates (the root view's parent
// space). Thread: main.

#include "CarbonEvents.h"
#include "Geometry.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>

namespace plat {
class Gc;
}

namespace Velmo::ViewInput {

// Draws root and every shown descendant that meets area (in the root's parent
// space), parents before children and in z-order, each translated to its own
// origin, clipped to its own and its ancestors' frames, with its drawing
// context bound for the duration of its DoDraw. A DoDraw that throws ends that
// view's drawing only.
void Draw(View& root, plat::Gc& gc, const Rect& area);

// The frontmost shown view under p that takes clicks; a view that ignores
// clicks passes them to its children; null when none.
View* HitTest(View& root, const Point& p);

// Whether the view HitTest finds at p takes clicks through: a press there into
// an inactive window goes to it without activating the window.
bool ClickThroughAt(View& root, const Point& p);

// The help tag under p: that of the frontmost shown view with a tooltip,
// whether it takes clicks or not, with that view's rectangle (in the root's
// parent space). An empty text when none.
struct ToolTip {
    UString text;
    Rect area;
};
ToolTip ToolTipAt(View& root, const Point& p);

// A press of the primary button: focus request and DoClick for the view hit,
// which is then tracked. clickCount counts the presses of a multiple click (1
// for a single click). Handled when a view took it (a disabled view swallows
// it). A press while an earlier tracking still runs first ends that one with
// DoMouseUp.
bool MouseDown(View& root, const Point& p, uint32_t modifiers, uint32_t clickCount);
// The pointer moved with the button down: DoTrack for the tracked view.
void MouseDragged(const Point& p, uint32_t modifiers);
// The button went up: DoMouseUp for the tracked view, and tracking ends.
void MouseUp(uint32_t modifiers);
bool IsTracking();
// root's window is going: a tracking inside it ends with DoMouseUp, and the
// pointer counts as having left its views.
void WindowClosing(View& root);

// The pointer moved without the button over root's window, or left it (inside
// false): tracking-area entry and exit and mouse-moved notifications for the
// views that ask for them (kFeatureMouseTracking). Moving into another window
// leaves the views of the previous one.
void MouseMoved(View& root, const Point& p, uint32_t modifiers, bool inside);
// Wheel steps on an axis (vertical true) for the tracked view, else for the
// innermost enabled view under the pointer (as MouseMoved last saw it) that
// asks for them; handled when a view took them.
bool MouseWheel(View& root, const Point& p, uint32_t modifiers, bool vertical, int32_t delta);

// Keyboard text for the view holding focus; handled when its DoTextInput
// consumed it. Not handled without a holder or for a disabled holder.
bool TextInput(const UString& text, uint32_t modifiers, unsigned char charCode);

// Reads a text-input event (kEventTextInputUnicodeForKeyEvent): its text, and
// the modifiers and character code of the key behind it. False, with nothing
// changed, when a parameter is missing or malformed; a text beyond 4096 units
// (no key types that much) counts as malformed.
bool ReadTextInputEvent(EventRef event, UString& text, uint32_t& modifiers, unsigned char& charCode);

// The view holding keyboard focus in the whole application, or null.
View* FocusedView();

} // namespace Velmo::ViewInput
