/*
 * Checks the order in which menu commands reach the application: first a status round that may
 * disable items, then a process event for an item that is still enabled. Command keys and pop-ups
 * send both before their call returns, whereas a choice from the bar only posts its process event
 * to the main loop. A recorder on the application target notes each command event, and the tests
 * compare its list with the expected sequence. Two tests release the menu while its command is
 * still under way.
 */
#include "CarbonCommands.h"
#include "CarbonMenus.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using MainLoopTesting::RunUntil;

// One recorded event. The defaulted comparison lets whole sequences be compared, so order, item
// numbers and extra events all count.
struct CommandSeen {
    UInt32 kind;
    MenuCommand command;
    MenuItemIndex item;
    bool operator==(const CommandSeen&) const = default;
};

constexpr UInt32 kProcess = kEventCommandProcess;
constexpr UInt32 kStatus = kEventCommandUpdateStatus;

// Stands for the application's command handling: it records every command
// event, answers update-status by enabling or disabling the item per its list
// of disabled commands, and takes every process-command.
class CommandRecorder {
public:
    CommandRecorder()
    {
        const EventTypeSpec kinds[] = {{kEventClassCommand, kProcess}, {kEventClassCommand, kStatus}};
        // One handler serves both kinds, so the list keeps their true order. The recorder's
        // address is the user data, which is why it cannot be copied.
        InstallEventHandler(GetApplicationEventTarget(), OnCommand, 2, kinds, this, &fHandler);
    }
    ~CommandRecorder() { RemoveEventHandler(fHandler); }
    CommandRecorder(const CommandRecorder&) = delete;
    CommandRecorder& operator=(const CommandRecorder&) = delete;

    std::vector<CommandSeen> seen;
    // Filled by a test before it triggers the menu; read at each status event.
    std::set<MenuCommand> disabled;

private:
    static OSStatus OnCommand(EventRef event, void* data)
    {
        auto* self = static_cast<CommandRecorder*>(data);
        HICommand command;
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
        self->seen.push_back({GetEventKind(event), command.commandID, command.menu.menuItemIndex});
        // The menu reference and item index are used only when the command says that it comes from
        // a menu.
        if (GetEventKind(event) == kStatus && (command.attributes & kHICommandFromMenu) != 0) {
            if (self->disabled.count(command.commandID) != 0) {
                // Changes the item during the status event itself, so the sender sees the new
                // state when it decides whether to go on to the process event.
                DisableMenuItem(command.menu.menuRef, command.menu.menuItemIndex);
            } else {
                // Enabling explicitly undoes a disabling left over from an earlier round.
                EnableMenuItem(command.menu.menuRef, command.menu.menuItemIndex);
            }
        }
        return noErr;
    }

    EventHandlerRef fHandler = nullptr;
};

constexpr MenuCommand kOpen = 0x80000101;
constexpr MenuCommand kSave = 0x80000102;
constexpr MenuCommand kClose = 0x80000103;

class MenuCommandsTest : public MainLoopFixture {
protected:
    void SetUp() override
    {
        plat::ResetMenusForTesting();
        CreateNewMenu(2, 0, &fFile);
        SetMenuTitleWithCFString(fFile, CFSTR("File"));
        // 1 Open (Ctrl+O), 2 separator, 3 About (no command), 4 Save (Ctrl+S), 5 Close (a key code only)
        AppendMenuItemTextWithCFString(fFile, CFSTR("Open"), 0, kOpen, nullptr);
        AppendMenuItemTextWithCFString(fFile, nullptr, kMenuItemAttrSeparator, 0, nullptr);
        AppendMenuItemTextWithCFString(fFile, CFSTR("About"), 0, 0, nullptr);
        AppendMenuItemTextWithCFString(fFile, CFSTR("Save"), 0, kSave, nullptr);
        AppendMenuItemTextWithCFString(fFile, CFSTR("Close"), 0, kClose, nullptr);
        SetMenuItemCommandKey(fFile, 1, false, 'O');
        // The key is given in lower case on purpose: a typed S still has to match it.
        SetMenuItemCommandKey(fFile, 4, false, 's');
        // True marks the W as a virtual key code, not a character, so typing the letter must not
        // find this item.
        SetMenuItemCommandKey(fFile, 5, true, 'W');
        // Before ID 0 means at the end of the bar.
        InsertMenu(fFile, 0);
    }

    void TearDown() override
    {
        ReleaseMenu(fFile);
        // The reset follows the release of the test's own reference, so the fixture's drain of the
        // loop meets no menus.
        plat::ResetMenusForTesting();
        MainLoopFixture::TearDown();
    }

    MenuRef fFile = nullptr;
};

struct KeyCase {
    const char* name;
    UniChar character;
    UInt32 modifiers;
    bool disableSave;
    bool taken;
    std::vector<CommandSeen> expected;
};

TEST_F(MenuCommandsTest, CommandKeysAskForStatusFirstAndDispatchOnlyEnabledItems)
{
    // Letters match in either case and an extra Shift does no harm. A matching but disabled item
    // still takes the key, with a status event and no process event, so it does not end up as
    // text.
    const KeyCase cases[] = {
        {"Ctrl+o", 'o', cmdKey, false, true, {{kStatus, kOpen, 1}, {kProcess, kOpen, 1}}},
        {"Ctrl+Shift+O", 'O', cmdKey | shiftKey, false, true, {{kStatus, kOpen, 1}, {kProcess, kOpen, 1}}},
        {"Ctrl+S for a lower-case key", 'S', cmdKey, false, true, {{kStatus, kSave, 4}, {kProcess, kSave, 4}}},
        {"Ctrl+S disabled by the status round", 'S', cmdKey, true, true, {{kStatus, kSave, 4}}},
        {"o without Ctrl is text", 'o', 0, false, false, {}},
        {"Ctrl+Q matches nothing here", 'q', cmdKey, false, false, {}},
        {"a key code is never matched as a character", 'W', cmdKey, false, false, {}},
    };
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new recorder for each case; its destructor removes the handler, so events are not
        // recorded twice.
        CommandRecorder recorder;
        if (test.disableSave) {
            recorder.disabled.insert(kSave);
        }
        EXPECT_EQ(test.taken, HandleMenuCommandKey(test.character, test.modifiers));
        EXPECT_EQ(test.expected, recorder.seen);
        // The disabled state lives in the menu, not in the recorder, and would carry over into the
        // next case.
        EnableMenuItem(fFile, 4);
    }
}

TEST_F(MenuCommandsTest, ABarChoiceIsDispatchedAfterTheMenuClosedAndOpeningAsksEachCommand)
{
    // Lets the bar posted by InsertMenu in SetUp appear.
    RunCurrentEventLoop(0.02);
    ASSERT_EQ((std::vector<MenuID>{2}), plat::VisibleBar());
    CommandRecorder recorder;
    ASSERT_TRUE(plat::ChooseMenuBarItem(2, 4));
    // Items 2 and 3, the separator and About, carry no command and are passed over.
    const std::vector<CommandSeen> statusRound = {{kStatus, kOpen, 1}, {kStatus, kSave, 4}, {kStatus, kClose, 5}};
    EXPECT_EQ(statusRound, recorder.seen) << "opening the menu asks for every item with a command, nothing more";
    // Three status events from the opening plus the one process event.
    ASSERT_TRUE(RunUntil([&recorder] { return recorder.seen.size() == 4; }));
    EXPECT_EQ((CommandSeen{kProcess, kSave, 4}), recorder.seen.back()) << "the choice comes from the main loop";

    recorder.seen.clear();
    recorder.disabled.insert(kOpen);
    EXPECT_FALSE(plat::ChooseMenuBarItem(2, 1)) << "disabled by the status round";
    EXPECT_FALSE(plat::ChooseMenuBarItem(2, 2)) << "a separator";
    EXPECT_FALSE(plat::ChooseMenuBarItem(2, 9));
    EXPECT_FALSE(plat::ChooseMenuBarItem(77, 1)) << "not in the bar";
    // Gives a wrongly posted process event time to arrive before the check that only status events
    // came.
    RunCurrentEventLoop(0.05);
    for (const CommandSeen& seen : recorder.seen) {
        EXPECT_EQ(kStatus, seen.kind);
    }
}

// The menu is taken out of the bar and released between the choice and its
// dispatch: the posted command keeps it alive until it has been sent.
TEST_F(MenuCommandsTest, ABarChoiceOutlivesItsMenuLeavingTheBar)
{
    CommandRecorder recorder;
    ASSERT_TRUE(plat::ChooseMenuBarItem(2, 1));
    // A bare copy that holds no reference of its own, kept to ask after the menu once the test has
    // let go of it.
    MenuRef file = fFile;
    DeleteMenu(2);
    ReleaseMenu(fFile);
    // Keeps TearDown from releasing the same menu a second time.
    fFile = nullptr;
    EXPECT_EQ(2, GetMenuID(file)) << "still held by the pending command";
    ASSERT_TRUE(RunUntil([&recorder] { return !recorder.seen.empty() && recorder.seen.back().kind == kProcess; }));
    EXPECT_EQ((CommandSeen{kProcess, kOpen, 1}), recorder.seen.back());
    // GetMenuID answers 0 for a menu that no longer exists, which makes the old reference usable
    // as a probe.
    EXPECT_EQ(0, GetMenuID(file)) << "released once sent";
}

TEST_F(MenuCommandsTest, APopUpDispatchesTheChoiceBeforeItReturns)
{
    MenuRef popup = nullptr;
    CreateNewMenu(4100, 0, &popup);
    // Puts the menu in the menu list without giving it a place in the bar.
    InsertMenu(popup, kInsertHierarchicalMenu);
    AppendMenuItemTextWithCFString(popup, CFSTR("one"), 0, 6000, nullptr);
    AppendMenuItemTextWithCFString(popup, CFSTR("two"), 0, 6001, nullptr);
    AppendMenuItemTextWithCFString(popup, CFSTR("no command"), 0, 0, nullptr);

    struct PopupCase {
        const char* name;
        bool cancel;
        MenuItemIndex choice;
        bool disableSecond;
        int32_t expectedResult;
        std::vector<CommandSeen> expected;
    };
    // The status round comes first in each case, even when nothing is chosen; item 3 has no
    // command and is not asked about.
    const std::vector<CommandSeen> status = {{kStatus, 6000, 1}, {kStatus, 6001, 2}};
    auto with = [&status](std::vector<CommandSeen> more) {
        std::vector<CommandSeen> all = status;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The result packs the menu ID above the item number: 4100 and 2 give 0x10040002. An item
    // without a command still returns its number but sends nothing, while a dismissed, disabled or
    // out-of-range choice returns 0.
    const PopupCase cases[] = {
        {"choose two", false, 2, false, (4100 << 16) | 2, with({{kProcess, 6001, 2}})},
        {"choose an item without command", false, 3, false, (4100 << 16) | 3, status},
        {"dismissed", true, 0, false, 0, status},
        {"nothing scripted is a dismissal", false, 0, false, 0, status},
        {"a disabled item is no choice", false, 2, true, 0, status},
        {"beyond the last item", false, 9, false, 0, status},
    };
    for (const PopupCase& test : cases) {
        SCOPED_TRACE(test.name);
        CommandRecorder recorder;
        if (test.disableSecond) {
            recorder.disabled.insert(6001);
        }
        // The choice is scripted beforehand because the call below blocks until the pop-up is
        // answered. With no cancel and choice 0, nothing is scripted.
        if (test.cancel) {
            plat::CancelNextPopup();
        } else if (test.choice != 0) {
            plat::ChooseInNextPopup(test.choice);
        }
        EXPECT_EQ(test.expectedResult, PopUpMenuSelect(popup, 100, 200, 1));
        EXPECT_EQ(test.expected, recorder.seen) << "everything happened before the call returned";
    }
    // Takes the menu out of the list first; the release then drops the test's own reference.
    DeleteMenu(4100);
    ReleaseMenu(popup);
}

// A handler that takes the menu away while its choice is being dispatched:
// the pop-up holds the menu until it has returned.
TEST_F(MenuCommandsTest, APopUpSurvivesItsMenuBeingReleasedByTheChosenCommand)
{
    MenuRef popup = nullptr;
    CreateNewMenu(4101, 0, &popup);
    AppendMenuItemTextWithCFString(popup, CFSTR("drop me"), 0, 6002, nullptr);
    struct Dropper {
        MenuRef menu;
        static OSStatus OnProcess(EventRef, void* data)
        {
            // This is the creator's reference, and the menu was never inserted anywhere, so from
            // here on only the running pop-up keeps it alive.
            ReleaseMenu(static_cast<Dropper*>(data)->menu);
            return noErr;
        }
    } dropper{popup};
    const EventTypeSpec process{kEventClassCommand, kProcess};
    EventHandlerRef handler = nullptr;
    InstallEventHandler(GetApplicationEventTarget(), Dropper::OnProcess, 1, &process, &dropper, &handler);
    plat::ChooseInNextPopup(1);
    // The handler has already released the menu by the time the result is returned, and the menu
    // ID in it must still be right.
    EXPECT_EQ((4101 << 16) | 1, PopUpMenuSelect(popup, 0, 0, 1));
    RemoveEventHandler(handler);
    EXPECT_EQ(0, GetMenuID(popup)) << "freed once the pop-up let go";
}

} // namespace
