/*
 * Keeps the record of the program's windows and turns calls and window-system reports into backend
 * requests and window events. One registry holds the stacking list, which also decides whether a
 * window reference is live, and the single active window. A move or resize updates the record,
 * then the backend, then sends the event; bounds reported by the window system update the record
 * without being applied again. Event handlers run inside the call that sends the event and may
 * dispose of windows, so a window must be checked again after such a call before it is used.
 */
#include "CFBase.h"
#include "EventLoop.h"
#include "MacWindows.h"
#include "MenuBarHost.h"
#include "UIBackend.h"
#include "Utf16Text.h"

#include <algorithm>
#include <vector>

#include <glib.h>

namespace {

// Longest wait for the window system to carry out a move or size request;
// its reports of the old bounds before then are stale.
constexpr int64_t kBoundsRequestWaitUs = 1000000;

// Window background, behind whatever the views draw.
constexpr plat::Color kWindowBackground{0.93F, 0.93F, 0.93F, 1.0F};

struct WindowRegistry {
    // Front first: the stacking order as we requested it.
    std::vector<WindowRef> stacking;
    // The window with the keyboard focus, null when none of ours has it. It can differ from the
    // first entry in stacking, which follows our requests and not the focus.
    WindowRef active = nullptr;
    // The state last sent to the application target. It starts as false, so a program that never
    // gets the focus sends no deactivation.
    bool appActiveReported = false;
    bool appActivationCheckPosted = false;
    plat::MenuBarHostObserver* menuBarObserver = nullptr;
};

WindowRegistry& Registry()
{
    // Allocated once and never deleted, so the registry still exists while other static objects
    // are destroyed at exit.
    static auto* const sRegistry = new WindowRegistry;
    return *sRegistry;
}

void SendWindowEvent(WindowRef window, UInt32 kind)
{
    EventRef event = nullptr;
    CreateEvent(kEventClassWindow, kind, &event);
    const EventHolder holder(event);
    SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof(window), &window);
    if (kind == kEventWindowBoundsChanged) {
        SetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, sizeof(MacRect), &window->content);
    }
    SendEventToEventTarget(event, &window->target);
}

void CheckAppActivation()
{
    WindowRegistry& registry = Registry();
    // Cleared before the event goes out, so that a focus change made by a handler can post a new
    // check.
    registry.appActivationCheckPosted = false;
    const bool active = registry.active != nullptr;
    // When the focus went from one of our windows to another before this ran, active is non-null
    // again and equals the reported state, so nothing is sent.
    if (active == registry.appActiveReported) {
        return;
    }
    registry.appActiveReported = active;
    EventRef event = nullptr;
    CreateEvent(kEventClassApplication, active ? kEventAppActivated : kEventAppDeactivated, &event);
    const EventHolder holder(event);
    SendEventToEventTarget(event, GetApplicationEventTarget());
}

// Coalesced on the loop, so that the focus passing between our own windows
// (out of one, into the other) reports no change of the application's state.
void ScheduleAppActivationCheck()
{
    WindowRegistry& registry = Registry();
    if (!registry.appActivationCheckPosted) {
        registry.appActivationCheckPosted = true;
        PostToMainEventLoop(CheckAppActivation);
    }
}

void BringToFrontOfStacking(WindowRef window)
{
    auto& stacking = Registry().stacking;
    stacking.erase(std::remove(stacking.begin(), stacking.end(), window), stacking.end());
    stacking.insert(stacking.begin(), window);
}

void Deactivate(WindowRef window)
{
    WindowRegistry& registry = Registry();
    // Cleared before the client and the handlers run, so they see no active window and may
    // activate another one themselves.
    registry.active = nullptr;
    // Passing true lets the client have its outstanding MouseUp. That call may dispose of the
    // window, hence the live check before the event.
    plat::EndMouseTracking(window, true);
    if (plat::IsLiveWindow(window)) {
        SendWindowEvent(window, kEventWindowDeactivated);
    }
    ScheduleAppActivationCheck();
}

void Activate(WindowRef window)
{
    // Hidden windows are refused, so callers must set visible first. If a handler of the old
    // window activates some other window meanwhile, that later choice stands and this call gives
    // up.
    WindowRegistry& registry = Registry();
    if (registry.active == window || !plat::IsLiveWindow(window) || !window->visible) {
        return;
    }
    if (registry.active != nullptr) {
        Deactivate(registry.active);
        // The old window's handlers may have disposed of or hidden this one.
        if (!plat::IsLiveWindow(window) || !window->visible || registry.active != nullptr) {
            return;
        }
    }
    registry.active = window;
    BringToFrontOfStacking(window);
    SendWindowEvent(window, kEventWindowActivated);
    ScheduleAppActivationCheck();
}

// The active window went away or out of sight: the next visible one gets the
// focus where the backend hands it on itself.
void FocusNextVisibleWindow()
{
    plat::UIBackend* backend = plat::Backend();
    if (backend == nullptr || !backend->ActsAsWindowManager() || Registry().active != nullptr) {
        return;
    }
    for (WindowRef candidate : Registry().stacking) {
        if (candidate->visible) {
            // Activate reorders the stacking list this loop walks, so the loop must end here and
            // not go on to the next candidate.
            Activate(candidate);
            return;
        }
    }
}

bool UsableWindow(WindowRef window)
{
    return plat::IsLiveWindow(window) && plat::Backend() != nullptr;
}

// The common path for moves and resizes requested by the program. The window must be usable.
// Bounds equal to the current ones cause no backend call and no event.
void SetContentBounds(WindowRef window, const MacRect& content)
{
    if (content == window->content) {
        return;
    }
    // A pure move keeps the drawn content: going from left 100, right 500 to left 140, right 540
    // leaves the width at 400, so no redraw is asked for.
    const bool sizeChanged = content.right - content.left != window->content.right - window->content.left
        || content.bottom - content.top != window->content.bottom - window->content.top;
    window->content = content;
    // Starts the wait during which NoteSystemContentBounds drops reports of the old bounds.
    window->requestTimeUs = g_get_monotonic_time();
    plat::Backend()->ApplyBounds(window);
    if (sizeChanged) {
        plat::InvalidateWindowContent(window);
    }
    // Sent last, since a handler may dispose of the window. Callers that use the window afterwards
    // check it again.
    SendWindowEvent(window, kEventWindowBoundsChanged);
}

// The structure differs from the content only at the top: with content.top at 100 and a top height
// of 28 it starts at 72, while the other three edges coincide.
MacRect StructureOf(WindowRef window)
{
    MacRect structure = window->content;
    structure.top -= plat::Backend()->StructureTopHeight(window);
    return structure;
}

MacRect OffsetRect(const MacRect& rect, int32_t dx, int32_t dy)
{
    return MacRect{rect.top + dy, rect.left + dx, rect.bottom + dy, rect.right + dx};
}

// The offset that brings rect into area by moving only: the right and bottom
// edges first, then the left and top ones, so that a rect larger than the
// area keeps its top-left corner visible.
std::pair<int32_t, int32_t> OffsetIntoArea(const MacRect& rect, const MacRect& area)
{
    // With an area from 0 to 800, a rect from 700 to 1000 gets dx -200 and ends at 500 to 800. One
    // from 100 to 1100 first gets -300, which would put its left edge at -200, so dx becomes -100
    // and it ends at 0 to 1000.
    int32_t dx = 0;
    int32_t dy = 0;
    if (rect.right > area.right) {
        dx = area.right - rect.right;
    }
    if (rect.bottom > area.bottom) {
        dy = area.bottom - rect.bottom;
    }
    if (rect.left + dx < area.left) {
        dx = area.left - rect.left;
    }
    if (rect.top + dy < area.top) {
        dy = area.top - rect.top;
    }
    return {dx, dy};
}

} // namespace

namespace plat {

bool IsLiveWindow(WindowRef window)
{
    // Compares pointers without reading through them, so a reference to a window already disposed
    // of can be passed here.
    const auto& stacking = Registry().stacking;
    return window != nullptr && std::find(stacking.begin(), stacking.end(), window) != stacking.end();
}

void DrawWindowContentInto(WindowRef window, Gc& gc, const Rect& area)
{
    // The saved state confines the clip and the fill colour to this draw. Exceptions from the
    // client are caught below, so the matching restore is still reached.
    gc.SaveGState();
    gc.ClipToRect(area);
    gc.SetRGBFillColor(kWindowBackground.red, kWindowBackground.green, kWindowBackground.blue,
                       kWindowBackground.alpha);
    gc.FillRect(area);
    if (window->client != nullptr) {
        try {
            window->client->DrawWindowContent(gc, area);
        } catch (...) {
            // A failed draw leaves the background; the next invalidation retries.
        }
    }
    gc.RestoreGState();
}

void NoteSystemContentBounds(WindowRef window, const MacRect& content)
{
    if (!IsLiveWindow(window)) {
        return;
    }
    // A nonzero time means a request is pending. After asking for left 300, a report of left 100
    // within the second is dropped, a report matching the record ends the wait, and a differing
    // one after more than a second is adopted as the window system's own decision.
    if (window->requestTimeUs != 0) {
        const bool answered = content == window->content;
        const bool waitedOut = g_get_monotonic_time() - window->requestTimeUs > kBoundsRequestWaitUs;
        if (!answered && !waitedOut) {
            return;
        }
        window->requestTimeUs = 0;
        if (answered) {
            return;
        }
    }
    if (content == window->content) {
        return;
    }
    window->content = content;
    InvalidateWindowContent(window);
    SendWindowEvent(window, kEventWindowBoundsChanged);
}

void NoteBoundsReapplied(WindowRef window)
{
    if (IsLiveWindow(window)) {
        // Restarts the wait in full, as reports from before the bounds were applied again are
        // stale too.
        window->requestTimeUs = g_get_monotonic_time();
    }
}

void DeliverFocusChange(WindowRef window, bool focused)
{
    if (!IsLiveWindow(window)) {
        return;
    }
    if (focused) {
        Activate(window);
    } else if (Registry().active == window) {
        // Only the active window's loss counts. A late loss report for a window that has already
        // been replaced as the active one must not deactivate its successor.
        Deactivate(window);
    }
}

void DeliverCloseRequest(WindowRef window)
{
    if (IsLiveWindow(window)) {
        // Only asks: the window stays until a handler disposes of it.
        SendWindowEvent(window, kEventWindowClose);
    }
}

void SetMenuBarHostObserver(MenuBarHostObserver* observer)
{
    Registry().menuBarObserver = observer;
    if (observer == nullptr) {
        return;
    }
    // Works on a copy, back to front, because the observer may create or dispose of windows and so
    // change the list. Windows that went away meanwhile fail the live check in WindowHostsMenuBar.
    const std::vector<WindowRef> windows(Registry().stacking.rbegin(), Registry().stacking.rend());
    for (WindowRef window : windows) {
        if (WindowHostsMenuBar(window)) {
            observer->MenuBarHostCreated(window);
        }
    }
}

bool WindowHostsMenuBar(WindowRef window)
{
    return IsLiveWindow(window) && window->windowClass == kDocumentWindowClass && !window->fullScreen;
}

void SetWindowMenuBarWidget(WindowRef window, GtkWidget* widget)
{
    if (UsableWindow(window) && WindowHostsMenuBar(window)) {
        Backend()->SetMenuBarWidget(window, widget);
    }
}

GtkWidget* GetWindowToplevelWidget(WindowRef window)
{
    return UsableWindow(window) ? Backend()->Toplevel(window) : nullptr;
}

} // namespace plat

namespace {

OSStatus CreateWindowRecord(WindowClass windowClass, WindowAttributes attributes, const MacRect& content,
                            bool fullScreen, WindowRef* outWindow)
{
    plat::UIBackend* backend = plat::Backend();
    if (backend == nullptr) {
        return userInterfaceUnavailableErr;
    }
    // Held by the unique_ptr until the native window exists, so an exception from CreateNative
    // frees the record. Until it joins the stacking list the window is not live, and reports about
    // it are ignored.
    auto window = std::make_unique<OpaqueWindowPtr>();
    window->windowClass = windowClass;
    window->attributes = attributes;
    window->content = content;
    window->fullScreen = fullScreen;
    backend->CreateNative(window.get());
    WindowRef created = window.release();
    // A new window is hidden, behind every other one.
    Registry().stacking.push_back(created);
    *outWindow = created;
    if (Registry().menuBarObserver != nullptr && plat::WindowHostsMenuBar(created)) {
        Registry().menuBarObserver->MenuBarHostCreated(created);
    }
    return noErr;
}

} // namespace

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const MacRect* contentBounds,
                         WindowRef* outWindow)
{
    // Empty or inverted bounds are refused, and outWindow stays unwritten on failure.
    if (contentBounds == nullptr || outWindow == nullptr
        || (windowClass != kDocumentWindowClass && windowClass != kFloatingWindowClass)
        || contentBounds->right <= contentBounds->left || contentBounds->bottom <= contentBounds->top) {
        return paramErr;
    }
    return CreateWindowRecord(windowClass, attributes, *contentBounds, false, outWindow);
}

OSStatus BeginFullScreen(WindowRef* outWindow)
{
    if (outWindow == nullptr) {
        return paramErr;
    }
    plat::UIBackend* backend = plat::Backend();
    if (backend == nullptr) {
        return userInterfaceUnavailableErr;
    }
    // Uses the document class, but the full-screen flag is set before the observer is consulted,
    // so the window is never announced as a menu bar host.
    const OSStatus status = CreateWindowRecord(kDocumentWindowClass, kWindowNoTitleBarAttribute,
                                               backend->MainScreenBounds(), true, outWindow);
    if (status != noErr) {
        return status;
    }
    backend->MakeFullScreen(*outWindow);
    plat::SetWindowCursorHidden(*outWindow, true);
    ShowWindow(*outWindow);
    SelectWindow(*outWindow);
    return noErr;
}

void EndFullScreen(WindowRef window)
{
    if (plat::IsLiveWindow(window) && window->fullScreen) {
        DisposeWindow(window);
    }
}

void DisposeWindow(WindowRef window)
{
    if (!UsableWindow(window)) {
        return;
    }
    WindowRegistry& registry = Registry();
    if (registry.menuBarObserver != nullptr && plat::WindowHostsMenuBar(window)) {
        // The observer hears of it while the window is still complete. It may dispose of the
        // window itself, in which case nothing is left to do.
        registry.menuBarObserver->MenuBarHostDisposing(window);
        if (!plat::IsLiveWindow(window)) {
            return;
        }
    }
    // Passing false ends tracking without a MouseUp, as a disposed window gets no further client
    // calls.
    plat::EndMouseTracking(window, false);
    const bool wasActive = registry.active == window;
    // Taken off the list before the native window is destroyed, so anything reported during the
    // teardown finds it no longer live.
    registry.stacking.erase(std::remove(registry.stacking.begin(), registry.stacking.end(), window),
                            registry.stacking.end());
    plat::Backend()->DestroyNative(window);
    delete window;
    if (wasActive) {
        registry.active = nullptr;
        // No deactivation event is sent, as its target is gone. The check runs later from the
        // loop, so if the next window becomes active below, the application's state does not
        // change.
        ScheduleAppActivationCheck();
        FocusNextVisibleWindow();
    }
}

void ShowWindow(WindowRef window)
{
    if (!UsableWindow(window) || window->visible) {
        return;
    }
    // Must precede Activate, which ignores hidden windows. Where the backend is not the window
    // manager, activation comes later through DeliverFocusChange.
    window->visible = true;
    BringToFrontOfStacking(window);
    plat::Backend()->Show(window);
    SendWindowEvent(window, kEventWindowShown);
    if (plat::IsLiveWindow(window) && plat::Backend()->ActsAsWindowManager()) {
        Activate(window);
    }
}

void HideWindow(WindowRef window)
{
    if (!UsableWindow(window) || !window->visible) {
        return;
    }
    // Done while the window is still visible, so the client gets its MouseUp before the window is
    // hidden.
    plat::EndMouseTracking(window, true);
    if (!plat::IsLiveWindow(window)) {
        return;
    }
    window->visible = false;
    plat::Backend()->Hide(window);
    if (Registry().active == window) {
        Deactivate(window);
    }
    if (plat::IsLiveWindow(window)) {
        SendWindowEvent(window, kEventWindowHidden);
    }
    // Does nothing when another window is still active. The hidden window is skipped because its
    // visible flag is already false.
    FocusNextVisibleWindow();
}

bool IsWindowVisible(WindowRef window)
{
    return plat::IsLiveWindow(window) && window->visible;
}

OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title)
{
    if (!UsableWindow(window) || title == nullptr) {
        return paramErr;
    }
    const CFIndex length = CFStringGetLength(title);
    std::u16string units(static_cast<size_t>(length), u'\0');
    CFStringGetCharacters(title, CFRange{0, length}, reinterpret_cast<UniChar*>(units.data()));
    // Kept as UTF-16, so CopyWindowTitleAsCFString returns the same units; the backend gets UTF-8.
    window->title = units;
    const plat::Utf16Text text(reinterpret_cast<const uint16_t*>(units.data()), units.size());
    plat::Backend()->SetTitle(window, text.Utf8());
    return noErr;
}

CFStringRef CopyWindowTitleAsCFString(WindowRef window)
{
    if (!plat::IsLiveWindow(window)) {
        return nullptr;
    }
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(window->title.data()),
                                        static_cast<CFIndex>(window->title.size()));
}

void SelectWindow(WindowRef window)
{
    if (!UsableWindow(window)) {
        return;
    }
    // A hidden window moves to the front of the list too but is not shown; FrontWindow passes over
    // it.
    BringToFrontOfStacking(window);
    plat::Backend()->Present(window);
    if (plat::Backend()->ActsAsWindowManager()) {
        Activate(window);
    }
}

WindowRef FrontWindow()
{
    for (WindowRef window : Registry().stacking) {
        if (window->visible) {
            return window;
        }
    }
    return nullptr;
}

WindowRef ActiveWindow()
{
    return Registry().active;
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, MacRect* outBounds)
{
    if (!UsableWindow(window) || outBounds == nullptr) {
        return paramErr;
    }
    switch (region) {
    case kWindowContentRgn:
        *outBounds = window->content;
        return noErr;
    case kWindowStructureRgn:
        *outBounds = StructureOf(window);
        return noErr;
    case kWindowTitleBarRgn:
        *outBounds = MacRect{};
        return noErr;
    default:
        return paramErr;
    }
}

void SizeWindow(WindowRef window, int16_t width, int16_t height, bool)
{
    if (!UsableWindow(window)) {
        return;
    }
    MacRect content = window->content;
    // Sizes below 1 become 1, so the content never turns empty: a request for 0 by 300 gives 1 by
    // 300.
    content.right = content.left + std::max<int32_t>(width, 1);
    content.bottom = content.top + std::max<int32_t>(height, 1);
    SetContentBounds(window, content);
}

void MoveWindow(WindowRef window, int16_t left, int16_t top, bool front)
{
    if (!UsableWindow(window)) {
        return;
    }
    // left and top are the content's new corner, not the structure's.
    SetContentBounds(window, OffsetRect(window->content, left - window->content.left, top - window->content.top));
    if (front && plat::IsLiveWindow(window)) {
        SelectWindow(window);
    }
}

OSStatus ConstrainWindowToScreen(WindowRef window, WindowRegionCode region, WindowConstrainOptions,
                                 const MacRect* screenRect, MacRect* outStructure)
{
    if (!UsableWindow(window)) {
        return paramErr;
    }
    MacRect bounds;
    // The title bar region is refused here because GetWindowBounds answers it with an empty rect,
    // which says nothing about where the window is.
    if (region == kWindowTitleBarRgn || GetWindowBounds(window, region, &bounds) != noErr) {
        return paramErr;
    }
    const MacRect area = screenRect != nullptr
        ? *screenRect
        : plat::Backend()->WorkAreaAt((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    const auto [dx, dy] = OffsetIntoArea(bounds, area);
    if (dx != 0 || dy != 0) {
        SetContentBounds(window, OffsetRect(window->content, dx, dy));
    }
    // Left unwritten when a handler of the bounds event disposed of the window; the result is
    // noErr all the same.
    if (outStructure != nullptr && plat::IsLiveWindow(window)) {
        *outStructure = StructureOf(window);
    }
    return noErr;
}

OSStatus RepositionWindow(WindowRef window, WindowRef, WindowPositionMethod method)
{
    if (!UsableWindow(window) || (method != kWindowCenterOnMainScreen && method != kWindowCascadeOnMainScreen)) {
        return paramErr;
    }
    const MacRect area = plat::Backend()->MainScreenWorkArea();
    const MacRect structure = StructureOf(window);
    const int32_t width = structure.right - structure.left;
    const int32_t height = structure.bottom - structure.top;
    // Centres the structure, not the content: in an area from 0 to 1200 a window 400 wide gets
    // left 400.
    const int32_t centredLeft = area.left + (area.right - area.left - width) / 2;
    const int32_t centredTop = area.top + (area.bottom - area.top - height) / 2;
    int32_t left = centredLeft;
    int32_t top = centredTop;
    if (method == kWindowCascadeOnMainScreen) {
        const int32_t topHeight = window->content.top - structure.top;
        // A step is free when no other visible window has its content where
        // this one's would go; steps that leave the screen are not taken.
        const auto isFree = [&](int32_t stepLeft, int32_t stepTop) {
            for (WindowRef other : Registry().stacking) {
                if (other != window && other->visible && other->content.left == stepLeft
                    && other->content.top == stepTop + topHeight) {
                    return false;
                }
            }
            return true;
        };
        for (int32_t step = 0;; ++step) {
            const int32_t stepLeft = centredLeft + step * kCascadeStepPixels;
            const int32_t stepTop = centredTop + step * kCascadeStepPixels;
            // Step 0 is exempt, so a window larger than the area can still be centred. When no
            // step is free before the edge, left and top keep their centred values.
            if (step > 0 && (stepLeft + width > area.right || stepTop + height > area.bottom)) {
                break;
            }
            if (isFree(stepLeft, stepTop)) {
                left = stepLeft;
                top = stepTop;
                break;
            }
        }
    }
    // The offset is measured between structures but applied to the content, which moves both by
    // the same amount.
    SetContentBounds(window, OffsetRect(window->content, left - structure.left, top - structure.top));
    return noErr;
}

MacRect GetMainScreenWorkArea()
{
    plat::UIBackend* backend = plat::Backend();
    return backend == nullptr ? MacRect{} : backend->MainScreenWorkArea();
}

EventTargetRef GetWindowEventTarget(WindowRef window)
{
    // Points into the window's record, so it is valid only until the window is disposed of.
    return plat::IsLiveWindow(window) ? &window->target : nullptr;
}

WindowClass GetWindowClassOf(WindowRef window)
{
    return plat::IsLiveWindow(window) ? window->windowClass : 0;
}
