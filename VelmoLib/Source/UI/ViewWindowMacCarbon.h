#pragma once

// Velmo::Window: the framework's top-level window. Its content is one root
// Velmo::View, into which the pages are placed; its events reach a client
// through WindowEventClient.
//
// Platform failures of Create, GetRect and the on-screen constraint of MoveTo
// are logged ("OSStatus error %08X, file:%s line:%d\n") and thrown as a long
// status code; a failed Create yields no window. Operations on a full-screen
// window (flag 32) other than GetRect, GetRootView and IsVisible do nothing.
//
// Thread: main.

#include "Geometry.h"
#include "Noncopyable.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <cstdint>

struct OpaqueWindowPtr;

namespace Velmo {

class Window : private Noncopyable<void> {
public:
    // Flags of Create; other bits have no effect.
    enum : uint32_t {
        kNoTitleBar = 1,
        kResizable = 2,
        kFloating = 8,
        // The window covers the main screen and hides the cursor; the other bits
        // are then not used.
        kFullScreen = 32,
    };

    // The window's events. The client may destroy the window from inside
    // WindowClosedNotification (and any other callback): nothing of the window
    // is touched after the call.
    class WindowEventClient {
    public:
        WindowEventClient() = default;
        WindowEventClient(const WindowEventClient&) = delete;
        WindowEventClient& operator=(const WindowEventClient&) = delete;

        // The user or the system asks to close the window. Nothing closes it but
        // DestroyWindow.
        virtual void WindowClosedNotification(Window* window) = 0;
        // A key typed while the window is the visible front window and no view
        // with keyboard focus took it. The Enter key arrives as 13, a space with
        // an empty text as " " (code 32).
        virtual void DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) = 0;
        virtual void WindowActivationChanged(Window* window, bool active) = 0;
        virtual void WindowVisiblilityChanged(Window* window, bool visible);
        // The content's new frame, (0, 0, width, height).
        virtual void WindowSizeChanged(Window* window, Rect frame);

    protected:
        ~WindowEventClient() = default;
    };

    // A new hidden window (a full-screen one is shown at once) whose content
    // is width x height pixels, centred on the main screen; owned by the caller,
    // released by DestroyWindow.
    static Window* Create(WindowEventClient& client, const UString& title, uint32_t width, uint32_t height,
                          uint32_t flags);
    // Null is ignored.
    static void DestroyWindow(Window* window);

    virtual ~Window();

    View* GetRootView();
    // Brings the window to the front and activates it.
    void Activate();
    // Shown literally.
    void SetWindowTitle(const UString& title);
    // The root view and the window.
    void ShowHide(bool show);
    // Content width and height.
    void Resize(uint32_t width, uint32_t height);
    // The content bounds in global coordinates (left, top, width, height).
    Rect GetRect();
    bool IsVisible();
    // Moves the content's top-left corner to p (truncated to whole pixels)
    // without bringing the window to the front; with constrain the window is
    // then moved (never resized) to lie on the screen.
    void MoveTo(const Point& p, bool constrain);
    // Moves the window to the first free step of a cascade down and to the
    // right from the centre of the main screen, so that windows opened one
    // after another without a place of their own do not hide each other; the
    // window stays on the screen.
    void Cascade();

    // The platform window: what the framework's dialogs that belong to this
    // window are made transient for.
    OpaqueWindowPtr* GetPlatformWindow() const;

    class WindowData;

private:
    explicit Window(WindowEventClient& client);

    WindowData* fData;
    WindowEventClient& fClient;
};

// The platform window that a dialog of owner belongs to: owner's own, or
// without an owner the application's active window (null when none is).
OpaqueWindowPtr* DialogParentFor(Window* owner);

} // namespace Velmo
