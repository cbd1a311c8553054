// The console application end to end on the headless backend: the
// application object against the emulated rack units, driven through the
// File menu, the scripted dialogs and the unit's own memory.

#include "TempolarisAppFixture.h"

#include "ConsoleCommands.h"
#include "MIDIMediatorRZ.h"
#include "MidiInterfaceList.h"

#include "WindowScreenshots.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace AppTesting;

namespace {

class TempolarisAppTest : public AppFixture {};

class TempolarisAppWithoutDevicesTest : public AppFixture {
protected:
    hardware::HardwareDescription Hardware() override { return {}; }
};

} // namespace

TEST_F(TempolarisAppTest, FileMenuListsEveryDeviceThenTheCommands)
{
    Velmo::OSMenuHandle menu = fApp->GetFileMenu();
    ASSERT_EQ(10, menu.NumMenuItems());
    for (short n = 0; n < 3; ++n) {
        EXPECT_EQ(fApp->GetDeviceWindow(n)->GetName().utf8_str(), menu.GetMenuItemText(n + 1).utf8_str());
        EXPECT_EQ(5U << 16 | static_cast<uint32_t>(n), menu.GetMenuItemCommandID(n + 1));
    }
    const struct {
        short item;
        const char* text;
        uint32_t command;
    } commands[] = {
        {5, "Load Configuration...", 2U << 16 | 1}, {6, "Save Configuration...", 2U << 16 | 3},
        {7, "Refresh", 5U << 16 | 253},             {8, "Reset to factory settings", 5U << 16 | 254},
        {10, "Close", 2U << 16 | 2},
    };
    for (const auto& c : commands) {
        EXPECT_EQ(c.text, menu.GetMenuItemText(c.item).utf8_str());
        EXPECT_EQ(c.command, menu.GetMenuItemCommandID(c.item)) << c.text;
    }
    for (uint32_t type : {3U, 5U, 6U}) {
        ASSERT_NE(nullptr, WindowOfType(type)) << type;
        EXPECT_NE(nullptr, WindowOfType(type)->GetWindow()) << "every window opens itself";
    }
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(TempolarisAppTest, WindowCommandsAreEnabledOnlyWhileADeviceWindowIsActive)
{
    Velmo::OSMenuHandle menu = fApp->GetFileMenu();
    const auto enabledItems = [&] {
        EXPECT_TRUE(plat::OpenMenuBarMenu(menu.GetMenuID()));
        std::vector<std::string> enabled;
        for (short item = 1; item <= menu.NumMenuItems(); ++item) {
            if (menu.IsItemEnabled(item) && menu.GetMenuItemCommandID(item) != 0)
                enabled.push_back(item <= 3 ? "device" : menu.GetMenuItemText(item).utf8_str());
        }
        return enabled;
    };
    ASSERT_NE(nullptr, Activate(5));
    EXPECT_EQ((std::vector<std::string>{"device", "device", "device", "Load Configuration...", "Save Configuration...",
                                        "Refresh", "Reset to factory settings", "Close"}),
              enabledItems());

    for (uint32_t type : {3U, 5U, 6U}) {
        ASSERT_NE(nullptr, Activate(type));
        ASSERT_TRUE(Choose(FileItem("Close")));
    }
    EXPECT_EQ((std::vector<std::string>{"device", "device", "device"}), enabledItems());
}

TEST_F(TempolarisAppTest, WindowShowsItsTabsAndReopensWhereItWasClosed)
{
    DeviceDlg* window = Activate(5);
    ASSERT_NE(nullptr, window);
    ASSERT_EQ(5U, window->GetTabControl().GetTabCount());
    EXPECT_EQ("Routings", window->GetTabControl().GetTab(0)->GetTitle().utf8_str());
    EXPECT_TRUE(window->GetTabControl().GetTab(0)->IsSelected());

    window->GetWindow()->MoveTo(Velmo::Point{130, 170}, true);
    const Velmo::Rect placed = window->GetWindow()->GetRect();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Choose(FileItem("Close")));
        // The command is carried out from the loop once the menu has closed.
        ASSERT_TRUE(RunUntil([&] { return window->GetWindow() == nullptr; }));
        ASSERT_NE(nullptr, Activate(5));
        const Velmo::Rect reopened = window->GetWindow()->GetRect();
        EXPECT_EQ(placed.x, reopened.x) << "round " << round;
        EXPECT_EQ(placed.y, reopened.y) << "round " << round;
    }

    // A later run (here: a rescan, which rebuilds every window) opens it there too.
    window->GetWindow()->MoveTo(Velmo::Point{90, 110}, true);
    const Velmo::Rect moved = window->GetWindow()->GetRect();
    fApp->GetInterfaceList()->ResetAll();
    ASSERT_TRUE(RunUntil([&] { return fApp->GetNumDeviceWindows() == 3; }));
    DeviceDlg* rebuilt = WindowOfType(5);
    ASSERT_NE(nullptr, rebuilt);
    ASSERT_NE(nullptr, rebuilt->GetWindow());
    EXPECT_EQ(moved.x, rebuilt->GetWindow()->GetRect().x);
    EXPECT_EQ(moved.y, rebuilt->GetWindow()->GetRect().y);
}

TEST_F(TempolarisAppTest, SaveWritesAFileOfTheExactSizeForEachType)
{
    const std::string folder = TempFolder();
    const struct {
        uint32_t type;
        uintmax_t size;
    } cases[] = {{3, 9257}, {5, 10865}, {6, 7777}};
    for (const auto& c : cases) {
        const std::string path = folder + "/unit" + std::to_string(c.type) + ".tdx";
        ASSERT_TRUE(SaveTo(c.type, path)) << c.type;
        EXPECT_EQ(c.size, FileSize(path)) << c.type;
    }
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(TempolarisAppTest, AWindowDestroyedWhileItsSaveIsPendingLeavesTheOldFileAndTheDevice)
{
    const std::string folder = TempFolder();
    const std::string path = folder + "/kept.tdx";
    std::ofstream(path) << "the old file";
    const uintmax_t oldSize = FileSize(path);

    MidiInterfaceList* list = fApp->GetInterfaceList();
    MidiInterfaceProvider* device = nullptr;
    for (uint32_t index = 0; index < list->GetNumInterfaces(); ++index) {
        if (list->GetNthMidiInterface(index)->GetDeviceInfo()->type == 5)
            device = list->GetNthMidiInterface(index);
    }
    ASSERT_NE(nullptr, device);
    auto* mediator = dynamic_cast<MIDIMediatorRZ*>(device->GetMidiPort());
    ASSERT_NE(nullptr, mediator);

    // A second window on the same device, destroyed while its save waits for
    // the full read; the device lives on.
    auto doomed = std::make_unique<DeviceDlg>();
    doomed->InitData(device, fApp->GetMidiPortOpenParams());
    ASSERT_TRUE(doomed->IsSetUp());
    plat::AnswerNextFileDialog(path);
    doomed->HandleCommand({Velmo::kFileGroup, Velmo::kFileSave});
    ASSERT_TRUE(mediator->gettingAllData) << "the save is pending";
    doomed.reset();

    // The read runs to its end without writing through the deleted stream.
    ASSERT_TRUE(RunUntil([&] { return !mediator->gettingAllData; }));
    RunCurrentEventLoop(0.2);
    EXPECT_EQ(oldSize, FileSize(path)) << "the old file stays as it was";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"kept.tdx"}, files) << "the temporary file is gone";
    EXPECT_TRUE(plat::ShownAlerts().empty());

    // The device's own window still saves.
    ASSERT_TRUE(SaveTo(5, path));
    EXPECT_EQ(10865U, FileSize(path));
}

TEST_F(TempolarisAppTest, LoadPutsTheSavedSettingsBackIntoTheUnit)
{
    const std::string path = TempFolder() + "/saved.tdx";
    const size_t unit = UnitOfType(6);
    const uint8_t saved = MmcIDOfUnit(unit);
    ASSERT_TRUE(SaveTo(6, path));

    SetMmcIDOfUnit(unit, static_cast<uint8_t>(saved ^ 0x15));
    ASSERT_NE(saved, MmcIDOfUnit(unit));
    DeviceDlg* window = Activate(6);
    plat::AnswerNextFileDialog(path);
    EXPECT_TRUE(RunWatchingOverlay(window, "Load Configuration...", 0.2))
        << "the overlay covers the window while the file is replayed";
    EXPECT_EQ(saved, MmcIDOfUnit(unit));
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(TempolarisAppTest, BadOrCancelledFilesChangeNothing)
{
    const std::string folder = TempFolder();
    const std::string junk = folder + "/junk.tdx";
    std::ofstream(junk) << "this is not a configuration";
    const struct {
        const char* item;
        std::optional<std::string> answer;
        const char* alert;
    } cases[] = {
        {"Load Configuration...", junk, "The file is not a valid Tempolaris configuration file."},
        {"Load Configuration...", std::nullopt, nullptr},
        {"Save Configuration...", std::nullopt, nullptr},
    };
    DeviceDlg* window = Activate(3);
    const uint8_t before = MmcIDOfUnit(UnitOfType(3));
    for (const auto& c : cases) {
        plat::ResetDialogsForTesting();
        plat::AnswerNextFileDialog(c.answer);
        ASSERT_TRUE(Choose(FileItem(c.item)));
        ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
        EXPECT_FALSE(window->GetOverlay().IsStepping()) << c.item;
        if (c.alert == nullptr) {
            EXPECT_TRUE(plat::ShownAlerts().empty()) << c.item;
        } else {
            ASSERT_EQ(1U, plat::ShownAlerts().size());
            EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
            EXPECT_EQ(c.alert, plat::ShownAlerts()[0].explanation);
        }
    }
    EXPECT_EQ(before, MmcIDOfUnit(UnitOfType(3)));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"junk.tdx"}, files) << "a cancelled save leaves no file";
}

TEST_F(TempolarisAppTest, FactoryResetAsksFirstThenRestoresTheUnit)
{
    // The window's first read of the unit ends before the unit is changed
    // behind it: that read writes back the global parameters it read (panic on
    // setup change off), which would otherwise overwrite the reset on a slow
    // machine.
    MidiInterfaceList* list = fApp->GetInterfaceList();
    for (uint32_t index = 0; index < list->GetNumInterfaces(); ++index) {
        auto* mediator = dynamic_cast<MIDIMediatorRZ*>(list->GetNthMidiInterface(index)->GetMidiPort());
        ASSERT_NE(nullptr, mediator);
        ASSERT_TRUE(RunUntil([&] { return mediator->refreshState == 0; }));
    }
    const size_t unit = UnitOfType(5);
    const uint8_t factory = MmcIDOfUnit(unit);
    SetMmcIDOfUnit(unit, static_cast<uint8_t>(factory ^ 0x21));
    DeviceDlg* window = Activate(5);

    plat::AnswerNextAlert(2);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    // The command runs from the main loop: it may not have begun yet.
    ASSERT_TRUE(RunUntil([&] { return !plat::ShownAlerts().empty() && !window->IsBusy(); }));
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ(2U, plat::ShownAlerts()[0].buttons.size());
    EXPECT_NE(factory, MmcIDOfUnit(unit)) << "No sends nothing";

    plat::AnswerNextAlert(1);
    EXPECT_TRUE(RunWatchingOverlay(window, "Reset to factory settings", 1.0));
    EXPECT_EQ(factory, MmcIDOfUnit(unit));
}

TEST_F(TempolarisAppTest, RescanDuringAResetWaitsUntilTheResetHasReturned)
{
    // A closed window tells a rebuild: every new window opens itself.
    ASSERT_NE(nullptr, Activate(3));
    ASSERT_TRUE(Choose(FileItem("Close")));
    ASSERT_EQ(nullptr, WindowOfType(3)->GetWindow());

    DeviceDlg* window = Activate(6);
    bool busyAtRescan = false;
    bool keptDuringReset = false;
    OneShot rescan([&] {
        busyAtRescan = window->IsBusy();
        fApp->GetInterfaceList()->ResetAll();
        keptDuringReset = fApp->GetNumDeviceWindows() == 3 && WindowOfType(6) == window && window->IsBusy() &&
                          WindowOfType(3)->GetWindow() == nullptr;
    });
    rescan.SetInterval(1.0);
    rescan.Start();
    plat::AnswerNextAlert(1);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    ASSERT_TRUE(RunUntil([&] { return rescan.Done(); }));
    EXPECT_TRUE(busyAtRescan) << "the rescan came during the reset's wait";
    EXPECT_TRUE(keptDuringReset) << "the windows were rebuilt under the running reset";

    // Once the reset has returned, the windows are built again for the new list.
    ASSERT_TRUE(RunUntil([&] {
        return fApp->GetNumDeviceWindows() == 3 && WindowOfType(3) != nullptr && WindowOfType(3)->GetWindow() != nullptr;
    }));
    EXPECT_NE(nullptr, WindowOfType(6));
}

TEST_F(TempolarisAppTest, QuitDuringAResetLetsTheResetReturnFirst)
{
    DeviceDlg* window = Activate(3);
    bool busyAtQuit = false;
    OneShot quit([&] {
        busyAtQuit = window->IsBusy();
        fApp->Quit();
    });
    quit.SetInterval(1.0);
    quit.Start();
    plat::AnswerNextAlert(1);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    RunUntil([&] { return quit.Done() && !window->IsBusy(); });
    EXPECT_TRUE(busyAtQuit);
    EXPECT_EQ(3U, fApp->GetNumDeviceWindows()) << "the windows go with the application object";
    fApp.reset();
}

TEST_F(TempolarisAppTest, ScreenshotsOfEveryWindowShowDrawnContent)
{
    const std::string folder = TempFolder();
    Velmo::WindowScreenshots shots(folder, 3600, false, [&] {
        std::vector<std::pair<UString, Velmo::Window*>> windows;
        for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i)
            windows.emplace_back(fApp->GetDeviceWindow(i)->GetName(), fApp->GetDeviceWindow(i)->GetWindow());
        return windows;
    });
    // Let the pages read their devices first.
    RunCurrentEventLoop(1.0);
    ASSERT_EQ(3U, shots.TakeAll().size());

    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        Velmo::Window* window = fApp->GetDeviceWindow(i)->GetWindow();
        window->Activate();
        const auto bitmap = plat::RenderWindowContent(FrontWindow());
        ASSERT_NE(nullptr, bitmap);
        std::set<uint32_t> colours;
        for (int y = 0; y < bitmap->Height(); y += 2) {
            for (int x = 0; x < bitmap->Width(); x += 2) {
                const plat::Pixel p = bitmap->PixelAt(x, y);
                colours.insert(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
            }
        }
        EXPECT_GT(colours.size(), 16U) << "window " << i << " looks blank";
        // The device's labels are drawn in the console's green.
        EXPECT_TRUE(std::any_of(colours.begin(), colours.end(), [](uint32_t c) {
            return (c >> 8 & 0xFF) > 200 && (c >> 16) < 100 && (c & 0xFF) < 100;
        })) << "window " << i << " shows no device labels";
    }
}

TEST_F(TempolarisAppWithoutDevicesTest, SaysSoOnceAndOffersOnlyDisabledCommands)
{
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ(kAlertCautionAlert, plat::ShownAlerts()[0].type);
    Velmo::OSMenuHandle menu = fApp->GetFileMenu();
    ASSERT_EQ(7, menu.NumMenuItems());
    ASSERT_TRUE(plat::OpenMenuBarMenu(menu.GetMenuID()));
    const char* const texts[] = {"", "Load Configuration...", "Save Configuration...", "Refresh",
                                 "Reset to factory settings", "", "Close"};
    for (short item = 1; item <= 7; ++item) {
        EXPECT_EQ(texts[item - 1], menu.GetMenuItemText(item).utf8_str()) << item;
        if (menu.GetMenuItemCommandID(item) != 0) {
            EXPECT_FALSE(menu.IsItemEnabled(item)) << texts[item - 1];
        }
    }
}
