#pragma once

// The drawing surface of a window and the input that reaches it. Each window's
// content is one surface; the view layer registers a WindowSurfaceClient per
// window, draws the whole content when asked and receives the mouse there.
//
// Mouse tracking is a state machine, not a nested loop: a press in the
// content starts tracking; motion while tracking arrives as MouseDragged and
// the release as MouseUp, wherever the pointer is (also outside the window).
// Every MouseDown is followed by exactly one MouseUp: when a modal run (an
// alert, a pop-up menu, a nested RunCurrentEventLoop) happened inside
// MouseDown, when the window loses the focus or is hidden while tracking, the
// MouseUp follows at once with the last known point. A disposed window or a
// removed client gets no further calls. Only the primary button is delivered.
//
// A press into a window that is not the active one activates the window and
// is swallowed (no MouseDown), unless the client takes it through
// (ClickThroughAt): it is then delivered and the window stays inactive.
//
// The click count is ours: a press within the double-click time and distance
// of the previous press in the same window counts one more (1, 2, 3 ...).
//
// Thread: main, for every call and callback in this header.

#include "Bitmap.h"
#include "Gc.h"
#include "GraphicsTypes.h"
#include "MacWindows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plat {

// Points are content coordinates of the window (origin at the content's
// top-left, y down), modifiers as in CarbonKeyboard.h.
struct MouseInput {
    Point where;
    UInt32 modifiers = 0;
    // MouseDown only: 1 for a single click, 2 for a double click, ...; 0 otherwise.
    uint32_t clickCount = 0;
};

enum class ScrollAxis {
    vertical,
    horizontal,
};

class WindowSurfaceClient {
public:
    // Draws the content into gc, whose clip is area (content coordinates). The
    // surface is cleared to the window background before the call. An exception
    // is dropped at this boundary.
    virtual void DrawWindowContent(Gc& gc, const Rect& area) = 0;

    // Whether a press at this point of an inactive window goes to the content
    // at once, without activating the window.
    virtual bool ClickThroughAt(const Point&) { return false; }
    virtual void MouseDown(const MouseInput& input) = 0;
    virtual void MouseDragged(const MouseInput& input) = 0;
    virtual void MouseUp(const MouseInput& input) = 0;
    // The pointer moved over the content with no button down.
    virtual void MouseMoved(const MouseInput&) {}
    // Answers whether the wheel was taken. delta: lines, positive down or right.
    virtual bool MouseWheel(const MouseInput&, ScrollAxis, float) { return false; }

    // The tooltip for a point of the content: true with the text (UTF-16) and
    // the area (content coordinates) it belongs to, false for none.
    virtual bool TooltipAt(const Point&, std::u16string&, Rect&) { return false; }

protected:
    ~WindowSurfaceClient() = default;
};

// Registers client (not owned; null removes it). The client must be removed
// or the window disposed before the client goes. Does nothing for a released window.
void SetWindowSurfaceClient(WindowRef window, WindowSurfaceClient* client);

// Asks for the area (content coordinates) to be redrawn soon, from the main
// loop; requests before that draw merge into one.
void InvalidateWindowArea(WindowRef window, const Rect& area);
void InvalidateWindowContent(WindowRef window);
// Draws whatever is invalid now, before returning.
void FlushWindowUpdates(WindowRef window);

// Draws the whole content as the window shows it into a new bitmap of the
// content size; null for a released window.
std::unique_ptr<Bitmap> RenderWindowContent(WindowRef window);
// The same, written as a PNG file; false when the window is released or the
// file cannot be written.
bool RenderWindowToPng(WindowRef window, const std::string& path);

// Hides the pointer over the window's content (true) or shows it again.
void SetWindowCursorHidden(WindowRef window, bool hidden);

// True while some window is tracking a press of the primary button.
bool IsMouseTracking();

// The user's settings: the double-click time and distance, and half the
// caret's blink cycle (the time it stays on or off). Headless: 0.4 s, 5 px and
// 0.53 s.
double DoubleClickSeconds();
int DoubleClickDistancePixels();
double CaretBlinkSeconds();

// The entry points through which each backend delivers the window system's
// input, and through which tests inject it: the same path in both cases.
// timeSeconds is the event's time on any steady clock, used for the click count.
void DeliverMousePress(WindowRef window, const Point& where, UInt32 modifiers, double timeSeconds);
void DeliverMouseMotion(WindowRef window, const Point& where, UInt32 modifiers);
void DeliverMouseRelease(WindowRef window, const Point& where, UInt32 modifiers);
void DeliverScroll(WindowRef window, const Point& where, ScrollAxis axis, float delta, UInt32 modifiers);

// A typed key: its text (UTF-16), character code and modifiers, per
// CarbonKeyboard.h. With cmdKey the menu layer's command keys are tried first
// (MenuBarHost.h); otherwise, or when none matched, the window's event target
// gets the text-input event. Answers whether anything took the key.
struct KeyInput {
    std::u16string text;
    uint8_t charCode = 0;
    UInt32 modifiers = 0;
};
bool DeliverKey(WindowRef window, const KeyInput& key);

// Asks the text being edited where its text at offset 0 is
// (kEventTextInputOffsetToPos to the user-focus target): the point in global
// coordinates, nullopt when nothing answers (no text field is being edited).
std::optional<Point> TextInputCaretPosition();
// GTK backend: where the window's input method was last told the caret is, in
// content coordinates (for tests); nullopt before that and headless.
std::optional<Point> InputMethodCaretForTesting(WindowRef window);

// The window gained (true) or lost the keyboard focus. The front-window record
// and the activation events follow; the previously active window is always
// deactivated before another one is activated.
void DeliverFocusChange(WindowRef window, bool focused);

// The user asked to close the window (kEventWindowClose to its target).
void DeliverCloseRequest(WindowRef window);

} // namespace plat
