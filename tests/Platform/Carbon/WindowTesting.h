#pragma once

// Shared by the window tests: windows that are disposed of when the test ends,
// a log of the window events each window receives, and a surface client that
// logs the mouse calls it gets.

#include "CarbonKeyboard.h"
#include "MacWindows.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WindowTesting {

struct WindowDisposer {
    void operator()(OpaqueWindowPtr* window) const { DisposeWindow(window); }
};
using WindowHolder = std::unique_ptr<OpaqueWindowPtr, WindowDisposer>;

inline WindowHolder MakeWindow(int width = 400, int height = 300, WindowClass windowClass = kDocumentWindowClass)
{
    const MacRect bounds{0, 0, height, width};
    WindowRef window = nullptr;
    EXPECT_EQ(noErr, CreateNewWindow(windowClass, kWindowCloseBoxAttribute | kWindowCompositingAttribute, &bounds,
                                     &window));
    return WindowHolder(window);
}

// Every window event one window gets, as "<name> <tag>" lines in a log shared
// by several windows, so that their order across windows shows.
class WindowEventLog {
public:
    WindowEventLog(WindowRef window, std::string tag, std::vector<std::string>& lines)
        : tag_(std::move(tag)), lines_(lines)
    {
        static constexpr EventTypeSpec kTypes[] = {
            {kEventClassWindow, kEventWindowActivated}, {kEventClassWindow, kEventWindowDeactivated},
            {kEventClassWindow, kEventWindowShown},     {kEventClassWindow, kEventWindowHidden},
            {kEventClassWindow, kEventWindowBoundsChanged}, {kEventClassWindow, kEventWindowClose},
        };
        EXPECT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(window), Handle, std::size(kTypes), kTypes, this,
                                             nullptr));
    }

    // Runs inside the close event, after it is logged.
    std::function<void()> onClose;
    MacRect lastBounds;
    OSStatus answer = eventNotHandledErr;

private:
    static OSStatus Handle(EventRef event, void* userData)
    {
        auto& log = *static_cast<WindowEventLog*>(userData);
        static const std::pair<UInt32, const char*> kNames[] = {
            {kEventWindowActivated, "activated"}, {kEventWindowDeactivated, "deactivated"},
            {kEventWindowShown, "shown"},         {kEventWindowHidden, "hidden"},
            {kEventWindowBoundsChanged, "bounds"}, {kEventWindowClose, "close"},
        };
        for (const auto& [kind, name] : kNames) {
            if (GetEventKind(event) == kind) {
                log.lines_.push_back(std::string(name) + " " + log.tag_);
            }
        }
        if (GetEventKind(event) == kEventWindowBoundsChanged) {
            GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof(MacRect), nullptr,
                              &log.lastBounds);
        }
        const OSStatus answer = log.answer;
        if (GetEventKind(event) == kEventWindowClose && log.onClose) {
            log.onClose();
        }
        return answer;
    }

    std::string tag_;
    std::vector<std::string>& lines_;
};

// Logs the mouse calls as "down x,y n" / "drag x,y" / "up x,y"; draws a fill.
class RecordingSurface : public plat::WindowSurfaceClient {
public:
    virtual ~RecordingSurface() = default;
    void DrawWindowContent(plat::Gc& gc, const plat::Rect& area) override
    {
        drawnAreas.push_back(area);
        if (draw) {
            draw(gc);
        }
    }
    void MouseDown(const plat::MouseInput& input) override
    {
        Log("down", input, " " + std::to_string(input.clickCount));
        if (onMouseDown) {
            onMouseDown();
        }
    }
    void MouseDragged(const plat::MouseInput& input) override { Log("drag", input, ""); }
    void MouseUp(const plat::MouseInput& input) override { Log("up", input, ""); }

    std::vector<std::string> calls;
    std::vector<plat::Rect> drawnAreas;
    std::vector<UInt32> modifiers;
    std::function<void()> onMouseDown;
    std::function<void(plat::Gc&)> draw;

private:
    void Log(const char* name, const plat::MouseInput& input, const std::string& extra)
    {
        calls.push_back(std::string(name) + " " + std::to_string(static_cast<int>(input.where.x)) + ","
                        + std::to_string(static_cast<int>(input.where.y)) + extra);
        modifiers.push_back(input.modifiers);
    }
};

} // namespace WindowTesting
