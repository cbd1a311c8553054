#pragma once

// Shared by the window units of this folder only: the window record, and the
// interface each backend implements for it. The record keeps everything that
// does not depend on the backend (bounds, visibility, title, event target,
// surface client); a backend keeps its own per-window state behind
// NativeWindow and reports the window system's input through WindowSurface.h.
//
// Thread: main, for everything here.

#include "Gc.h"
#include "GraphicsTypes.h"
#include "MacWindows.h"
#include "UserInterface.h"
#include "WindowSurface.h"

#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace plat {

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
};

// A window's target: closing, like every window event, is for the handlers
// to decide, so nothing is done by default.
class WindowEventTarget final : public EventTarget {};

} // namespace plat

struct OpaqueWindowPtr {
    WindowClass windowClass = kDocumentWindowClass;
    WindowAttributes attributes = kWindowNoAttributes;
    std::u16string title;
    bool visible = false;
    // Global content bounds: the last requested or reported by the system.
    MacRect content;
    // Monotonic microseconds of the last move or size request, 0 when none is
    // outstanding: until the system reports the requested bounds (or the wait
    // runs out) its reports of older bounds are stale.
    int64_t requestTimeUs = 0;
    bool cursorHidden = false;
    bool fullScreen = false;
    plat::WindowEventTarget target;
    plat::WindowSurfaceClient* client = nullptr;
    std::unique_ptr<plat::NativeWindow> native;
};

namespace plat {

class UIBackend {
public:
    virtual ~UIBackend() = default;

    virtual UIBackendKind Kind() const = 0;

    virtual void CreateNative(WindowRef window) = 0;
    // The record's native state goes with it; called before the record dies.
    virtual void DestroyNative(WindowRef window) = 0;
    virtual void Show(WindowRef window) = 0;
    virtual void Hide(WindowRef window) = 0;
    virtual void SetTitle(WindowRef window, const std::string& titleUtf8) = 0;
    // Raise and ask for the focus; the focus itself is reported through
    // DeliverFocusChange when it arrives.
    virtual void Present(WindowRef window) = 0;
    // The record holds the new content bounds already.
    virtual void ApplyBounds(WindowRef window) = 0;
    // Pixels of the structure above the content (the menu bar).
    virtual int StructureTopHeight(WindowRef window) = 0;
    virtual MacRect MainScreenWorkArea() = 0;
    // The whole main screen, panels included.
    virtual MacRect MainScreenBounds() = 0;
    // Covers the screen with the (not yet shown) window.
    virtual void MakeFullScreen(WindowRef window) = 0;
    virtual MacRect WorkAreaAt(int32_t x, int32_t y) = 0;

    virtual void Invalidate(WindowRef window, const Rect& area) = 0;
    virtual void Flush(WindowRef window) = 0;
    virtual void SetCursorHidden(WindowRef window, bool hidden) = 0;
    virtual void SetMenuBarWidget(WindowRef window, GtkWidget* widget) = 0;
    virtual GtkWidget* Toplevel(WindowRef window) = 0;

    // Whether the window layer hands out the focus itself, as a window manager
    // would: to a window shown or selected, and to the next visible window when
    // the active one goes. Headless does; on GTK the window system does it and
    // reports the focus through DeliverFocusChange.
    virtual bool ActsAsWindowManager() const = 0;

    virtual double DoubleClickSeconds() = 0;
    virtual int DoubleClickDistancePixels() = 0;
    virtual double CaretBlinkSeconds() = 0;

    // The clipboard as text. Publish takes the clipboard over; the text is
    // asked for later through ScrapTextForOthers (Scrap.cpp). ReadForeignText
    // answers the text of another program's clipboard, none when there is no
    // text or when this program owns the clipboard.
    virtual void PublishClipboard() = 0;
    virtual bool OwnsClipboard() = 0;
    virtual std::optional<std::string> ReadForeignText() = 0;

    // Where the window's input method was last told the caret is (content
    // coordinates); none without an input method.
    virtual std::optional<Point> InputMethodCaret(WindowRef) { return std::nullopt; }
};

// The backend, started on first use; null when it could not start.
UIBackend* Backend();

std::unique_ptr<UIBackend> MakeHeadlessBackend();
// Null when GTK finds no display.
std::unique_ptr<UIBackend> MakeGtkBackend();

// Window units' shared services (Windows.cpp, WindowInput.cpp).
bool IsLiveWindow(WindowRef window);
// Clears the content and lets the client draw area into gc.
void DrawWindowContentInto(WindowRef window, Gc& gc, const Rect& area);
// The system reports the window's content bounds (after a move or resize).
void NoteSystemContentBounds(WindowRef window, const MacRect& content);
// The backend asks the system again for the record's bounds (its structure
// changed): reports of other bounds are stale until the system answers.
void NoteBoundsReapplied(WindowRef window);
// Ends the tracking of a press in window: with the last point to the client
// (notify) or silently (the window is going).
void EndMouseTracking(WindowRef window, bool notify);
// The text the scrap offers to other programs, as UTF-8.
std::string ScrapTextForOthers();

} // namespace plat
