#pragma once

// Top-level windows. A window has a content area (the one drawing surface its
// views draw into, see WindowSurface.h) and, for a document window, a menu bar
// above the content (MenuBarHost.h). Windows are created hidden. Positions and
// sizes are global screen coordinates in pixels (one pixel is one point); the
// content region is what the bounds calls and the bounds-changed event speak
// of, unless a region code says otherwise.
//
// Move and size requests take effect at once for every call of this header:
// GetWindowBounds answers the requested bounds even while the window system is
// still carrying the request out.
//
// Every window is an event target (GetWindowEventTarget) that receives:
// - kEventWindowClose when the user or the system asks to close it. Nothing
//   closes on its own: the window stays until DisposeWindow, whatever the
//   handlers answer, so the handler decides (and may dispose of the window
//   inside the event).
// - kEventWindowActivated / kEventWindowDeactivated when it gains or loses the
//   keyboard focus; the old window's deactivation always comes first.
// - kEventWindowShown / kEventWindowHidden from ShowWindow / HideWindow.
// - kEventWindowBoundsChanged after its content moved or changed size, with
//   the new content bounds under kEventParamCurrentBounds.
// - kEventTextInputUnicodeForKeyEvent for every key typed while it has the
//   focus and no command key took it (CarbonKeyboard.h).
// Window events carry the window under kEventParamDirectObject (typeWindowRef).
//
// A reference that DisposeWindow has released is refused by every call
// (paramErr, false, null or nothing, as the call answers).
//
// Thread: main, for every call in this header.

#include "CFString.h"
#include "CarbonEvents.h"
#include "CarbonTypes.h"

#include <cstdint>

struct OpaqueWindowPtr;
using WindowRef = OpaqueWindowPtr*;

// Global bounds in pixels; right and bottom are exclusive.
struct MacRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    bool operator==(const MacRect&) const = default;
};

using WindowClass = uint32_t;
inline constexpr WindowClass kFloatingWindowClass = 5;
inline constexpr WindowClass kDocumentWindowClass = 6;

using WindowAttributes = uint32_t;
inline constexpr WindowAttributes kWindowNoAttributes = 0;
// Close and collapse boxes and the Window-menu listing are the window
// manager's on this platform: accepted, and kept only as given.
inline constexpr WindowAttributes kWindowCloseBoxAttribute = 1U << 0;
inline constexpr WindowAttributes kWindowCollapseBoxAttribute = 1U << 3;
inline constexpr WindowAttributes kWindowResizableAttribute = 1U << 4;
// No title bar: the window is undecorated.
inline constexpr WindowAttributes kWindowNoTitleBarAttribute = 1U << 9;
// Accepted; every window composites and has the standard handling here.
inline constexpr WindowAttributes kWindowCompositingAttribute = 1U << 19;
inline constexpr WindowAttributes kWindowStandardHandlerAttribute = 1U << 25;
inline constexpr WindowAttributes kWindowInWindowMenuAttribute = 1U << 27;

using WindowRegionCode = uint16_t;
// The title bar: always empty here (the window manager draws any title bar
// outside the structure region we know of).
inline constexpr WindowRegionCode kWindowTitleBarRgn = 0;
// The whole window we draw: the menu bar of a document window and the content.
inline constexpr WindowRegionCode kWindowStructureRgn = 32;
inline constexpr WindowRegionCode kWindowContentRgn = 33;

using WindowConstrainOptions = uint32_t;
// Moves the window onto the screen without ever changing its size; when it is
// larger than the screen its top-left corner stays visible.
inline constexpr WindowConstrainOptions kWindowConstrainMoveRegardlessOfFit = 1U << 2;

using WindowPositionMethod = uint32_t;
inline constexpr WindowPositionMethod kWindowCenterOnMainScreen = 1;
inline constexpr WindowPositionMethod kWindowCascadeOnMainScreen = 4;
// The step between two windows of a cascade: enough to show each one's title
// bar and edge under the next.
inline constexpr int32_t kCascadeStepPixels = 28;

inline constexpr OSType kEventClassWindow = MakeOSType("wind");
inline constexpr UInt32 kEventWindowActivated = 5;
inline constexpr UInt32 kEventWindowDeactivated = 6;
inline constexpr UInt32 kEventWindowShown = 24;
inline constexpr UInt32 kEventWindowHidden = 25;
inline constexpr UInt32 kEventWindowBoundsChanged = 27;
inline constexpr UInt32 kEventWindowClose = 72;

inline constexpr OSType typeWindowRef = MakeOSType("wind");
inline constexpr OSType kEventParamCurrentBounds = MakeOSType("crct");
inline constexpr OSType typeQDRectangle = MakeOSType("qdrt");

// The user interface cannot run: the GTK backend found no display.
inline constexpr OSStatus userInterfaceUnavailableErr = -5699;

// Creates a hidden window of windowClass (document or floating; any other
// class is paramErr) whose content has contentBounds' size; the position is
// taken as given and is normally set afterwards by MoveWindow or
// RepositionWindow. Attributes not listed above are ignored. A document window
// hosts a menu bar; a floating window stays above the document windows.
// paramErr for a null bounds or outWindow or an empty size;
// userInterfaceUnavailableErr when there is no display.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const MacRect* contentBounds,
                         WindowRef* outWindow);

// Destroys the window: its handlers are removed without events, a mouse press
// it was tracking ends without further calls, and if it had the focus the
// next visible window gets it. Null and released references are ignored.
void DisposeWindow(WindowRef window);

// Both send kEventWindowShown / kEventWindowHidden when the visibility changes.
// A window that is shown comes to the front and, headless, takes the focus as
// a window manager would give it; hiding the focused window hands the focus to
// the next visible one.
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
bool IsWindowVisible(WindowRef window);

// The title is shown literally. paramErr for a null title.
OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
// A new reference to the title, owned by the caller (CFRelease); null for a
// released window.
CFStringRef CopyWindowTitleAsCFString(WindowRef window);

// Brings the window to the front and gives it the focus.
void SelectWindow(WindowRef window);
// The frontmost visible window (the one most recently selected, shown or
// focused), null when no window is visible.
WindowRef FrontWindow();
// The window that has the keyboard focus, null when none of ours has it.
WindowRef ActiveWindow();

// The bounds of region in global coordinates. paramErr for an unknown region,
// a null out or a released window.
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, MacRect* outBounds);

// Sizes the content to width x height (at least 1 each) keeping its top-left
// corner; sends kEventWindowBoundsChanged when the size changed. The update
// flag is accepted: the content is always redrawn.
void SizeWindow(WindowRef window, int16_t width, int16_t height, bool update);

// Moves the content's top-left corner to (left, top) without changing the
// size; with front the window also comes to the front. Sends
// kEventWindowBoundsChanged when the position changed.
void MoveWindow(WindowRef window, int16_t left, int16_t top, bool front);

// Moves the window so that its region lies on the screen it is mostly on
// (the work area: panels excluded), per options; the size never changes.
// screenRect, when given, replaces the work area. The resulting structure
// bounds go to outStructure when given. paramErr for a released window or
// the title-bar region.
OSStatus ConstrainWindowToScreen(WindowRef window, WindowRegionCode region, WindowConstrainOptions options,
                                 const MacRect* screenRect, MacRect* outStructure);

// kWindowCenterOnMainScreen centres the window on the main screen's work
// area. kWindowCascadeOnMainScreen puts it on the first free step of a cascade
// that starts there and goes down and to the right by kCascadeStepPixels: the
// first step where no other visible window has its content, among the steps
// that keep the window on the work area (the centre when none is free), so
// that windows placed one after another do not hide each other. parentWindow
// is not used. paramErr for another method.
OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method);

// The work area of the main screen (the primary monitor without its panels).
MacRect GetMainScreenWorkArea();

// The window's event target, null for a released window. It lives as long as
// the window; DisposeWindow removes its handlers.
EventTargetRef GetWindowEventTarget(WindowRef window);

// The window class given at creation; 0 for a released window.
WindowClass GetWindowClassOf(WindowRef window);

// Full screen: a shown, active window without title bar or menu bar that
// covers the whole main screen, with the pointer hidden over it; its content
// bounds are the screen's. paramErr for a null out,
// userInterfaceUnavailableErr when there is no display.
OSStatus BeginFullScreen(WindowRef* outWindow);
// Leaves full screen and disposes of the window; any other window is ignored.
void EndFullScreen(WindowRef window);
