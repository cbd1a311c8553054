// With the GTK backend chosen and no display to open, dialogs and pop-ups fail
// cleanly instead of reaching an uninitialised toolkit.

#include "CarbonDialogs.h"
#include "CarbonMenus.h"
#include "MacWindows.h"
#include "UserInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Set before the test main picks its headless default, which never overrides.
const bool kWithoutDisplay =
    setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && unsetenv("DISPLAY") == 0 && unsetenv("WAYLAND_DISPLAY") == 0;

TEST(NoDisplayTest, AlertsFileDialogsAndPopUpsFailWithoutADisplay)
{
    ASSERT_TRUE(kWithoutDisplay);
    ASSERT_FALSE(plat::InitUserInterface());

    DialogRef alert = nullptr;
    ASSERT_EQ(noErr, CreateStandardAlert(kAlertNoteAlert, CFSTR("Headline"), nullptr, nullptr, &alert));
    DialogItemIndex hit = 0;
    EXPECT_EQ(userInterfaceUnavailableErr, RunStandardAlert(alert, nullptr, &hit));
    EXPECT_EQ(paramErr, RunStandardAlert(alert, nullptr, &hit)) << "disposed of on failure too";

    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    NavDialogRef dialog = nullptr;
    ASSERT_EQ(noErr, NavCreateGetFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog));
    EXPECT_EQ(userInterfaceUnavailableErr, NavDialogRun(dialog));
    EXPECT_EQ(kNavUserActionNone, NavDialogGetUserAction(dialog));
    NavDialogDispose(dialog);

    MenuRef menu = nullptr;
    CreateNewMenu(4300, 0, &menu);
    AppendMenuItemTextWithCFString(menu, CFSTR("one"), 0, 6000, nullptr);
    EXPECT_EQ(0, PopUpMenuSelect(menu, 10, 10, 1));
    ReleaseMenu(menu);
}

} // namespace
