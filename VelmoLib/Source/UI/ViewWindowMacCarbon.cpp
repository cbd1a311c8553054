/*
 * Wraps a Carbon window and ties it to a tree of views. Create makes the platform window, attaches
 * a WindowData to it and sets up the root view. From then on WindowData stands between the two
 * sides: the drawing surface calls it to draw and to report the mouse, which it passes to
 * ViewInput with the root view, while the views call it as their host to ask for redraws. Window
 * events arrive in EventCallback, which tells the client. Since a client may destroy the window in
 * a callback, code that runs after one checks a shared alive flag before touching the data again.
 */
#include "ViewWindowMacCarbon.h"

#include "CarbonKeyboard.h"
#include "FrameworkFailure.h"
#include "MacWindows.h"
#include "ViewInput.h"
#include "WindowSurface.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace Velmo {

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/UI/ViewWindowMacCarbon";

// Limits a requested size to what a 16-bit platform rectangle can hold: 0 becomes 1, 800 stays 800
// and 40000 becomes 32767.
int16_t ToPixels(uint32_t value) { return static_cast<int16_t>(std::clamp<uint32_t>(value, 1, 32767)); }

// Truncates toward zero, so 12.9 gives 12 and -3.5 gives -3, and limits the result to the 16-bit
// range.
int16_t ToCoordinate(float value)
{
    // A NaN would pass through the clamp unchanged, and converting it to an integer is undefined,
    // so values that are not finite become 0.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int16_t>(std::clamp(std::trunc(value), -32768.0f, 32767.0f));
}

// Turns edges into an origin and a size: left 10, top 20, right 110, bottom 70 gives (10, 20, 100,
// 50).
Rect ToRect(const MacRect& r)
{
    return Rect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                static_cast<float>(r.bottom - r.top)};
}

// The events Create registers for. EventCallback has a branch for each, and a new kind needs an
// entry here as well as a case there, or it never arrives.
constexpr EventTypeSpec kWindowEvents[] = {
    {kEventClassWindow, kEventWindowClose},        {kEventClassWindow, kEventWindowActivated},
    {kEventClassWindow, kEventWindowDeactivated},  {kEventClassWindow, kEventWindowShown},
    {kEventClassWindow, kEventWindowHidden},       {kEventClassWindow, kEventWindowBoundsChanged},
    {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent},
};

} // namespace

// Owns the platform window and the root view, and is the user data of the event handler and the
// client of the drawing surface. Both hold a plain pointer to it, so it must stay at one address
// and be detached from both before it goes.
class Window::WindowData final : public ViewHost, public plat::WindowSurfaceClient {
public:
    WindowData(Window& owner, WindowRef window, bool fullScreen)
        : fOwner(owner), fWindow(window), fFullScreen(fullScreen), fAlive(std::make_shared<bool>(true))
    {
    }

    // The order matters. The flag is cleared first for callbacks still on the stack, then the
    // event handler and the surface client are detached so that no new call arrives during the
    // teardown. The platform window goes last, because the earlier steps still use it.
    ~WindowData()
    {
        *fAlive = false;
        RemoveEventHandler(fHandler);
        // ViewInput is told while the tree is still linked to its host; only then is the root view
        // cut loose.
        plat::SetWindowSurfaceClient(fWindow, nullptr);
        ViewInput::WindowClosing(fRootView);
        fRootView.RemoveFromSuperview();
        // The views outlive no window: invalidations after this reach nothing.
        fRootView.PlaceInWindowRootView(nullptr);
        if (fFullScreen)
            plat::SetWindowCursorHidden(fWindow, false);
        DisposeWindow(fWindow);
    }

    WindowData(const WindowData&) = delete;
    WindowData& operator=(const WindowData&) = delete;

    static OSStatus EventCallback(EventRef event, void* userData);

    // ViewHost
    void InvalidateRect(const Rect& windowRect) override
    {
        const Rect r = ApplyRectangleRule(windowRect);
        // An area without width or height needs no redraw and is not passed on.
        if (r.width > 0 && r.height > 0)
            plat::InvalidateWindowArea(fWindow, plat::Rect{r.x, r.y, r.width, r.height});
    }
    void DisplayNow() override { plat::FlushWindowUpdates(fWindow); }
    Point ContentOrigin() const override
    {
        MacRect bounds;
        // A failure gives the point (0, 0) instead of an exception, unlike Window::GetRect, which
        // throws.
        if (GetWindowBounds(fWindow, kWindowContentRgn, &bounds) != noErr)
            return Point{};
        return Point{static_cast<float>(bounds.left), static_cast<float>(bounds.top)};
    }
    bool IsActiveWindow() const override { return ActiveWindow() == fWindow; }
    void SetCursorHidden(bool hidden) override { plat::SetWindowCursorHidden(fWindow, hidden); }

    // plat::WindowSurfaceClient
    void DrawWindowContent(plat::Gc& gc, const plat::Rect& area) override
    {
        ViewInput::Draw(fRootView, gc, Rect{area.x, area.y, area.width, area.height});
    }
    void MouseDown(const plat::MouseInput& input) override
    {
        ViewInput::MouseDown(fRootView, Point{input.where.x, input.where.y}, input.modifiers, input.clickCount);
    }
    bool ClickThroughAt(const plat::Point& p) override
    {
        return ViewInput::ClickThroughAt(fRootView, Point{p.x, p.y});
    }
    // Drag and release are passed on without the root view, unlike the press, so which view
    // receives them is settled inside ViewInput.
    void MouseDragged(const plat::MouseInput& input) override
    {
        ViewInput::MouseDragged(Point{input.where.x, input.where.y}, input.modifiers);
    }
    void MouseUp(const plat::MouseInput& input) override { ViewInput::MouseUp(input.modifiers); }
    void MouseMoved(const plat::MouseInput& input) override
    {
        ViewInput::MouseMoved(fRootView, Point{input.where.x, input.where.y}, input.modifiers, true);
    }
    bool MouseWheel(const plat::MouseInput& input, plat::ScrollAxis axis, float delta) override
    {
        // Whole steps, at least one in the direction of a fractional scroll.
        const float rounded = std::round(delta);
        // A delta of 2.6 gives 3 steps; 0.3 rounds to 0 and is raised to 1, and -0.2 becomes -1. A
        // delta of exactly 0 stays 0 and is reported as not handled, as are NaN and infinity.
        const float steps = rounded != 0 ? rounded : (delta > 0 ? 1.0f : (delta < 0 ? -1.0f : 0.0f));
        if (steps == 0 || !std::isfinite(steps))
            return false;
        // The limit keeps the conversion to an integer in range: a delta of 5000 is delivered as
        // 1000.
        return ViewInput::MouseWheel(fRootView, Point{input.where.x, input.where.y}, input.modifiers,
                                     axis == plat::ScrollAxis::vertical,
                                     static_cast<int32_t>(std::clamp(steps, -1000.0f, 1000.0f)));
    }
    // With no tip at the point it answers false and leaves text and area as they were.
    bool TooltipAt(const plat::Point& p, std::u16string& text, plat::Rect& area) override
    {
        const ViewInput::ToolTip tip = ViewInput::ToolTipAt(fRootView, Point{p.x, p.y});
        if (tip.text.empty())
            return false;
        text.assign(tip.text.begin(), tip.text.end());
        area = plat::Rect{tip.area.x, tip.area.y, tip.area.width, tip.area.height};
        return true;
    }

    OSStatus HandleTextInput(EventRef event);

    Window& fOwner;
    WindowRef fWindow;
    EventHandlerRef fHandler = nullptr;
    bool fFullScreen;
    // Cleared when the data goes, so that a handler learns that its client
    // destroyed the window inside a callback.
    std::shared_ptr<bool> fAlive;
    // Destroyed after everything above has let go of it.
    View fRootView;
};

// Empty defaults, so a client that has no interest in visibility or size need not override them;
// the other three callbacks are pure virtual.
void Window::WindowEventClient::WindowVisiblilityChanged(Window*, bool) {}

void Window::WindowEventClient::WindowSizeChanged(Window*, Rect) {}

// Offers a key to the focused view first and to the window's client only if no view took it. Any
// answer other than eventNotHandledErr from the application target counts as taken, so the client
// does not see the same key twice.
OSStatus Window::WindowData::HandleTextInput(EventRef event)
{
    // The view holding keyboard focus listens on the application target.
    if (SendEventToEventTarget(event, GetApplicationEventTarget()) != eventNotHandledErr)
        return noErr;
    UString text;
    uint32_t modifiers = 0;
    unsigned char charCode = 0;
    if (!ViewInput::ReadTextInputEvent(event, text, modifiers, charCode))
        return eventNotHandledErr;
    // The client gets keys only while this window is in front and visible; otherwise the event is
    // left for other handlers.
    if (FrontWindow() != fWindow || !IsWindowVisible(fWindow))
        return eventNotHandledErr;
    if (charCode == kEnterCharCode)
        charCode = kReturnCharCode;
    if (charCode == kSpaceCharCode && text.empty())
        text = UString(" ", UString::kASCII);
    // The client may destroy the window in this call, so no member may be used after it.
    fOwner.fClient.DoTextInput(text, modifiers, charCode);
    return noErr;
}

// Entry point for the registered events; userData is the WindowData given to InstallEventHandler.
// Exceptions stop here, because they must not travel through the toolbox code that made the call.
OSStatus Window::WindowData::EventCallback(EventRef event, void* userData)
{
    auto* data = static_cast<WindowData*>(userData);
    OSStatus answer = eventNotHandledErr;
    try {
        if (data == nullptr || data->fWindow == nullptr)
            return answer;
        // Text input is handled before the check of the direct object below, which applies to
        // window events only.
        if (GetEventClass(event) == kEventClassTextInput)
            return data->HandleTextInput(event);
        WindowRef target = nullptr;
        if (GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof target, nullptr,
                              &target) != noErr ||
            target != data->fWindow)
            return answer;
        // Owner and client are copied out of data first, so the calls below do not reach through
        // it once a callback has started.
        Window* owner = &data->fOwner;
        WindowEventClient& client = owner->fClient;
        switch (GetEventKind(event)) {
        case kEventWindowClose: {
            // This copy of the shared pointer keeps the flag readable even after WindowData, which
            // holds the other one, has been deleted.
            const std::shared_ptr<bool> alive = data->fAlive;
            client.WindowClosedNotification(owner);
            // A client that destroyed the window has dealt with the close.
            if (!*alive)
                answer = noErr;
            break;
        }
        case kEventWindowActivated:
            client.WindowActivationChanged(owner, true);
            break;
        case kEventWindowDeactivated: {
            // The root view is a plain View, which does not support key focus, and it has no
            // ancestor that could. Requesting focus for it therefore finds no taker and leaves no
            // view holding it. Hooks run by this may destroy the window, hence the check before
            // the client is told.
            const std::shared_ptr<bool> alive = data->fAlive;
            // Focus leaves the window's views with the activation.
            data->fRootView.EnableKeyFocus(true);
            if (*alive)
                client.WindowActivationChanged(owner, false);
            break;
        }
        case kEventWindowShown:
            client.WindowVisiblilityChanged(owner, true);
            break;
        case kEventWindowHidden: {
            // Views can react to the pointer leaving by destroying the window, so the flag is
            // taken before ViewInput is called.
            const std::shared_ptr<bool> alive = data->fAlive;
            // The pointer is over none of the views of a hidden window.
            ViewInput::MouseMoved(data->fRootView, Point{}, 0, false);
            if (*alive)
                client.WindowVisiblilityChanged(owner, false);
            break;
        }
        case kEventWindowBoundsChanged: {
            MacRect bounds;
            if (GetWindowBounds(data->fWindow, kWindowContentRgn, &bounds) != noErr)
                break;
            const Rect frame{0, 0, static_cast<float>(bounds.right - bounds.left),
                             static_cast<float>(bounds.bottom - bounds.top)};
            const std::shared_ptr<bool> alive = data->fAlive;
            // The client hears the new size before the root view takes it, so during this call the
            // root view still has its old dimensions.
            client.WindowSizeChanged(owner, frame);
            if (*alive)
                data->fRootView.SetDimensions(frame.width, frame.height);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // The answer reached so far stands.
    }
    return answer;
}

Window::Window(WindowEventClient& client) : fData(nullptr), fClient(client) {}

Window* Window::Create(WindowEventClient& client, const UString& title, uint32_t width, uint32_t height,
                       uint32_t flags)
{
    // Holding the window in a unique_ptr means that a throw in any later step deletes it, and with
    // it whatever has been set up so far.
    std::unique_ptr<Window> window(new Window(client));
    const bool fullScreen = (flags & kFullScreen) != 0;
    // The fields run top, left, bottom, right, which is why height comes before width.
    MacRect bounds{0, 0, ToPixels(height), ToPixels(width)};
    WindowClass windowClass = kDocumentWindowClass;
    WindowAttributes attributes = kWindowCompositingAttribute | kWindowStandardHandlerAttribute;
    if (fullScreen) {
        // The whole main screen, in one undecorated window, keeping the
        // screen's resolution.
        bounds = GetMainScreenWorkArea();
        attributes |= kWindowNoTitleBarAttribute;
    } else {
        if ((flags & kFloating) != 0)
            windowClass = kFloatingWindowClass;
        if ((flags & kNoTitleBar) != 0)
            attributes |= kWindowNoTitleBarAttribute;
        else
            attributes |= kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute | kWindowInWindowMenuAttribute;
        if ((flags & kResizable) != 0)
            attributes |= kWindowResizableAttribute;
    }
    WindowRef platformWindow = nullptr;
    if (const OSStatus status = CreateNewWindow(windowClass, attributes, &bounds, &platformWindow); status != noErr)
        ThrowOSStatus(status, kSourceUnit, __LINE__);
    // Until the WindowData exists nothing owns the platform window, so a failure here must dispose
    // of it by hand. Afterwards ~WindowData does that.
    try {
        window->fData = new WindowData(*window, platformWindow, fullScreen);
    } catch (...) {
        DisposeWindow(platformWindow);
        throw;
    }
    WindowData& data = *window->fData;
    const uint32_t contentWidth = static_cast<uint32_t>(bounds.right - bounds.left);
    const uint32_t contentHeight = static_cast<uint32_t>(bounds.bottom - bounds.top);
    MacRect titleBar;
    if (GetWindowBounds(platformWindow, kWindowTitleBarRgn, &titleBar) != noErr)
        titleBar = MacRect{};
    if (const OSStatus status =
            InstallEventHandler(GetWindowEventTarget(platformWindow), WindowData::EventCallback,
                                std::size(kWindowEvents), kWindowEvents, &data, &data.fHandler);
        status != noErr)
        ThrowOSStatus(status, kSourceUnit, __LINE__);
    data.fRootView.PlaceInWindowRootView(&data);
    data.fRootView.MoveTo(0, static_cast<float>(titleBar.bottom - titleBar.top));
    data.fRootView.SetDimensions(static_cast<float>(contentWidth),
                                 static_cast<float>(contentHeight) - static_cast<float>(titleBar.bottom + titleBar.top));
    // Views start hidden, and a view is visible only if its ancestors are. Without this, nothing
    // placed in the root view would ever show.
    data.fRootView.ShowHide(true);
    // Connected only after the root view is set up, so the first drawing or mouse call finds a
    // finished tree.
    plat::SetWindowSurfaceClient(platformWindow, &data);
    if (fullScreen) {
        MoveWindow(platformWindow, static_cast<int16_t>(bounds.left), static_cast<int16_t>(bounds.top), false);
        plat::SetWindowCursorHidden(platformWindow, true);
        ShowWindow(platformWindow);
    } else {
        window->SetWindowTitle(title);
        RepositionWindow(platformWindow, nullptr, kWindowCenterOnMainScreen);
    }
    return window.release();
}

void Window::DestroyWindow(Window* window) { delete window; }

Window::~Window() { delete fData; }

View* Window::GetRootView() { return fData == nullptr ? nullptr : &fData->fRootView; }

void Window::Activate()
{
    if (fData == nullptr || fData->fFullScreen)
        return;
    SelectWindow(fData->fWindow);
}

void Window::SetWindowTitle(const UString& title)
{
    if (fData == nullptr || fData->fFullScreen)
        return;
    const CFHolder<CFStringRef> text = UStringToCF(title);
    SetWindowTitleWithCFString(fData->fWindow, text.get());
}

void Window::ShowHide(bool show)
{
    if (fData == nullptr || fData->fFullScreen)
        return;
    // The root view changes state before the platform window does, so it already has its new state
    // when the shown or hidden event reaches the client.
    fData->fRootView.ShowHide(show);
    if (show)
        ShowWindow(fData->fWindow);
    else
        HideWindow(fData->fWindow);
}

// The root view is not resized here; it follows in EventCallback when the bounds-changed event
// arrives.
void Window::Resize(uint32_t width, uint32_t height)
{
    if (fData == nullptr || fData->fFullScreen)
        return;
    SizeWindow(fData->fWindow, ToPixels(width), ToPixels(height), true);
}

Rect Window::GetRect()
{
    if (fData == nullptr)
        return Rect{};
    MacRect bounds;
    if (const OSStatus status = GetWindowBounds(fData->fWindow, kWindowContentRgn, &bounds); status != noErr)
        ThrowOSStatus(status, kSourceUnit, __LINE__);
    return ToRect(bounds);
}

void Window::Cascade()
{
    if (fData == nullptr || fData->fFullScreen)
        return;
    if (const OSStatus status = RepositionWindow(fData->fWindow, nullptr, kWindowCascadeOnMainScreen); status != noErr)
        ThrowOSStatus(status, kSourceUnit, __LINE__);
}

OpaqueWindowPtr* Window::GetPlatformWindow() const { return fData == nullptr ? nullptr : fData->fWindow; }

OpaqueWindowPtr* DialogParentFor(Window* owner)
{
    return owner != nullptr ? owner->GetPlatformWindow() : ActiveWindow();
}

bool Window::IsVisible() { return fData != nullptr && IsWindowVisible(fData->fWindow); }

void Window::MoveTo(const Point& p, bool constrain)
{
    if (fData == nullptr || fData->fFullScreen)
        return;
    MoveWindow(fData->fWindow, ToCoordinate(p.x), ToCoordinate(p.y), false);
    if (!constrain)
        return;
    // The structure region includes the title bar and frame, so these are kept on the screen as
    // well as the content.
    if (const OSStatus status = ConstrainWindowToScreen(fData->fWindow, kWindowStructureRgn,
                                                        kWindowConstrainMoveRegardlessOfFit, nullptr, nullptr);
        status != noErr)
        ThrowOSStatus(status, kSourceUnit, __LINE__);
}

} // namespace Velmo
