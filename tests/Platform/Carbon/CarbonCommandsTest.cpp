/*
 * Checks how command events travel through the application's event target, what sending one
 * answers, and what an untaken command does to the running main loop. The table-driven test
 * installs a handler that counts its calls and takes one chosen command, posts the event into the
 * loop, and compares the end of the run with the answer of the send. The other test passes a
 * filled-in command through ProcessHICommand and reads it back out of the event. The handlers
 * write to locals of the test, so each test removes its handler before returning.
 */
#include "CarbonCommands.h"
#include "EventLoop.h"
#include "MainLoopFixture.h"

#include <gtest/gtest.h>

namespace {

class CarbonCommandsTest : public MainLoopFixture {};

struct Taker {
    // With 0 the handler passes on all the commands below, as none of them has the id 0.
    MenuCommand takes = 0;
    int seen = 0;
};

OSStatus TakeCommand(EventRef event, void* data)
{
    auto& taker = *static_cast<Taker*>(data);
    HICommand command;
    EXPECT_EQ(noErr, GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command),
                                       nullptr, &command));
    ++taker.seen;
    return command.commandID == taker.takes ? noErr : eventNotHandledErr;
}

// Runs the loop with the command posted into it; answers how the run ended
// and what sending the command answered.
std::pair<OSStatus, OSStatus> RunWithCommand(UInt32 kind, MenuCommand id)
{
    // Neither noErr nor eventNotHandledErr, so a posted function that never ran fails the
    // comparison in the test.
    OSStatus sent = 1;
    // The function writes to a local by reference, so it has to run inside the loop run below,
    // before this frame ends.
    PostToMainEventLoop([kind, id, &sent] {
        HICommand command;
        command.commandID = id;
        const EventHolder event(CreateCommandEvent(kind, command));
        sent = SendEventToEventTarget(event.get(), GetApplicationEventTarget());
    });
    // A run that nothing ends comes back after 0.2 seconds with eventLoopTimedOutErr.
    const OSStatus ended = RunCurrentEventLoop(0.2);
    return {ended, sent};
}

TEST_F(CarbonCommandsTest, AQuitCommandThatNoHandlerTakesEndsTheRunAndOthersStayUnhandled)
{
    Taker taker;
    static constexpr EventTypeSpec kTypes[] = {{kEventClassCommand, kEventCommandProcess},
                                               {kEventClassCommand, kEventCommandUpdateStatus}};
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(noErr, InstallEventHandler(GetApplicationEventTarget(), TakeCommand, 2, kTypes, &taker, &handler));
    struct Case {
        const char* name;
        UInt32 kind;
        MenuCommand command;
        MenuCommand taken;
        OSStatus runEnd;
        OSStatus answer;
    };
    // In the first case takes is 0, so TakeCommand declines the quit; the send still answers noErr
    // and the run ends with eventLoopQuitErr. In the second the handler takes it and the loop runs
    // into its timeout.
    const Case cases[] = {
        {"quit nobody takes", kEventCommandProcess, kHICommandQuit, 0, eventLoopQuitErr, noErr},
        {"quit a handler takes", kEventCommandProcess, kHICommandQuit, kHICommandQuit, eventLoopTimedOutErr, noErr},
        {"status of quit", kEventCommandUpdateStatus, kHICommandQuit, 0, eventLoopTimedOutErr, eventNotHandledErr},
        {"another command", kEventCommandProcess, kHICommandCopy, 0, eventLoopTimedOutErr, eventNotHandledErr},
    };
    for (const Case& c : cases) {
        taker.takes = c.taken;
        taker.seen = 0;
        const auto [ended, sent] = RunWithCommand(c.kind, c.command);
        EXPECT_EQ(c.runEnd, ended) << c.name;
        EXPECT_EQ(c.answer, sent) << c.name;
        EXPECT_EQ(1, taker.seen) << c.name;
    }
    RemoveEventHandler(handler);
}

TEST_F(CarbonCommandsTest, ProcessHICommandCarriesTheWholeCommand)
{
    HICommand received;
    // A lambda without captures converts to the plain handler pointer; the received command is
    // reached through the user data.
    const auto keep = [](EventRef event, void* data) -> OSStatus {
        return GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(HICommand), nullptr,
                                 data);
    };
    static constexpr EventTypeSpec kProcess{kEventClassCommand, kEventCommandProcess};
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(noErr, InstallEventHandler(GetApplicationEventTarget(), keep, 1, &kProcess, &received, &handler));
    HICommand command;
    command.attributes = kHICommandFromMenu;
    command.commandID = kHICommandSaveAs;
    command.menu.menuItemIndex = 3;
    EXPECT_EQ(noErr, ProcessHICommand(command));
    EXPECT_EQ(kHICommandFromMenu, received.attributes);
    // Spelled out instead of using the constant, which pins the value of kHICommandSaveAs as well.
    EXPECT_EQ(MakeOSType("svas"), received.commandID);
    EXPECT_EQ(3, received.menu.menuItemIndex);
    RemoveEventHandler(handler);
}

} // namespace
