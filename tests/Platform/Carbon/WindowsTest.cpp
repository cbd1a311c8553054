/*
 * Drives the Carbon window calls on the headless backend and checks return codes, bounds, focus
 * and the events that windows receive. Several tests attach WindowEventLog objects that append
 * lines such as "shown A" to one shared vector, then compare the whole vector, so a wrong order
 * and a repeated event both fail. What a window system would report is fed in by hand through
 * plat::DeliverFocusChange and plat::DeliverCloseRequest. The application activation test also has
 * to run the event loop, because it checks posted work.
 */
#include "CFString.h"
#include "MacWindows.h"
#include "MainLoopFixture.h"
#include "MenuBarHost.h"
#include "UserInterface.h"
#include "WindowTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WindowTesting;

namespace {

class WindowsTest : public MainLoopFixture {};

// Posted work runs one piece per dispatch: a short run lets all of it through.
void RunPosted()
{
    // The timeout is in seconds, so this runs the loop for about 20 milliseconds.
    RunCurrentEventLoop(0.02);
}

// A failed query is recorded without ending the test. The rectangle lists top, left, bottom and
// right in that order, which the expected values below depend on.
MacRect ContentOf(WindowRef window)
{
    MacRect bounds;
    EXPECT_EQ(noErr, GetWindowBounds(window, kWindowContentRgn, &bounds));
    return bounds;
}

// The exact bounds and event orders expected in the other tests assume that no real window manager
// takes part, so the kind of backend gets a check of its own.
TEST_F(WindowsTest, TestsRunOnTheHeadlessBackend)
{
    EXPECT_TRUE(plat::InitUserInterface());
    EXPECT_EQ(plat::UIBackendKind::headless, plat::CurrentUIBackend());
}

TEST_F(WindowsTest, CreationRefusesBadArgumentsAndDisposedWindowsAreRefusedEverywhere)
{
    // Top and bottom are both 10, so this rectangle is 40 wide but has no height.
    const MacRect empty{10, 10, 10, 50};
    const MacRect good{0, 0, 100, 100};
    WindowRef window = nullptr;
    EXPECT_EQ(paramErr, CreateNewWindow(kDocumentWindowClass, 0, &empty, &window));
    EXPECT_EQ(paramErr, CreateNewWindow(kDocumentWindowClass, 0, nullptr, &window));
    EXPECT_EQ(paramErr, CreateNewWindow(kDocumentWindowClass, 0, &good, nullptr));
    // An unknown window class is refused like a bad rectangle or a null output pointer.
    EXPECT_EQ(paramErr, CreateNewWindow(99, 0, &good, &window));

    ASSERT_EQ(noErr, CreateNewWindow(kFloatingWindowClass, kWindowResizableAttribute, &good, &window));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(kFloatingWindowClass, GetWindowClassOf(window));
    EXPECT_NE(nullptr, GetWindowEventTarget(window));
    DisposeWindow(window);

    // The variable deliberately keeps the disposed reference. Queries must answer paramErr, null
    // or false for it, and the calls without a result, including a second dispose and a dispose of
    // null, must return quietly. The null front window at the end shows that ShowWindow did not
    // revive it.
    MacRect bounds;
    EXPECT_EQ(paramErr, GetWindowBounds(window, kWindowContentRgn, &bounds));
    EXPECT_EQ(nullptr, GetWindowEventTarget(window));
    EXPECT_FALSE(IsWindowVisible(window));
    ShowWindow(window);
    MoveWindow(window, 1, 1, true);
    DisposeWindow(window);
    DisposeWindow(nullptr);
    EXPECT_EQ(nullptr, FrontWindow());
}

TEST_F(WindowsTest, ShowAndHideReportOnceAndTheShownWindowComesToTheFrontWithTheFocus)
{
    // Declared before the windows and their event logs, so it is destroyed after them and outlives
    // whatever still writes to it.
    std::vector<std::string> log;
    const WindowHolder first = MakeWindow();
    const WindowHolder second = MakeWindow();
    WindowEventLog firstLog(first.get(), "A", log);
    WindowEventLog secondLog(second.get(), "B", log);

    // The repeated ShowWindow and HideWindow calls find the window already in the wanted state and
    // must add no line to the log.
    ShowWindow(first.get());
    ShowWindow(first.get());
    ShowWindow(second.get());
    EXPECT_EQ(second.get(), FrontWindow());
    EXPECT_EQ(second.get(), ActiveWindow());
    HideWindow(second.get());
    HideWindow(second.get());
    EXPECT_EQ(first.get(), FrontWindow());
    EXPECT_EQ(first.get(), ActiveWindow());

    // Showing B takes the focus from A before giving it to B. Hiding B deactivates it before it
    // reports being hidden, and then the focus falls back to A, the next window in front.
    const std::vector<std::string> expected{"shown A",       "activated A", "shown B",    "deactivated A",
                                            "activated B",   "deactivated B", "hidden B", "activated A"};
    EXPECT_EQ(expected, log);
}

TEST_F(WindowsTest, SelectingAnotherWindowDeactivatesTheOldOneFirstAndFocusEventsKeepThatOrder)
{
    std::vector<std::string> log;
    const WindowHolder first = MakeWindow();
    const WindowHolder second = MakeWindow();
    // Both windows are shown before the logs are attached, so the log starts with the effects of
    // SelectWindow and holds nothing from the set-up.
    ShowWindow(first.get());
    ShowWindow(second.get());
    WindowEventLog firstLog(first.get(), "A", log);
    WindowEventLog secondLog(second.get(), "B", log);

    SelectWindow(first.get());
    // The window system reporting the new window's focus before the old one's loss.
    plat::DeliverFocusChange(second.get(), true);
    // B's gain has already produced "deactivated A" and "activated B", so this late loss for A
    // must add nothing. The loss for B that follows is a real one and gives the last "deactivated
    // B".
    plat::DeliverFocusChange(first.get(), false);
    plat::DeliverFocusChange(second.get(), false);

    const std::vector<std::string> expected{"deactivated B", "activated A", "deactivated A", "activated B",
                                            "deactivated B"};
    EXPECT_EQ(expected, log);
    // Losing the focus leaves the stacking order alone: no window is active, yet B stays in front,
    // where its focus gain had put it.
    EXPECT_EQ(nullptr, ActiveWindow());
    EXPECT_EQ(second.get(), FrontWindow());
}

TEST_F(WindowsTest, TheApplicationReportsItsOwnActivationOnceForFocusMovingBetweenItsWindows)
{
    std::vector<UInt32> kinds;
    static constexpr EventTypeSpec kTypes[] = {{kEventClassApplication, kEventAppActivated},
                                               {kEventClassApplication, kEventAppDeactivated}};
    EventHandlerRef handler = nullptr;
    // The lambda captures nothing so that it can serve as a plain handler function, and the vector
    // reaches it through the user data pointer. Returning eventNotHandledErr lets the event go on
    // to other handlers.
    const auto record = [](EventRef event, void* data) -> OSStatus {
        static_cast<std::vector<UInt32>*>(data)->push_back(GetEventKind(event));
        return eventNotHandledErr;
    };
    ASSERT_EQ(noErr, InstallEventHandler(GetApplicationEventTarget(), record, 2, kTypes, &kinds, &handler));
    {
        // The windows live in an inner block, so they are disposed of while the handler is still
        // installed and recording.
        const WindowHolder first = MakeWindow();
        const WindowHolder second = MakeWindow();
        ShowWindow(first.get());
        ShowWindow(second.get());
        SelectWindow(first.get());
        RunPosted();
        // The focus moved from first to second and back again, but the application as a whole
        // became active once.
        EXPECT_EQ(std::vector<UInt32>{kEventAppActivated}, kinds);
        // No other window gains the focus after this loss, so here the application itself is
        // deactivated.
        plat::DeliverFocusChange(first.get(), false);
        RunPosted();
    }
    // Disposing of both windows at the end of the block must not bring a further activation or
    // deactivation.
    RunPosted();
    EXPECT_EQ((std::vector<UInt32>{kEventAppActivated, kEventAppDeactivated}), kinds);
    // The handler holds a pointer to kinds, so it has to go before the vector does.
    RemoveEventHandler(handler);
}

TEST_F(WindowsTest, MovesAndSizesAnswerAtOnceAndReportTheNewContentBounds)
{
    std::vector<std::string> log;
    const WindowHolder window = MakeWindow(400, 300);
    WindowEventLog events(window.get(), "A", log);

    MoveWindow(window.get(), 100, 80, false);
    // MoveWindow takes left before top, while the rectangle starts with top. Left 100 and top 80
    // with a size of 400 by 300 give bottom 380 and right 500.
    EXPECT_EQ((MacRect{80, 100, 380, 500}), ContentOf(window.get()));
    EXPECT_EQ((MacRect{80, 100, 380, 500}), events.lastBounds);
    // Moving to the position the window already has reports nothing. The log therefore ends with
    // three lines, one for the first move and two for the size changes.
    MoveWindow(window.get(), 100, 80, false);
    SizeWindow(window.get(), 200, 150, true);
    EXPECT_EQ((MacRect{80, 100, 230, 300}), ContentOf(window.get()));
    // Width and height are raised to at least 1, so 0 by -5 becomes 1 by 1 and the bounds end at
    // bottom 81 and right 101.
    SizeWindow(window.get(), 0, -5, true);
    EXPECT_EQ((MacRect{80, 100, 81, 101}), ContentOf(window.get()));
    EXPECT_EQ((std::vector<std::string>{"bounds A", "bounds A", "bounds A"}), log);

    // Filled with ones beforehand, so that an untouched rectangle cannot pass for the empty title
    // bar that is expected.
    MacRect titleBar{1, 1, 1, 1};
    EXPECT_EQ(noErr, GetWindowBounds(window.get(), kWindowTitleBarRgn, &titleBar));
    EXPECT_EQ(MacRect{}, titleBar);
    MacRect structure;
    // There is no frame around the content on this backend, so the structure region equals the
    // content region.
    EXPECT_EQ(noErr, GetWindowBounds(window.get(), kWindowStructureRgn, &structure));
    EXPECT_EQ(ContentOf(window.get()), structure);
    EXPECT_EQ(paramErr, GetWindowBounds(window.get(), 7, &structure));
}

TEST_F(WindowsTest, ConstrainingMovesTheWindowOntoTheScreenWithoutResizingIt)
{
    const MacRect screen = GetMainScreenWorkArea();
    // The work area is 1280 wide and 1024 high. The expected rectangles below are worked out from
    // it, so the test stops here if it differs.
    ASSERT_EQ((MacRect{0, 0, 1024, 1280}), screen);
    struct Case {
        const char* name;
        int16_t left, top, width, height;
        MacRect expected;
    };
    // A window past the bottom right is pulled back until its edges touch the screen's: top 1024 -
    // 300 = 724 and left 1280 - 400 = 880. One of 1500 by 1100 cannot fit, so its top-left corner
    // goes to 0, 0 and the rest hangs over, with the size unchanged.
    const Case cases[] = {
        {"already inside stays", 100, 80, 400, 300, {80, 100, 380, 500}},
        {"above and left of the screen", -500, -500, 400, 300, {0, 0, 300, 400}},
        {"past the bottom right", 1200, 1000, 400, 300, {724, 880, 1024, 1280}},
        {"larger than the screen keeps its top-left", -20, -30, 1500, 1100, {0, 0, 1100, 1500}},
    };
    for (const Case& c : cases) {
        const WindowHolder window = MakeWindow(c.width, c.height);
        MoveWindow(window.get(), c.left, c.top, false);
        // Receives the resulting structure bounds, which must agree with what a separate query of
        // the content reports.
        MacRect structure;
        EXPECT_EQ(noErr, ConstrainWindowToScreen(window.get(), kWindowStructureRgn,
                                                 kWindowConstrainMoveRegardlessOfFit, nullptr, &structure))
            << c.name;
        EXPECT_EQ(c.expected, ContentOf(window.get())) << c.name;
        EXPECT_EQ(c.expected, structure) << c.name;
    }
}

TEST_F(WindowsTest, RepositioningCentresTheWindowOnTheMainScreen)
{
    const WindowHolder window = MakeWindow(400, 300);
    EXPECT_EQ(noErr, RepositionWindow(window.get(), nullptr, kWindowCenterOnMainScreen));
    // Centring leaves half the spare room on either side: left (1280 - 400) / 2 = 440 and top
    // (1024 - 300) / 2 = 362.
    EXPECT_EQ((MacRect{362, 440, 662, 840}), ContentOf(window.get()));
    EXPECT_EQ(paramErr, RepositionWindow(window.get(), nullptr, 2));
}

TEST_F(WindowsTest, TheTitleIsKeptLiterally)
{
    const WindowHolder window = MakeWindow();
    // Holds an underscore, markup, a format specifier and a two-byte UTF-8 character, which a
    // toolkit could take for a mnemonic, styling or a placeholder instead of plain text.
    const char* const title = "A_B <b>%s</b> \xC3\xA9";
    CFStringRef given = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    EXPECT_EQ(noErr, SetWindowTitleWithCFString(window.get(), given));
    CFStringRef copy = CopyWindowTitleAsCFString(window.get());
    EXPECT_EQ(title, CFStringToUTF8(copy));
    // Both the copied title and the created string belong to the test, so each is released once.
    CFRelease(copy);
    CFRelease(given);
    EXPECT_EQ(paramErr, SetWindowTitleWithCFString(window.get(), nullptr));
}

TEST_F(WindowsTest, ACloseRequestOnlyAsksAndTheHandlerMayDisposeOfTheWindowInsideIt)
{
    std::vector<std::string> log;
    const WindowHolder kept = MakeWindow();
    WindowEventLog keptLog(kept.get(), "A", log);
    // Nothing here disposes of the window in answer to the request, so it must still exist
    // afterwards.
    plat::DeliverCloseRequest(kept.get());
    EXPECT_TRUE(GetWindowEventTarget(kept.get()) != nullptr);

    WindowHolder closing = MakeWindow();
    ShowWindow(closing.get());
    WindowEventLog closingLog(closing.get(), "B", log);
    closingLog.answer = noErr;
    // Disposes of the window while its own close event is still being delivered, so the delivery
    // code must not rely on the window once the handler returns. The holder is captured by
    // reference, and its null value afterwards proves that the handler ran.
    closingLog.onClose = [&closing] { closing.reset(); };
    plat::DeliverCloseRequest(closing.get());
    EXPECT_EQ(nullptr, closing.get());
    EXPECT_EQ((std::vector<std::string>{"close A", "close B"}), log);
    EXPECT_EQ(nullptr, FrontWindow());
}

TEST_F(WindowsTest, DisposingOfTheActiveWindowHandsTheFocusOnWithoutEventsToTheDisposedOne)
{
    std::vector<std::string> log;
    const WindowHolder first = MakeWindow();
    WindowHolder second = MakeWindow();
    ShowWindow(first.get());
    ShowWindow(second.get());
    // Attached once B is active, so the log covers the disposal alone. A single "activated A"
    // means that B got neither a deactivated nor a hidden event on its way out.
    WindowEventLog firstLog(first.get(), "A", log);
    WindowEventLog secondLog(second.get(), "B", log);
    second.reset();
    EXPECT_EQ((std::vector<std::string>{"activated A"}), log);
    EXPECT_EQ(first.get(), ActiveWindow());
}

// Records the observer calls in order. The stored references are compared and never used as
// windows, since one of them has been disposed of by the time of the comparison.
class HostLog final : public plat::MenuBarHostObserver {
public:
    void MenuBarHostCreated(WindowRef window) override { lines.push_back({"created", window}); }
    void MenuBarHostDisposing(WindowRef window) override
    {
        // The window is still whole while the menu layer lets go of it.
        EXPECT_NE(nullptr, GetWindowEventTarget(window));
        lines.push_back({"disposing", window});
    }
    std::vector<std::pair<std::string, WindowRef>> lines;
};

TEST_F(WindowsTest, TheMenuLayerLearnsOfEveryDocumentWindowAndOnlyOfThose)
{
    const WindowHolder early = MakeWindow();
    HostLog hosts;
    // The window made before this call must be reported as well, so the observer is told about
    // existing document windows when it is set. That is why "created" for the early window comes
    // first.
    plat::SetMenuBarHostObserver(&hosts);
    WindowHolder document = MakeWindow();
    const WindowHolder floating = MakeWindow(100, 100, kFloatingWindowClass);
    WindowRef fullScreen = nullptr;
    ASSERT_EQ(noErr, BeginFullScreen(&fullScreen));
    // Kept because the holder is null after the reset, while the expected list still has to name
    // this window.
    WindowRef documentRef = document.get();
    document.reset();
    EndFullScreen(fullScreen);
    // Must happen before the test ends: hosts is destroyed before the early window, whose disposal
    // would otherwise be reported to a dead observer.
    plat::SetMenuBarHostObserver(nullptr);

    const std::vector<std::pair<std::string, WindowRef>> expected{
        {"created", early.get()}, {"created", documentRef}, {"disposing", documentRef}};
    EXPECT_EQ(expected, hosts.lines);
    EXPECT_TRUE(plat::WindowHostsMenuBar(early.get()));
    EXPECT_FALSE(plat::WindowHostsMenuBar(floating.get()));
    // The headless backend has no widget behind a window, even for one that hosts a menu bar.
    EXPECT_EQ(nullptr, plat::GetWindowToplevelWidget(early.get()));
}

TEST_F(WindowsTest, AFullScreenWindowCoversTheScreenAndEndsWithItsDisposal)
{
    const WindowHolder ordinary = MakeWindow();
    WindowRef window = nullptr;
    ASSERT_EQ(noErr, BeginFullScreen(&window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(window, ActiveWindow());
    EXPECT_EQ(GetMainScreenWorkArea(), ContentOf(window));
    // Ending full screen with an ordinary window must leave that window alone, whereas the
    // matching call below disposes of the full-screen one.
    EndFullScreen(ordinary.get());
    EXPECT_NE(nullptr, GetWindowEventTarget(ordinary.get()));
    EndFullScreen(window);
    EXPECT_EQ(nullptr, GetWindowEventTarget(window));
    EXPECT_EQ(paramErr, BeginFullScreen(nullptr));
}

} // namespace
