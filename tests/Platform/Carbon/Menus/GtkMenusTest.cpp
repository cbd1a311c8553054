// The menus on the GTK backend, under a real (virtual) display.

#include "CarbonCommands.h"
#include "CarbonMenus.h"
#include "GtkFixture.h"
#include "MacWindows.h"
#include "MenuTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using GtkTesting::WhenUp;
using MainLoopTesting::RunUntil;

// Menus outlive a single test unless they are reset, so this happens on both sides: before,
// against leftovers of earlier tests, and after, while the display fixture is still up.
class GtkMenusTest : public GtkFixture {
protected:
    void SetUp() override
    {
        GtkFixture::SetUp();
        plat::ResetMenusForTesting();
    }

    void TearDown() override
    {
        plat::ResetMenusForTesting();
        GtkFixture::TearDown();
    }
};

// Collects the command IDs in the order they are sent. Its address is the handler's user data, so
// it must stay in place until the handler is removed.
struct ProcessLog {
    std::vector<MenuCommand> commands;
    static OSStatus OnProcess(EventRef event, void* data)
    {
        HICommand command;
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
        static_cast<ProcessLog*>(data)->commands.push_back(command.commandID);
        // Tells the event system that the command is taken, so it goes no further.
        return noErr;
    }
};

TEST_F(GtkMenusTest, TheWindowsBarShowsLiteralTitlesAndDispatchesAfterTheMenuCloses)
{
    const MacRect bounds{100, 100, 300, 400};
    WindowRef window = nullptr;
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window));
    ShowWindow(window);

    MenuRef file = nullptr;
    CreateNewMenu(2, 0, &file);
    // An underscore could be read as a mnemonic mark, the tags as markup and the %s as a format;
    // the title has to come out unchanged through all three.
    SetMenuTitleWithCFString(file, CFSTR("A_B <b>%s</b>"));
    AppendMenuItemTextWithCFString(file, CFSTR("Studio_1"), 0, 0x80000001, nullptr);
    InsertMenu(file, 0);
    // The shown bar is rebuilt from the main loop, not inside InsertMenu, so the title has to be
    // waited for.
    ASSERT_TRUE(RunUntil([] { return plat::ShownMenuBarTitles().size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"A_B <b>%s</b>"}, plat::ShownMenuBarTitles());

    ProcessLog log;
    const EventTypeSpec process{kEventClassCommand, kEventCommandProcess};
    EventHandlerRef handler = nullptr;
    InstallEventHandler(GetApplicationEventTarget(), ProcessLog::OnProcess, 1, &process, &log, &handler);
    ASSERT_TRUE(plat::ChooseMenuBarItem(2, 1)) << "the real item widget is activated";
    EXPECT_TRUE(log.commands.empty()) << "not from inside the activation";
    // Activating the item only queues the command; it is sent when the loop runs again, with the
    // menu already closed.
    ASSERT_TRUE(RunUntil([&log] { return !log.commands.empty(); }));
    EXPECT_EQ(std::vector<MenuCommand>{0x80000001}, log.commands);

    // Removed before the next handler is stored in the same variable, which would otherwise lose
    // the reference.
    RemoveEventHandler(handler);

    // Opening the menu asks for the status of its item, and the answer shows.
    struct StatusLog {
        int asked = 0;
        static OSStatus OnStatus(EventRef event, void* data)
        {
            HICommand command;
            GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                              &command);
            ++static_cast<StatusLog*>(data)->asked;
            // The command carries the menu and the item index it asks about, so the handler can
            // change the item while the menu is being opened.
            DisableMenuItem(command.menu.menuRef, command.menu.menuItemIndex);
            return noErr;
        }
    } status;
    const EventTypeSpec update{kEventClassCommand, kEventCommandUpdateStatus};
    InstallEventHandler(GetApplicationEventTarget(), StatusLog::OnStatus, 1, &update, &status, &handler);
    ASSERT_TRUE(plat::OpenMenuBarMenu(2));
    // The menu has one item with a command, so one opening asks exactly once.
    EXPECT_EQ(1, status.asked) << "from the real menu's show";
    EXPECT_FALSE(IsMenuItemEnabled(file, 1));
    EXPECT_FALSE(plat::ChooseMenuBarItem(2, 1)) << "disabled by the status round";
    RemoveEventHandler(handler);
    ReleaseMenu(file);
    DisposeWindow(window);
}

TEST_F(GtkMenusTest, APopUpDispatchesTheChosenItemBeforeItReturnsAndEscapeChoosesNothing)
{
    MenuRef popup = nullptr;
    CreateNewMenu(4200, 0, &popup);
    AppendMenuItemTextWithCFString(popup, CFSTR("one_1"), 0, 6000, nullptr);
    AppendMenuItemTextWithCFString(popup, CFSTR("two"), 0, 6001, nullptr);
    // Item 2 is also the one passed to PopUpMenuSelect below, which puts it at the given point.
    CheckMenuItem(popup, 2, true);
    ProcessLog log;
    const EventTypeSpec process{kEventClassCommand, kEventCommandProcess};
    EventHandlerRef handler = nullptr;
    InstallEventHandler(GetApplicationEventTarget(), ProcessLog::OnProcess, 1, &process, &log, &handler);

    const struct {
        MenuItemIndex action;
        // The menu ID is in the upper 16 bits and the item in the lower: 4200 and 1 give
        // 0x10680001. Action 0 stands for Escape and yields 0.
        int32_t expected;
        std::vector<MenuCommand> dispatched;
    } cases[] = {{1, (4200 << 16) | 1, {6000}}, {0, 0, {}}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.action);
        log.commands.clear();
        const MenuItemIndex item = test.action;
        // Has to be set up before the call below, because PopUpMenuSelect does not return until
        // the menu has been answered.
        const WhenUp user([item] { return plat::ActivateInShownPopup(item); });
        EXPECT_EQ(test.expected, PopUpMenuSelect(popup, 200, 300, 2));
        // The loop is not run in between, so a command seen here was sent within the call.
        EXPECT_EQ(test.dispatched, log.commands) << "before the call returned";
        EXPECT_TRUE(user.done) << "the pop-up was up";
    }
    RemoveEventHandler(handler);
    ReleaseMenu(popup);
}

} // namespace
