/*
 * Checks how the visible menu bar follows the menu model and which window carries it: the
 * application window while no document window is visible, otherwise the document window. Changes
 * to menus and windows only post an update, so the tests change something, run the loop briefly
 * and then look at the bar. Closing the application window and typing a command key both have to
 * end in a quit command, which a counting handler catches.
 */
#include "CarbonCommands.h"
#include "CarbonMenus.h"
#include "MacWindows.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using MainLoopTesting::RunUntil;

// A short fixed run instead of a wait for a condition, because some tests check that nothing has
// changed.
void RunPosted()
{
    RunCurrentEventLoop(0.02);
}

// The window starts hidden and the caller disposes of it. The check is not fatal because gtest's
// fatal ones need a function that returns void.
WindowRef NewDocumentWindow()
{
    const MacRect bounds{0, 0, 200, 300};
    WindowRef window = nullptr;
    EXPECT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window));
    return window;
}

// Counts the quit commands that reach the application target, and takes them
// so that the test's loop goes on.
class QuitCounter {
public:
    QuitCounter()
    {
        const EventTypeSpec process{kEventClassCommand, kEventCommandProcess};
        // The object's own address is the user data, so it must not move or be copied while the
        // handler is installed; hence the deleted copies.
        InstallEventHandler(GetApplicationEventTarget(), OnProcess, 1, &process, this, &fHandler);
    }
    ~QuitCounter() { RemoveEventHandler(fHandler); }
    QuitCounter(const QuitCounter&) = delete;
    QuitCounter& operator=(const QuitCounter&) = delete;

    int quits = 0;

private:
    static OSStatus OnProcess(EventRef event, void* data)
    {
        HICommand command;
        GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
        if (command.commandID != kHICommandQuit) {
            // Leaves other commands to the handlers further on.
            return eventNotHandledErr;
        }
        ++static_cast<QuitCounter*>(data)->quits;
        return noErr;
    }

    EventHandlerRef fHandler = nullptr;
};

class MenuBarHostTest : public MainLoopFixture {
protected:
    void SetUp() override { plat::ResetMenusForTesting(); }
    void TearDown() override
    {
        plat::ResetMenusForTesting();
        MainLoopFixture::TearDown();
    }

    // Gives a bar of two menus, with IDs 1 and 128, and runs the loop so that it is already shown
    // on return. A fatal check here leaves only this function, not the test that called it.
    static void LoadStandardBar()
    {
        IBNibRef nib = nullptr;
        ASSERT_EQ(noErr, CreateNibReference(CFSTR("NoSuchInterface"), &nib));
        ASSERT_EQ(noErr, SetMenuBarFromNib(nib, CFSTR("MenuBar")));
        DisposeNibReference(nib);
        RunPosted();
    }
};

TEST_F(MenuBarHostTest, TheApplicationWindowShowsTheBarWhileNoDocumentWindowIsVisible)
{
    MenuRef loose = nullptr;
    CreateNewMenu(3, 0, &loose);
    InsertMenu(loose, 0);
    // The menu list keeps its own hold on the menu, so the creator's reference can go right away.
    ReleaseMenu(loose);
    RunPosted();
    EXPECT_FALSE(plat::ApplicationWindowVisible()) << "no application bar yet: menus alone open no window";
    EXPECT_EQ(nullptr, FrontWindow());

    LoadStandardBar();
    ASSERT_TRUE(plat::ApplicationWindowVisible());
    // The loose menu is no longer there: setting the bar from the nib replaces what was inserted
    // before.
    EXPECT_EQ((std::vector<std::string>{"Tempolaris", "Edit"}), plat::ShownMenuBarTitles());

    WindowRef document = NewDocumentWindow();
    RunPosted();
    EXPECT_TRUE(plat::ApplicationWindowVisible()) << "a hidden document window does not count";
    ShowWindow(document);
    RunPosted();
    EXPECT_FALSE(plat::ApplicationWindowVisible());
    EXPECT_EQ(document, FrontWindow());
    EXPECT_EQ((std::vector<std::string>{"Tempolaris", "Edit"}), plat::ShownMenuBarTitles())
        << "the document window shows the same bar";

    HideWindow(document);
    RunPosted();
    EXPECT_TRUE(plat::ApplicationWindowVisible()) << "back when the last document window went";
    // Shown again so that the disposal below removes a visible window; disposing of a hidden one
    // would change nothing.
    ShowWindow(document);
    RunPosted();
    DisposeWindow(document);
    RunPosted();
    EXPECT_TRUE(plat::ApplicationWindowVisible()) << "and when it was disposed of";
}

TEST_F(MenuBarHostTest, ClosingTheApplicationWindowIsTheQuitCommand)
{
    LoadStandardBar();
    // No document window exists yet, so the front window is the application window.
    WindowRef appWindow = FrontWindow();
    ASSERT_NE(nullptr, appWindow);
    QuitCounter counter;
    plat::DeliverCloseRequest(appWindow);
    // No loop runs in between: the close request sends the command before it returns.
    EXPECT_EQ(1, counter.quits);
    EXPECT_TRUE(IsWindowVisible(appWindow)) << "the application decides; the window stays until it quits";
}

TEST_F(MenuBarHostTest, TheBarFollowsTheModelFromTheMainLoop)
{
    LoadStandardBar();
    WindowRef document = NewDocumentWindow();
    ShowWindow(document);
    RunPosted();

    MenuRef file = nullptr;
    CreateNewMenu(2, 0, &file);
    SetMenuTitleWithCFString(file, CFSTR("File_A"));
    // The second argument is the ID of the menu to insert before, so 2 lands between 1 and 128.
    InsertMenu(file, 128);
    EXPECT_EQ((std::vector<MenuID>{1, 128}), plat::VisibleBar()) << "not from inside the change";
    RunPosted();
    EXPECT_EQ((std::vector<MenuID>{1, 2, 128}), plat::VisibleBar());
    EXPECT_EQ((std::vector<std::string>{"Tempolaris", "File_A", "Edit"}), plat::ShownMenuBarTitles());

    // A rebuild, as the application does it on every activation: one copy stays.
    for (int round = 0; round < 3; ++round) {
        // Takes the menu out of the bar only; the reference held by the test keeps it alive to be
        // inserted again.
        DeleteMenu(2);
        InsertMenu(file, 128);
    }
    RunPosted();
    EXPECT_EQ((std::vector<MenuID>{1, 2, 128}), plat::VisibleBar());
    ReleaseMenu(file);
    DisposeWindow(document);
}

TEST_F(MenuBarHostTest, CommandKeysTypedIntoAWindowReachTheMenus)
{
    LoadStandardBar();
    WindowRef document = NewDocumentWindow();
    ShowWindow(document);
    RunPosted();
    QuitCounter counter;
    plat::KeyInput key;
    key.text = u"\x11";
    // Control with a letter gives the letter's low five bits: Q is 0x51, which leaves 0x11. The
    // menu layer has to turn this back into Q to find the quit item.
    key.charCode = 0x11;
    key.modifiers = cmdKey;
    EXPECT_TRUE(plat::DeliverKey(document, key)) << "Ctrl+Q as its control character";
    EXPECT_EQ(1, counter.quits);
    key.modifiers = 0;
    key.text = u"q";
    key.charCode = 'q';
    plat::DeliverKey(document, key);
    // The count is still the one from before, so the plain letter sent no second command.
    EXPECT_EQ(1, counter.quits) << "without Ctrl it is text";
    DisposeWindow(document);
}

} // namespace
