/*
 * Turns the mouse and key input reported for a window into calls on its client or events for its
 * target. One InputState, shared by all windows, holds the press being tracked, the click history
 * and the key equivalent handler. A press starts tracking before MouseDown; motion in that window
 * then arrives as MouseDragged, and the release passes through EndMouseTracking to become MouseUp.
 * Client code may hide or close windows or start modal runs during these calls, so state is
 * cleared before them or tested again after them.
 */
#include "CarbonKeyboard.h"
#include "EventLoop.h"
#include "MenuBarHost.h"
#include "UIBackend.h"
#include "WindowSurface.h"

#include <cmath>
#include <memory>

#include <glib.h>

namespace {

// The press in progress; a null window means there is none. The last point and modifiers are kept
// so that a press ended without a release can still give MouseUp a position.
struct Tracking {
    WindowRef window = nullptr;
    plat::Point last;
    UInt32 modifiers = 0;
};

// The last counted press. The window is only compared, never read through, so it may outlive the
// window it names.
struct ClickHistory {
    WindowRef window = nullptr;
    double timeSeconds = 0;
    plat::Point where;
    uint32_t count = 0;
};

struct InputState {
    Tracking tracking;
    ClickHistory clicks;
    plat::KeyEquivalentHandler* keyEquivalents = nullptr;
};

InputState& State()
{
    static auto* const sState = new InputState;
    return *sState;
}

uint32_t CountClick(WindowRef window, const plat::Point& where, double timeSeconds)
{
    ClickHistory& clicks = State().clicks;
    const double distance = plat::DoubleClickDistancePixels();
    // A time earlier than the last press breaks the run too, as does a move beyond the distance on
    // either axis.
    const bool continues = clicks.window == window && clicks.count > 0
        && timeSeconds - clicks.timeSeconds >= 0 && timeSeconds - clicks.timeSeconds <= plat::DoubleClickSeconds()
        && std::fabs(where.x - clicks.where.x) <= distance && std::fabs(where.y - clicks.where.y) <= distance;
    clicks.count = continues ? clicks.count + 1 : 1;
    clicks.window = window;
    clicks.timeSeconds = timeSeconds;
    clicks.where = where;
    return clicks.count;
}

// Every client call is a platform callback boundary: what it throws stops there.
template <typename Call>
void CallClient(Call&& call)
{
    try {
        call();
    } catch (...) {
        // Dropped: the input event is over either way.
    }
}

bool CanTakeInput(WindowRef window)
{
    // Liveness is tested first because the record may be read only once the window is known to
    // exist.
    return plat::IsLiveWindow(window) && window->visible && plat::Backend() != nullptr;
}

} // namespace

namespace plat {

void EndMouseTracking(WindowRef window, bool notify)
{
    Tracking& tracking = State().tracking;
    if (tracking.window == nullptr || tracking.window != window) {
        return;
    }
    const MouseInput input{tracking.last, tracking.modifiers, 0};
    // Cleared before the client is called, so a nested call finds no press and cannot send a
    // second MouseUp.
    tracking = Tracking{};
    if (notify && IsLiveWindow(window) && window->client != nullptr) {
        WindowSurfaceClient* client = window->client;
        CallClient([&] { client->MouseUp(input); });
    }
}

void SetWindowSurfaceClient(WindowRef window, WindowSurfaceClient* client)
{
    if (!IsLiveWindow(window)) {
        return;
    }
    // The press belonged to the old client. It is dropped without a MouseUp, and the new client
    // gets no drag or release for a press it never received.
    if (State().tracking.window == window) {
        State().tracking = Tracking{};
    }
    window->client = client;
    InvalidateWindowContent(window);
}

void InvalidateWindowArea(WindowRef window, const Rect& area)
{
    if (IsLiveWindow(window) && Backend() != nullptr && !area.IsEmpty()) {
        Backend()->Invalidate(window, area);
    }
}

void InvalidateWindowContent(WindowRef window)
{
    if (!IsLiveWindow(window)) {
        return;
    }
    // The record's bounds are global while areas are in content coordinates: left 100 and right
    // 500 become 0 to 400.
    InvalidateWindowArea(window, Rect{0, 0, static_cast<float>(window->content.right - window->content.left),
                                      static_cast<float>(window->content.bottom - window->content.top)});
}

void FlushWindowUpdates(WindowRef window)
{
    if (IsLiveWindow(window) && Backend() != nullptr) {
        Backend()->Flush(window);
    }
}

std::unique_ptr<Bitmap> RenderWindowContent(WindowRef window)
{
    if (!IsLiveWindow(window)) {
        return nullptr;
    }
    const int width = window->content.right - window->content.left;
    const int height = window->content.bottom - window->content.top;
    auto bitmap = std::make_unique<Bitmap>(width, height);
    DrawWindowContentInto(window, bitmap->Context(),
                          Rect{0, 0, static_cast<float>(width), static_cast<float>(height)});
    return bitmap;
}

bool RenderWindowToPng(WindowRef window, const std::string& path)
{
    const std::unique_ptr<Bitmap> bitmap = RenderWindowContent(window);
    return bitmap != nullptr && bitmap->WritePng(path);
}

void SetWindowCursorHidden(WindowRef window, bool hidden)
{
    // The record remembers the last state passed on, so repeated requests do not reach the
    // backend.
    if (IsLiveWindow(window) && Backend() != nullptr && window->cursorHidden != hidden) {
        window->cursorHidden = hidden;
        Backend()->SetCursorHidden(window, hidden);
    }
}

bool IsMouseTracking()
{
    return State().tracking.window != nullptr;
}

double DoubleClickSeconds()
{
    // The fixed value serves when no backend could start; the two functions below do likewise.
    return Backend() == nullptr ? 0.4 : Backend()->DoubleClickSeconds();
}

int DoubleClickDistancePixels()
{
    return Backend() == nullptr ? 5 : Backend()->DoubleClickDistancePixels();
}

double CaretBlinkSeconds()
{
    return Backend() == nullptr ? 0.53 : Backend()->CaretBlinkSeconds();
}

void DeliverMousePress(WindowRef window, const Point& where, UInt32 modifiers, double timeSeconds)
{
    if (!CanTakeInput(window)) {
        return;
    }
    // A release we never saw (taken by another program's grab): end that press first.
    if (State().tracking.window != nullptr) {
        EndMouseTracking(State().tracking.window, true);
        // The MouseUp just sent may have closed or hidden this window.
        if (!CanTakeInput(window)) {
            return;
        }
    }
    // Read only after the old press has ended, since that client call may have replaced the
    // client.
    WindowSurfaceClient* client = window->client;
    if (ActiveWindow() != window) {
        bool through = false;
        if (client != nullptr) {
            // If the client throws, through stays false and the click only activates the window.
            CallClient([&] { through = client->ClickThroughAt(where); });
        }
        if (!through) {
            // The first click into an inactive window only activates it.
            State().clicks = ClickHistory{};
            // This press is not tracked, so its release is ignored, and with the history cleared
            // the next click counts as 1.
            SelectWindow(window);
            return;
        }
    }
    if (client == nullptr) {
        return;
    }
    const MouseInput input{where, modifiers, CountClick(window, where, timeSeconds)};
    // Set before MouseDown, so that IsMouseTracking already answers true inside the call and
    // motion arriving during it counts as a drag.
    State().tracking = Tracking{window, where, modifiers};
    // Compared after the call: a changed number shows that a modal run started inside it, even one
    // that has ended by then.
    const unsigned long modalRunsBefore = ModalRunsStarted();
    CallClient([&] { client->MouseDown(input); });
    // A modal run inside the press took the release for itself.
    if (State().tracking.window == window && ModalRunsStarted() != modalRunsBefore) {
        EndMouseTracking(window, true);
    }
}

void DeliverMouseMotion(WindowRef window, const Point& where, UInt32 modifiers)
{
    if (!CanTakeInput(window) || window->client == nullptr) {
        return;
    }
    WindowSurfaceClient* client = window->client;
    const MouseInput input{where, modifiers, 0};
    Tracking& tracking = State().tracking;
    if (tracking.window == window) {
        // Motion reports without movement (a pointer warp, a modifier change)
        // are no drag.
        if (where == tracking.last) {
            return;
        }
        tracking.last = where;
        tracking.modifiers = modifiers;
        CallClient([&] { client->MouseDragged(input); });
    } else if (tracking.window == nullptr) {
        // Reached only when no press is tracked. Motion in another window during a tracked press
        // is dropped.
        CallClient([&] { client->MouseMoved(input); });
    }
}

void DeliverMouseRelease(WindowRef window, const Point& where, UInt32 modifiers)
{
    Tracking& tracking = State().tracking;
    // There is no visibility test here, so a window hidden during a press still has that press
    // ended.
    if (tracking.window == nullptr || tracking.window != window) {
        return;
    }
    // EndMouseTracking builds the MouseUp from these fields, so the release point must be stored
    // first.
    tracking.last = where;
    tracking.modifiers = modifiers;
    EndMouseTracking(window, true);
}

void DeliverScroll(WindowRef window, const Point& where, ScrollAxis axis, float delta, UInt32 modifiers)
{
    if (!CanTakeInput(window) || window->client == nullptr) {
        return;
    }
    WindowSurfaceClient* client = window->client;
    const MouseInput input{where, modifiers, 0};
    CallClient([&] { client->MouseWheel(input, axis, delta); });
}

void SetKeyEquivalentHandler(KeyEquivalentHandler* handler)
{
    State().keyEquivalents = handler;
}

// Asks whatever holds the user focus for the position of text offset 0. An unhandled event, an
// error, a throw or a missing reply point all give none.
std::optional<Point> TextInputCaretPosition()
{
    EventRef event = nullptr;
    CreateEvent(kEventClassTextInput, kEventTextInputOffsetToPos, &event);
    const EventHolder holder(event);
    const SInt32 offset = 0;
    SetEventParameter(event, kEventParamTextInputSendTextOffset, typeSInt32, sizeof offset, &offset);
    OSStatus answer = eventNotHandledErr;
    CallClient([&] { answer = SendEventToEventTarget(event, GetUserFocusEventTarget()); });
    HIPoint reply{};
    if (answer != noErr ||
        GetEventParameter(event, kEventParamTextInputReplyPoint, typeHIPoint, nullptr, sizeof reply, nullptr, &reply) !=
            noErr) {
        return std::nullopt;
    }
    return Point{reply.x, reply.y};
}

std::optional<Point> InputMethodCaretForTesting(WindowRef window)
{
    return CanTakeInput(window) ? Backend()->InputMethodCaret(window) : std::nullopt;
}

// Command keys go to the key equivalent handler first. A key it does not take is sent to the
// window's own target as a text input event. The result tells the caller whether the key was used.
bool DeliverKey(WindowRef window, const KeyInput& key)
{
    if (!CanTakeInput(window)) {
        return false;
    }
    KeyEquivalentHandler* keyEquivalents = State().keyEquivalents;
    if ((key.modifiers & cmdKey) != 0 && keyEquivalents != nullptr) {
        bool taken = false;
        CallClient([&] { taken = keyEquivalents->HandleKeyEquivalent(window, key); });
        // The handler may have closed or hidden the window, in which case its target must not be
        // used any more.
        if (taken || !CanTakeInput(window)) {
            return taken;
        }
    }
    EventRef keyboardEvent = nullptr;
    CreateEvent(kEventClassKeyboard, kEventRawKeyDown, &keyboardEvent);
    const EventHolder keyboardHolder(keyboardEvent);
    SetEventParameter(keyboardEvent, kEventParamKeyModifiers, typeUInt32, sizeof(key.modifiers), &key.modifiers);
    SetEventParameter(keyboardEvent, kEventParamKeyMacCharCodes, typeChar, sizeof(key.charCode), &key.charCode);

    EventRef textEvent = nullptr;
    CreateEvent(kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, &textEvent);
    const EventHolder textHolder(textEvent);
    // The size is in bytes, so two UTF-16 units are passed as 4.
    SetEventParameter(textEvent, kEventParamTextInputSendText, typeUnicodeText,
                      static_cast<uint32_t>(key.text.size() * sizeof(char16_t)), key.text.data());
    // The text event carries the raw key event, so a handler of the text can also get at the
    // character code and modifiers.
    SetEventParameter(textEvent, kEventParamTextInputSendKeyboardEvent, typeEventRef, sizeof(keyboardEvent),
                      &keyboardEvent);
    OSStatus answer = eventNotHandledErr;
    CallClient([&] { answer = SendEventToEventTarget(textEvent, &window->target); });
    // An error other than eventNotHandledErr still counts as taken. A throw leaves the starting
    // value, so the key counts as unused.
    return answer != eventNotHandledErr;
}

} // namespace plat
