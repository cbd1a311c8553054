/*
 * Drives an application object through real Carbon events, menus and run loops, and checks both
 * the status it returns to the platform and the calls that reach its virtual operations. The send
 * helpers build an event and deliver it straight to the application target, so most tests can
 * check the result on the next line. Commands travel from the event through the identifier mapping
 * into the shared chain of command, where the fixture puts its window handler as the gopher. The
 * last tests run the main loop for real, with one-shot timers and posted work supplying the input
 * and ending the run.
 */
#include "ApplicationMac.h"

#include "CarbonCommands.h"
#include "CarbonMenus.h"
#include "EventLoop.h"
#include "EventLoopTimer.h"
#include "MacWindows.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using namespace MainLoopTesting;
using Velmo::Application;
using Velmo::ChainOfCommand;
using Velmo::CommandSpecifier;
using Velmo::OSMenuHandle;

// With this bit set, an identifier carries its own pair: bits 16 to 30 hold the group and the low
// 16 bits the command. So 0x80050001 reads as (5, 1), and 0xFFFFFFFF as (32767, 65535), the
// largest pair that fits.
constexpr uint32_t kOwnBit = 0x80000000u;
constexpr uint32_t kWindowCommand = kOwnBit | (5u << 16) | 1u; // (5, 1)
constexpr uint32_t kOtherCommand = kOwnBit | (5u << 16) | 2u;  // (5, 2)

// Each override records its call before running the optional hook, so the record survives a hook
// that throws. Hooks left empty are skipped, which lets a test set only the ones it needs.
class TestApp : public Application {
public:
    TestApp() : Application(PlatformParameters{}, UString("Tempolaris", UString::kASCII)) {}

    std::function<void()> onFinishedLaunching;
    std::function<void()> onOpen;
    std::function<void(bool)> onActivation;
    std::vector<bool> activations;
    int opens = 0;
    int docks = 0;
    // Zero menus by default. GetNthMenuBarMenu ignores its index and returns the same menu, so a
    // test should go no higher than 1 here.
    uint32_t menuCount = 0;
    OSMenuHandle fileMenu;

    void FinishedLaunching() override
    {
        if (onFinishedLaunching) {
            onFinishedLaunching();
        }
    }
    void OpenApplication() override
    {
        ++opens;
        if (onOpen) {
            onOpen();
        }
    }
    void DockClicked() override { ++docks; }
    void ActivationChanged(bool active) override
    {
        activations.push_back(active);
        if (onActivation) {
            onActivation(active);
        }
    }
    uint32_t GetNumMenuBarMenus() override { return menuCount; }
    OSMenuHandle GetNthMenuBarMenu(uint32_t) override { return fileMenu; }
};

// Handles the window command (5, 1), refuses everything else, and can be told
// to throw.
class WindowHandler : public Velmo::RequestHandler {
public:
    bool CanHandle(CommandSpecifier const& spec) override
    {
        if (throwing) {
            throw std::runtime_error("can-handle failure");
        }
        return spec == CommandSpecifier{5, 1};
    }
    // Records the command without looking at it, because the chain is expected to have asked
    // CanHandle first. A command routed here by mistake would therefore show up in the handled
    // list.
    bool HandleCommand(CommandSpecifier const& spec) override
    {
        handled.push_back(spec);
        if (onHandle) {
            onHandle();
        }
        return true;
    }
    bool throwing = false;
    std::vector<CommandSpecifier> handled;
    std::function<void()> onHandle;
};

// Sends a command event and returns the status of the application target. The menu fields are
// filled in only when a menu is given; the update-status tests need them because the item to
// enable or disable is found through them.
OSStatus SendCommand(UInt32 kind, MenuCommand id, MenuRef menu = nullptr, MenuItemIndex item = 0)
{
    HICommand command;
    command.commandID = id;
    if (menu != nullptr) {
        command.attributes = kHICommandFromMenu;
        command.menu.menuRef = menu;
        command.menu.menuItemIndex = item;
    }
    const EventHolder event(CreateCommandEvent(kind, command));
    // The send is synchronous: the handlers have run by the time it returns, so callers may check
    // their effects at once.
    return SendEventToEventTarget(event.get(), GetApplicationEventTarget());
}

// Sends an event without any parameters. That is enough for activation, and it also serves the
// tests that check how an event lacking its expected record is treated.
OSStatus SendPlainEvent(OSType eventClass, UInt32 kind)
{
    EventRef raw = nullptr;
    EXPECT_EQ(CreateEvent(eventClass, kind, &raw), noErr);
    const EventHolder event(raw);
    return SendEventToEventTarget(raw, GetApplicationEventTarget());
}

// Wraps an Apple event's class and ID in a Carbon event of class 'eppc', kind 1, as the two
// parameters 'evcl' and 'evid'. No real Apple event stands behind it, so only code that decides by
// these two values can be tested this way.
OSStatus SendAppleEvent(OSType eventClass, OSType eventID)
{
    EventRef raw = nullptr;
    EXPECT_EQ(CreateEvent(MakeOSType("eppc"), 1, &raw), noErr);
    const EventHolder event(raw);
    const OSType type = MakeOSType("type");
    SetEventParameter(raw, MakeOSType("evcl"), type, sizeof eventClass, &eventClass);
    SetEventParameter(raw, MakeOSType("evid"), type, sizeof eventID, &eventID);
    return SendEventToEventTarget(raw, GetApplicationEventTarget());
}

// Puts the window handler at the head of the chain for each test. The chain is one shared
// instance, so TearDown clears the gopher while the handler still exists, and only then lets the
// base fixture finish.
class ApplicationTest : public MainLoopFixture {
protected:
    void SetUp() override { ASSERT_TRUE(ChainOfCommand::Instance().SetGopher(&window)); }
    void TearDown() override
    {
        ChainOfCommand::Instance().SetGopher(nullptr);
        MainLoopFixture::TearDown();
    }

    // Declared before the application and so destroyed after it: the handler in the chain exists
    // for as long as the application does.
    WindowHandler window;
    TestApp app;
};

// Shows that the pair is written even when the answer is false. An identifier without the own bit
// that is not in the table is simply split into halves: 'quit' is 0x71756974, so 0x7175 gives
// 29045 and 0x6974 gives 26996.
TEST(HIToCommandSpecTest, MapsStandardAndOwnIdentifiers)
{
    struct Case {
        const char* name;
        uint32_t id;
        CommandSpecifier spec;
        bool known;
    };
    const Case cases[] = {
        {"undo", kHICommandUndo, {1, 1}, true},
        {"copy", kHICommandCopy, {1, 4}, true},
        {"paste", kHICommandPaste, {1, 5}, true},
        {"select all", kHICommandSelectAll, {1, 7}, true},
        {"new", kHICommandNew, {2, 0}, true},
        {"close", kHICommandClose, {2, 2}, true},
        {"save as", kHICommandSaveAs, {2, 4}, true},
        {"print", kHICommandPrint, {3, 0}, true},
        {"help", kHICommandAppHelp, {4, 0}, true},
        {"own (5, 3)", kOwnBit | (5u << 16) | 3u, {5, 3}, true},
        {"own pop-up item", kOwnBit + 6000u, {0, 6000}, true},
        {"own, highest group", 0xFFFFFFFFu, {32767, 65535}, true},
        {"quit is not in the table", kHICommandQuit, {29045, 26996}, false},
        {"zero", 0u, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a value that no row expects, so a mapping that left the output untouched
        // would fail, including in the rows that answer false.
        CommandSpecifier spec{0xAAAA, 0xAAAA};
        EXPECT_EQ(Velmo::HIToCommandSpec(c.id, spec), c.known);
        EXPECT_EQ(spec, c.spec);
    }
}

// The destructor clears the global and does not bring back the earlier application: after the
// inner one is gone the pointer is null, although the fixture's application is still alive.
TEST_F(ApplicationTest, TheConstructorSetsTheGlobalAndTheDestructorClearsIt)
{
    EXPECT_EQ(Application::gApp, &app);
    EXPECT_EQ(app.GetName().utf8_str(), "Tempolaris");
    EXPECT_TRUE(app.IsCarbon());
    {
        TestApp second;
        EXPECT_EQ(Application::gApp, &second);
    }
    EXPECT_EQ(Application::gApp, nullptr);
}

// Three outcomes are possible for an item: enabled when the chain can handle the command, disabled
// when the command is known but has no taker, and untouched when it is neither known nor taken.
// The quit command appears with both starting states, since one row alone could not tell "left
// alone" from "set to this value". Each time the event is reported as not handled, so it passes
// on.
TEST_F(ApplicationTest, UpdateStatusEnablesWhatTheChainCanHandleAndDisablesKnownCommandsOnly)
{
    OSMenuHandle menu = OSMenuHandle::CreateNewStandaloneMenu(400);
    struct Case {
        const char* name;
        MenuCommand id;
        bool enabledBefore;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"a standard command nobody handles is disabled", kHICommandCopy, true, false},
        {"a platform command outside the table is left alone (enabled)", kHICommandQuit, true, true},
        {"a platform command outside the table is left alone (disabled)", kHICommandQuit, false, false},
        {"an own command the chain handles is enabled", kWindowCommand, false, true},
        {"an own command nobody handles is disabled", kOtherCommand, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu is shared by the cases, but each appends an item of its own and works on the
        // index it gets back, so no case sees the state another left behind.
        const short item = menu.AppendItem(UString("item", UString::kASCII));
        const MenuRef raw = menu.GetRawOSMenuRef();
        const MenuItemIndex index = static_cast<MenuItemIndex>(item);
        c.enabledBefore ? EnableMenuItem(raw, index) : DisableMenuItem(raw, index);
        EXPECT_EQ(SendCommand(kEventCommandUpdateStatus, c.id, raw, index), eventNotHandledErr);
        EXPECT_EQ(IsMenuItemEnabled(raw, index) != 0, c.enabledAfter);
    }
}

// The same command enables its item when the handler answers normally, as the test above shows.
// Here the exception is turned into "cannot", so the item ends up disabled and the event is still
// passed on.
TEST_F(ApplicationTest, AThrowingHandlerDuringUpdateStatusCountsAsCannotAndNothingEscapes)
{
    OSMenuHandle menu = OSMenuHandle::CreateNewStandaloneMenu(401);
    menu.AppendItem(UString("Window", UString::kASCII));
    window.throwing = true;
    EXPECT_EQ(SendCommand(kEventCommandUpdateStatus, kWindowCommand, menu.GetRawOSMenuRef(), 1), eventNotHandledErr);
    EXPECT_FALSE(IsMenuItemEnabled(menu.GetRawOSMenuRef(), 1));
}

// The mapping alone does not make a command handled: copy is a known identifier, yet it comes back
// as not handled because nobody in the chain takes it. The final count confirms that the three
// refused events never reached the handler.
TEST_F(ApplicationTest, ProcessCommandIsHandledOnlyWhenTheChainTakesIt)
{
    EXPECT_EQ(SendCommand(kEventCommandProcess, kWindowCommand), noErr);
    EXPECT_EQ(window.handled, (std::vector<CommandSpecifier>{{5, 1}}));
    EXPECT_EQ(SendCommand(kEventCommandProcess, kOtherCommand), eventNotHandledErr);
    EXPECT_EQ(SendCommand(kEventCommandProcess, kHICommandCopy), eventNotHandledErr);
    // A command event without its command record is not handled either.
    EXPECT_EQ(SendPlainEvent(kEventClassCommand, kEventCommandProcess), eventNotHandledErr);
    EXPECT_EQ(window.handled.size(), 1u);
}

// These events are observed, not consumed, so each returns the not-handled status even after its
// virtual has run. Both class and ID must match: 'oapp' counts under 'aevt' but not under 'misc',
// which leaves one open and one dock click after five Apple events.
TEST_F(ApplicationTest, ActivationAndOpenRequestsReachTheVirtualsAndPassOn)
{
    EXPECT_EQ(SendPlainEvent(kEventClassApplication, kEventAppActivated), eventNotHandledErr);
    EXPECT_EQ(SendPlainEvent(kEventClassApplication, kEventAppDeactivated), eventNotHandledErr);
    EXPECT_EQ(app.activations, (std::vector<bool>{true, false}));

    const OSType core = MakeOSType("aevt");
    EXPECT_EQ(SendAppleEvent(core, MakeOSType("oapp")), eventNotHandledErr);
    EXPECT_EQ(SendAppleEvent(core, MakeOSType("rapp")), eventNotHandledErr);
    EXPECT_EQ(SendAppleEvent(core, MakeOSType("odoc")), eventNotHandledErr);
    EXPECT_EQ(SendAppleEvent(MakeOSType("misc"), MakeOSType("oapp")), eventNotHandledErr);
    // An Apple event without its parameters is not handled.
    EXPECT_EQ(SendPlainEvent(MakeOSType("eppc"), 1), eventNotHandledErr);
    EXPECT_EQ(app.opens, 1);
    EXPECT_EQ(app.docks, 1);
}

// The override records the activation before its hook throws, so the count of 1 proves that the
// virtual was really called and the exception stopped on the way back, not that the call was
// skipped.
TEST_F(ApplicationTest, AnExceptionFromAVirtualOperationNeverReachesThePlatform)
{
    app.onActivation = [](bool) { throw std::runtime_error("activation failure"); };
    EXPECT_EQ(SendPlainEvent(kEventClassApplication, kEventAppActivated), eventNotHandledErr);
    EXPECT_EQ(app.activations.size(), 1u);
}

// Rebuilding three times would show the menu three times if an earlier round were not taken out
// first. Menu 128 belongs to the test, not to the application, and marks the place before which
// the application's menus must go.
TEST_F(ApplicationTest, RebuildingTheMenuBarPlacesEachMenuOnceBeforeMenu128)
{
    OSMenuHandle edit = OSMenuHandle::CreateNewStandaloneMenu(128);
    edit.InsertMenuBeforeMenuID(0);
    app.fileMenu = OSMenuHandle::CreateNewStandaloneMenu(20);
    app.menuCount = 1;
    for (int round = 0; round < 3; ++round) {
        app.RebuildMenuBar();
    }
    // Gives the loop 50 ms before the visible bar is read, so that changes waiting for the loop
    // can take effect. The menu list itself is checked further down without such a wait.
    RunCurrentEventLoop(0.05);
    EXPECT_EQ(plat::VisibleBar(), (std::vector<MenuID>{20, 128}));

    // The application still holds menu 20 in its field, so the failed lookup below means the
    // rebuild took it out of the list, not that the menu had been destroyed.
    app.menuCount = 0;
    app.RebuildMenuBar();
    EXPECT_EQ(GetMenuHandle(20), nullptr);
    RunCurrentEventLoop(0.05);
    EXPECT_EQ(plat::VisibleBar(), (std::vector<MenuID>{128}));
    // Rebuilding left this menu in place, so the test that inserted it must also take it out; the
    // menu list is shared with the tests that follow.
    edit.RemoveFromMenuList();
}

// Uses an application of its own because the destructor has to run inside the test. The menu is
// looked up once before the block ends, as the final check would otherwise pass even if the menu
// had never been inserted.
TEST_F(ApplicationTest, DestroyingTheApplicationTakesItsMenusOutOfTheBar)
{
    {
        TestApp local;
        local.fileMenu = OSMenuHandle::CreateNewStandaloneMenu(21);
        local.menuCount = 1;
        local.RebuildMenuBar();
        EXPECT_NE(GetMenuHandle(21), nullptr);
    }
    EXPECT_EQ(GetMenuHandle(21), nullptr);
}

// Runs work from the main loop after a delay, as a one-shot timer.
class Later {
public:
    Later(double seconds, std::function<void()> work) : fWork(std::move(work))
    {
        // An interval of 0 makes the timer fire once. It is handed this object's address, so the
        // object must stay where it is until the timer is removed.
        EXPECT_EQ(InstallEventLoopTimer(GetMainEventLoop(), seconds, 0, &Later::Fire, this, &fTimer), noErr);
    }
    // Also cancels work that has not run yet. A test can therefore let the work refer to its
    // locals, provided they are declared before the timer object and so outlive it.
    ~Later() { RemoveEventLoopTimer(fTimer); }
    // A copy would share the timer: it would still call into the first object, and both
    // destructors would remove it.
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

private:
    static void Fire(EventLoopTimerRef, void* userData) { static_cast<Later*>(userData)->fWork(); }

    std::function<void()> fWork;
    EventLoopTimerRef fTimer = nullptr;
};

// The test sends no event itself: the open request arrives as part of the run, and only after
// launching has finished. Quitting from inside that request is enough to make Run return.
TEST_F(ApplicationTest, RunFinishesLaunchingDeliversTheOpenRequestAndEndsOnQuit)
{
    std::vector<const char*> order;
    app.onFinishedLaunching = [&] { order.push_back("launched"); };
    app.onOpen = [&] {
        order.push_back("opened");
        app.Quit();
    };
    app.Run();
    EXPECT_EQ(order, (std::vector<const char*>{"launched", "opened"}));
}

TEST_F(ApplicationTest, AQuitCommandNoHandlerTakesEndsTheRunThroughTheDefaultAction)
{
    // Sees the quit event pass on its way to the default action.
    struct QuitWatch {
        // Returns the not-handled status on purpose. Claiming the event here would keep it from
        // the default action that the test is about.
        static OSStatus Seen(EventRef, void* userData)
        {
            ++*static_cast<int*>(userData);
            return eventNotHandledErr;
        }
    };
    int quitEvents = 0;
    const EventTypeSpec quitEvent{kEventClassApplication, kEventAppQuit};
    EventHandlerRef watch = nullptr;
    ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), &QuitWatch::Seen, 1, &quitEvent, &quitEvents, &watch),
              noErr);
    app.onOpen = [] {
        HICommand quit;
        quit.commandID = kHICommandQuit;
        // Posted instead of processed on the spot, so the command comes from the loop and not from
        // inside the open request. The record is captured by value because the local is gone by
        // then.
        PostToMainEventLoop([quit] { ProcessHICommand(quit); });
    };
    // Without the default action the run would go on: this ends it instead.
    bool endedByGuard = false;
    // Quits after 10 seconds so that a failure shows as a failed check and not as a hang. The flag
    // tells this way out from the expected one, since both make Run return.
    const Later guard(10.0, [&] {
        endedByGuard = true;
        app.Quit();
    });
    app.Run();
    // The watcher writes into a local counter, so it must be gone before the test returns.
    RemoveEventHandler(watch);
    EXPECT_FALSE(endedByGuard) << "the quit command did not end the run";
    EXPECT_EQ(quitEvents, 1) << "the command became one quit event";
}

// Three runs are nested by timers. The outer one lasts 250 ms; at about 30 ms the middle one
// starts for 100 ms, and at about 60 ms the innermost starts for 30 ms, inside the middle one.
// Each callback notes the current depth, which shows the run that dispatched it: 1 for the outer,
// 3 for the innermost.
TEST_F(ApplicationTest, NestedRunsDispatchTimersCommandsAndEventsAndEachReturnsAfterItsOwnTime)
{
    int ticks = 0;
    struct Ticker {
        static void Fire(EventLoopTimerRef, void* userData) { ++*static_cast<int*>(userData); }
    };
    EventLoopTimerRef ticker = nullptr;
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, &Ticker::Fire, &ticks, &ticker), noErr);

    int depth = 0;
    // Indexed by level, which is one less than the depth: level 0 is the outermost run at depth 1.
    std::vector<double> seconds(3, 0.0);
    std::vector<int> commandDepths;
    std::vector<int> activationDepths;
    std::vector<int> windowEventDepths;
    window.onHandle = [&] { commandDepths.push_back(depth); };
    app.onActivation = [&](bool) { activationDepths.push_back(depth); };

    const MacRect bounds{0, 0, 100, 200};
    WindowRef deviceWindow = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &deviceWindow), noErr);
    struct WindowEvents {
        static OSStatus Record(EventRef, void* userData)
        {
            auto* self = static_cast<WindowEvents*>(userData);
            self->depths.push_back(*self->depth);
            return eventNotHandledErr;
        }
        const int* depth;
        std::vector<int>& depths;
    } windowEvents{&depth, windowEventDepths};
    const EventTypeSpec shown{kEventClassWindow, kEventWindowShown};
    // No handler reference is kept, because disposing of the window also removes the handlers on
    // its target. The record they write to must live until then.
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(deviceWindow), &WindowEvents::Record, 1, &shown,
                                  &windowEvents, nullptr),
              noErr);

    // The depth is raised before the loop starts and lowered after it returns, so whatever the
    // loop dispatches in between sees the depth of its own run.
    const auto timedRun = [&](int level, uint32_t ms) {
        ++depth;
        const Clock::time_point start = Clock::now();
        app.RunApplicationLoop(ms);
        seconds[static_cast<size_t>(level)] = SecondsSince(start);
        --depth;
    };
    // 250 ms, inside it 100 ms, inside that 30 ms, each started from a timer.
    Later innermost(0.06, [&] {
        HICommand command;
        command.commandID = kWindowCommand;
        // These three are only queued here. Nothing runs until the innermost loop turns, so the
        // command, the activation and the window event should each be noted at depth 3.
        PostToMainEventLoop([command] { ProcessHICommand(command); });
        PostToMainEventLoop([] { SendPlainEvent(kEventClassApplication, kEventAppActivated); });
        PostToMainEventLoop([deviceWindow] { ShowWindow(deviceWindow); });
        timedRun(2, 30);
    });
    Later middle(0.03, [&] { timedRun(1, 100); });
    timedRun(0, 250);
    RemoveEventLoopTimer(ticker);
    DisposeWindow(deviceWindow);

    EXPECT_GE(seconds[0], 0.25);
    EXPECT_GE(seconds[1], 0.10);
    EXPECT_GE(seconds[2], 0.03);
    // Only a generous upper bound, and only for the outermost run, which contains the other two: a
    // busy machine may stretch the times, but must not fail the test.
    EXPECT_LT(seconds[0], kPatienceSeconds);
    // A 20 ms ticker could fire about twelve times in 250 ms. Three is asked for, to leave room
    // for late timers.
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(commandDepths, (std::vector<int>{3}));
    EXPECT_EQ(windowEventDepths, (std::vector<int>{3}));
    // Showing the window may activate the application as well; every
    // activation came inside the innermost run all the same.
    ASSERT_FALSE(activationDepths.empty());
    EXPECT_EQ(activationDepths, std::vector<int>(activationDepths.size(), 3));
}

// One step sets off the next: launching arms a 10 ms timer, which arms the quit for 50 ms later
// and then enters a nested run of 5 seconds. The quit must end that run early and then the outer
// one too, or Run would not return.
TEST_F(ApplicationTest, AQuitFromInsideANestedRunEndsItAndThenTheRun)
{
    bool nestedReturned = false;
    double nestedSeconds = 0;
    // Held outside the hooks that create them: a timer object local to a hook would remove its
    // timer as soon as the hook returned.
    std::unique_ptr<Later> quitter;
    std::unique_ptr<Later> pause;
    app.onFinishedLaunching = [&] {
        pause = std::make_unique<Later>(0.01, [&] {
            quitter = std::make_unique<Later>(0.05, [&] { app.Quit(); });
            const Clock::time_point start = Clock::now();
            app.RunApplicationLoop(5000);
            nestedSeconds = SecondsSince(start);
            nestedReturned = true;
        });
    };
    app.Run();
    EXPECT_TRUE(nestedReturned);
    // Well below the 5 seconds asked for, so it is the quit and not the time limit that ended the
    // nested run, with room for a slow machine.
    EXPECT_LT(nestedSeconds, 4.0);
}

} // namespace
