// The console application end to end on the headless backend: the
// application object against the emulated rack units, driven through the
// File menu, the scripted dialogs and the unit's own memory.

#include "TempolarisAppFixture.h"

#include "ConfigurationFolder.h"
#include "ConsoleCommands.h"
#include "FileManager.h"
#include "MIDIMediatorRZ.h"
#include "MidiInterfaceList.h"

#include "WindowScreenshots.h"
#include "WindowSurface.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

using namespace AppTesting;

namespace {

// Gives the tests a view of both ends of the link: the mediator behind a window on the console's
// side, and the emulated unit's faults and memory behind fAttachment->withUnit. Most checks below
// rest on comparing what the console reports with what the unit really holds.
class TempolarisAppTest : public AppFixture {
protected:
    MIDIMediatorRZ* MediatorOf(DeviceDlg* window)
    {
        // The dynamic_cast yields null when the window's port is some other class, so a caller
        // that dereferences the result directly relies on the window belonging to such a mediator.
        return const_cast<MIDIMediatorRZ*>(dynamic_cast<const MIDIMediatorRZ*>(window->GetPort()));
    }

    bool IsFileItemEnabled(const char* text)
    {
        // The menu is opened before the item is queried, in the same order as enabledItems below,
        // so the state read is the one a user would see on pulling the menu down.
        Velmo::OSMenuHandle menu = fApp->GetFileMenu();
        EXPECT_TRUE(plat::OpenMenuBarMenu(menu.GetMenuID()));
        return menu.IsItemEnabled(static_cast<short>(FileItem(text)));
    }

    void SetUnitSilent(uint32_t type, bool silent)
    {
        // The fault stays set until a second call with false clears it. A test that saves again
        // afterwards has to make that call first.
        fAttachment->withUnit(UnitOfType(type), [&](hardware::RackUnit& rack) { rack.faults().silent = silent; });
    }

    uint8_t ActiveSetupOfUnit(uint32_t type)
    {
        // The value is copied out inside the callback, because the rack reference is handed to the
        // callback and not to the caller.
        uint8_t setup = 0;
        fAttachment->withUnit(UnitOfType(type), [&](hardware::RackUnit& rack) { setup = rack.memory().activeSetupID(); });
        return setup;
    }

    static std::vector<std::string> FilesIn(const std::string& folder)
    {
        // directory_iterator gives entries in no specified order. Sorting makes the result
        // comparable with a literal vector by plain equality.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string Contents(const std::string& path)
    {
        // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an
        // empty string, so a comparison with expected text fails instead of throwing.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Units that keep their memory in the test's configuration folder, as the
// console's own run attaches them.
class TempolarisAppRememberingUnitsTest : public TempolarisAppTest {
protected:
    // XDG_CONFIG_HOME must be set by the time this is called, since a std::string cannot be built
    // from a null pointer. The folder depends on nothing else, so a second call within one test
    // names the same place, and that is how Restart finds the old memory again.
    hardware::HardwareDescription Hardware() override
    {
        hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
        description.memoryFolder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/zerv/EmulatedUnits";
        return description;
    }

    // The console and the units are switched off, then on again.
    void Restart()
    {
        // The application goes first, while the driver it talks to is still registered; then the
        // driver is unregistered and its attachment released. Every DeviceDlg, mediator or source
        // list pointer obtained before this line is dangling afterwards and must be looked up
        // again.
        fApp.reset();
        MIDIServerUnregisterDriver("TempolarisAppTest");
        fAttachment->Release();
        hardware::HardwareDescription description = Hardware();
        description.paced = false;
        // The new attachment takes the old one's place in the fixture's own member, so helpers
        // that read fAttachment at the time of the call reach the new units without being told.
        fAttachment = new hardware::RackAttachment(description);
        ASSERT_EQ(noErr, MIDIServerRegisterDriver("TempolarisAppTest", fAttachment->Reference()));
        Launch();
    }

    // Windows and interfaces are matched by the identity of their port pointer, so nothing depends
    // on the two lists having the same order. The result is null when no interface uses the
    // window's port.
    SourceListProvider* SourcesOf(DeviceDlg* window)
    {
        MidiInterfaceList* list = fApp->GetInterfaceList();
        for (uint32_t index = 0; index < list->GetNumInterfaces(); ++index) {
            if (list->GetNthMidiInterface(index)->GetMidiPort() == window->GetPort())
                return list->GetNthMidiInterface(index)->GetSourceList();
        }
        return nullptr;
    }
};

// An empty hardware description leaves the rack without units, so the whole application start in
// the fixture runs with nothing attached.
class TempolarisAppWithoutDevicesTest : public AppFixture {
protected:
    hardware::HardwareDescription Hardware() override { return {}; }
};

// The MIDI setup file of the last run is damaged before the MIDI services start.
class TempolarisAppWithADamagedSetupTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The path is asked for before the fixture's SetUp has run, so the configuration folder
        // must already be settled at this point. The folder itself may not exist yet and is
        // created next.
        fSetupPath = CopyConfigurationFolderPath() + "/MIDISetup.xml";
        std::filesystem::create_directories(CopyConfigurationFolderPath());
        // The text stops in the middle of an attribute, so it cannot be well-formed XML. The
        // temporary stream closes at the end of this statement, which puts the bytes in the file
        // before AppFixture::SetUp starts the application.
        std::ofstream(fSetupPath) << "<MIDISetup version=\"1\"><device uniqueID=";
        AppFixture::SetUp();
    }

    // Kept as a member because the test derives the name of the preserved copy from it by adding
    // ".corrupt".
    std::string fSetupPath;
};

} // namespace

TEST_F(TempolarisAppTest, FileMenuListsEveryDeviceThenTheCommands)
{
    Velmo::OSMenuHandle menu = fApp->GetFileMenu();
    // Three devices take positions 1 to 3 and the commands 5 to 8 and 10. Positions 4 and 9 make
    // up the ten and are left out of the text checks.
    ASSERT_EQ(10, menu.NumMenuItems());
    for (short n = 0; n < 3; ++n) {
        EXPECT_EQ(fApp->GetDeviceWindow(n)->GetName().utf8_str(), menu.GetMenuItemText(n + 1).utf8_str());
        // A command ID carries its group in the upper 16 bits and its number in the lower ones:
        // the third device, n = 2, has 5 * 65536 + 2 = 327682. Menu items count from 1 while
        // device windows count from 0, hence n + 1.
        EXPECT_EQ(5U << 16 | static_cast<uint32_t>(n), menu.GetMenuItemCommandID(n + 1));
    }
    // The IDs are written out as numbers, so renumbering a command constant makes this test fail.
    // Refresh (253) and reset (254) share group 5 with the devices, which means a device index
    // must stay below 253 to remain distinct.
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
    // EXPECT is used here because a fatal ASSERT cannot appear in a function that returns a value.
    // The menu is opened anew on each call, so the two lists compared below reflect the windows as
    // they stand at that moment.
    const auto enabledItems = [&] {
        EXPECT_TRUE(plat::OpenMenuBarMenu(menu.GetMenuID()));
        std::vector<std::string> enabled;
        for (short item = 1; item <= menu.NumMenuItems(); ++item) {
            // Entries without a command ID are passed over, and device entries are reduced to the
            // word "device" so that the expected lists do not depend on the units' names.
            if (menu.IsItemEnabled(item) && menu.GetMenuItemCommandID(item) != 0)
                enabled.push_back(item <= 3 ? "device" : menu.GetMenuItemText(item).utf8_str());
        }
        return enabled;
    };
    ASSERT_NE(nullptr, Activate(5));
    EXPECT_EQ((std::vector<std::string>{"device", "device", "device", "Load Configuration...", "Save Configuration...",
                                        "Refresh", "Reset to factory settings", "Close"}),
              enabledItems());

    // With all three windows closed the device entries must still be enabled, since they are what
    // opens a window again.
    for (uint32_t type : {3U, 5U, 6U}) {
        ASSERT_TRUE(Close(Activate(type)));
    }
    EXPECT_EQ((std::vector<std::string>{"device", "device", "device"}), enabledItems());
}

TEST_F(TempolarisAppTest, WindowShowsItsTabsAndReopensWhereItWasClosed)
{
    DeviceDlg* window = Activate(5);
    ASSERT_NE(nullptr, window);
    ASSERT_EQ(6U, window->GetTabControl().GetTabCount());
    EXPECT_EQ("Routings", window->GetTabControl().GetTab(0)->GetTitle().utf8_str());
    EXPECT_EQ("Pedal", window->GetTabControl().GetTab(5)->GetTitle().utf8_str());
    EXPECT_TRUE(window->GetTabControl().GetTab(0)->IsSelected());

    window->GetWindow()->MoveTo(Velmo::Point{130, 170}, true);
    // The position is read back after the move instead of being compared with the requested point,
    // so the test holds even if the window was placed slightly differently.
    const Velmo::Rect placed = window->GetWindow()->GetRect();
    // Closing removes the platform window but keeps the DeviceDlg, so the same pointer is good for
    // each round. Comparing all three rounds with the first position also catches a small shift
    // that builds up with every reopening.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Close(window));
        ASSERT_NE(nullptr, Activate(5));
        const Velmo::Rect reopened = window->GetWindow()->GetRect();
        EXPECT_EQ(placed.x, reopened.x) << "round " << round;
        EXPECT_EQ(placed.y, reopened.y) << "round " << round;
    }

    // A later run (here: a rescan, which rebuilds every window) opens it there too.
    window->GetWindow()->MoveTo(Velmo::Point{90, 110}, true);
    // Read before ResetAll, because the rescan replaces the device windows and the old pointer
    // must not be used after it.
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
    // The three sizes differ, so a file written in the layout of another type fails as well as one
    // that is cut short.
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
    // The interface is looked up by device type because the second window below is built on the
    // device itself, sharing its mediator with the window the application already has.
    MidiInterfaceProvider* device = nullptr;
    for (uint32_t index = 0; index < list->GetNumInterfaces(); ++index) {
        if (list->GetNthMidiInterface(index)->GetDeviceInfo()->type == 5)
            device = list->GetNthMidiInterface(index);
    }
    ASSERT_NE(nullptr, device);
    auto* mediator = dynamic_cast<MIDIMediatorRZ*>(device->GetMidiPort());
    ASSERT_NE(nullptr, mediator);
    // The full read begins at once once the unit has named its active setup.
    ASSERT_TRUE(RunUntil([&] { return mediator->activeSetupKnown; }));

    // A second window on the same device, destroyed while its save waits for
    // the full read; the device lives on.
    auto doomed = std::make_unique<DeviceDlg>();
    doomed->InitData(device, fApp->GetMidiPortOpenParams());
    ASSERT_TRUE(doomed->IsSetUp());
    plat::AnswerNextFileDialog(path);
    // The command goes straight to the window and not through the menu, so the save has already
    // begun when the next line checks it. No event loop turn lies between, which could let the
    // read finish before the window is destroyed.
    doomed->HandleCommand({Velmo::kFileGroup, Velmo::kFileSave});
    ASSERT_TRUE(mediator->gettingAllData) << "the save is pending";
    // The save's owner goes away while gettingAllData is still set. The mediator belongs to the
    // device and carries on with a read whose result nobody is waiting for.
    doomed.reset();

    // The read runs to its end without writing through the deleted stream.
    ASSERT_TRUE(RunUntil([&] { return !mediator->gettingAllData; }));
    // A little more loop time lets work that was queued at the end of the read run before the
    // folder is inspected. The old file has 12 bytes and a finished save 10865, so comparing sizes
    // is enough to tell them apart.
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

    // XOR with a non-zero mask always gives a different value, whatever the unit started with:
    // 0x10 becomes 0x05, for example. The mask 0x15 leaves bit 7 alone, so a 7-bit ID stays a
    // 7-bit ID.
    SetMmcIDOfUnit(unit, static_cast<uint8_t>(saved ^ 0x15));
    ASSERT_NE(saved, MmcIDOfUnit(unit));
    DeviceDlg* window = Activate(6);
    plat::AnswerNextFileDialog(path);
    EXPECT_TRUE(RunWatchingOverlay(window, "Load Configuration...", 0.2))
        << "the overlay covers the window while the file is replayed";
    EXPECT_EQ(saved, MmcIDOfUnit(unit));
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(TempolarisAppTest, AUnitUnpluggedDuringALoadIsReportedAsTheDeviceNotTheFile)
{
    const std::string path = TempFolder() + "/saved.tdx";
    ASSERT_TRUE(SaveTo(5, path));
    DeviceDlg* window = Activate(5);
    // The fault is set after the save has finished, so the file on disk is complete and the
    // failure can come only from the unit. With the file at 10865 bytes, a limit of 40 cuts the
    // connection early in the replay.
    fAttachment->withUnit(UnitOfType(5), [](hardware::RackUnit& unit) { unit.faults().unplugAfterBytes = 40; });
    plat::AnswerNextFileDialog(path);
    ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
    ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ("The indicated device is not valid.", plat::ShownAlerts()[0].explanation);
}

TEST_F(TempolarisAppTest, BadOrCancelledFilesChangeNothing)
{
    const std::string folder = TempFolder();
    const std::string junk = folder + "/junk.tdx";
    std::ofstream(junk) << "this is not a configuration";
    // An empty answer stands for a cancelled dialog, and a null alert means that no box may
    // appear.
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
        // Clearing the dialog record at the start of each case makes the alert counts below apply
        // to that case alone.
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
        // A refreshState of 0 marks the end of a mediator's refresh. Each device is waited for in
        // turn, including those whose memory this test does not touch.
        ASSERT_TRUE(RunUntil([&] { return mediator->refreshState == 0; }));
    }
    const size_t unit = UnitOfType(5);
    // The ID counts as the factory value because nothing in this test has changed the unit yet. It
    // has to be read before the next line alters it.
    const uint8_t factory = MmcIDOfUnit(unit);
    SetMmcIDOfUnit(unit, static_cast<uint8_t>(factory ^ 0x21));
    DeviceDlg* window = Activate(5);

    // Button 2 is the refusal and button 1, used further down, the consent. The refusal is tried
    // first, while the unit still holds the altered ID, so a reset sent in spite of it would show.
    plat::AnswerNextAlert(2);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    // The command runs from the main loop: it may not have begun yet.
    ASSERT_TRUE(RunUntil([&] { return !plat::ShownAlerts().empty() && !window->IsBusy(); }));
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ(2U, plat::ShownAlerts()[0].buttons.size());
    // The altered ID must still be there. The same value then serves as the starting point for the
    // confirmed reset.
    EXPECT_NE(factory, MmcIDOfUnit(unit)) << "No sends nothing";

    plat::AnswerNextAlert(1);
    EXPECT_TRUE(RunWatchingOverlay(window, "Reset to factory settings", 1.0));
    EXPECT_EQ(factory, MmcIDOfUnit(unit));
}

TEST_F(TempolarisAppTest, RescanDuringAResetWaitsUntilTheResetHasReturned)
{
    // A closed window tells a rebuild: every new window opens itself.
    ASSERT_TRUE(Close(Activate(3)));

    DeviceDlg* window = Activate(6);
    bool busyAtRescan = false;
    bool keptDuringReset = false;
    // The callback runs from the event loop while the reset is waiting in it. It only records what
    // it sees; the checks follow once control is back in the test, after the callback is done.
    OneShot rescan([&] {
        busyAtRescan = window->IsBusy();
        fApp->GetInterfaceList()->ResetAll();
        // Three signs together show that nothing was rebuilt: the same object still serves type 6,
        // it is still busy, and the window of type 3 is still closed. A rebuilt type 3 window
        // would have opened itself.
        keptDuringReset = fApp->GetNumDeviceWindows() == 3 && WindowOfType(6) == window && window->IsBusy() &&
                          WindowOfType(3)->GetWindow() == nullptr;
    });
    rescan.SetInterval(1.0);
    // Started before the reset is chosen, so that its one second runs out during the reset's wait.
    rescan.Start();
    plat::AnswerNextAlert(1);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    ASSERT_TRUE(RunUntil([&] { return rescan.Done(); }));
    EXPECT_TRUE(busyAtRescan) << "the rescan came during the reset's wait";
    EXPECT_TRUE(keptDuringReset) << "the windows were rebuilt under the running reset";

    // Once the reset has returned, the windows are built again for the new list.
    ASSERT_TRUE(RunUntil([&] {
        // The null check comes first because the lambda is evaluated again and again while the
        // windows are being replaced. From here on the earlier window pointer is no longer used.
        return fApp->GetNumDeviceWindows() == 3 && WindowOfType(3) != nullptr && WindowOfType(3)->GetWindow() != nullptr;
    }));
    EXPECT_NE(nullptr, WindowOfType(6));
}

TEST_F(TempolarisAppTest, QuitDuringAResetLetsTheResetReturnFirst)
{
    DeviceDlg* window = Activate(3);
    bool busyAtQuit = false;
    OneShot quit([&] {
        // Recorded before Quit is called, as proof that the request really arrived in the middle
        // of the reset.
        busyAtQuit = window->IsBusy();
        fApp->Quit();
    });
    quit.SetInterval(1.0);
    quit.Start();
    plat::AnswerNextAlert(1);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    // Asking the window whether it is busy is valid even after Quit, because the windows live
    // until the application object is destroyed.
    RunUntil([&] { return quit.Done() && !window->IsBusy(); });
    EXPECT_TRUE(busyAtQuit);
    EXPECT_EQ(3U, fApp->GetNumDeviceWindows()) << "the windows go with the application object";
    // Destroying the application here, after the last use of window, makes the teardown that
    // follows an interrupted reset part of the test.
    fApp.reset();
}

TEST_F(TempolarisAppTest, ScreenshotsOfEveryWindowShowDrawnContent)
{
    const std::string folder = TempFolder();
    // The list of windows is supplied by a callback, so the screenshots use the windows the
    // application has when it is asked and hold no list of their own.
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
        // The window is brought forward first, because the next line renders whichever window is
        // frontmost.
        window->Activate();
        const auto bitmap = plat::RenderWindowContent(FrontWindow());
        ASSERT_NE(nullptr, bitmap);
        std::set<uint32_t> colours;
        // Looking at every second pixel in both directions covers a quarter of the picture, which
        // is enough to count colours.
        for (int y = 0; y < bitmap->Height(); y += 2) {
            for (int x = 0; x < bitmap->Width(); x += 2) {
                const plat::Pixel p = bitmap->PixelAt(x, y);
                // Each pixel is packed as 0xRRGGBB, so one integer in the set stands for one
                // distinct colour.
                colours.insert(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
            }
        }
        EXPECT_GT(colours.size(), 16U) << "window " << i << " looks blank";
        // The device's labels are drawn in the console's green.
        EXPECT_TRUE(std::any_of(colours.begin(), colours.end(), [](uint32_t c) {
            // Green must be strong and the other two weak: 0x20F040 has green 240, red 32 and blue
            // 64 and passes, while white fails on its red. The red part needs no mask because the
            // packed value has just 24 bits.
            return (c >> 8 & 0xFF) > 200 && (c >> 16) < 100 && (c & 0xFF) < 100;
        })) << "window " << i << " shows no device labels";
    }
}

TEST_F(TempolarisAppWithADamagedSetupTest, TellsTheUserOnceWhereTheOldSetupWasKept)
{
    // The fixture has already launched the application, so the alerts of that start are on record.
    // They are filtered by headline, which keeps an unrelated box from upsetting the count.
    std::vector<plat::ShownAlert> setupAlerts;
    for (const plat::ShownAlert& alert : plat::ShownAlerts()) {
        if (alert.headline == "MIDI Setup Not Read")
            setupAlerts.push_back(alert);
    }
    ASSERT_EQ(1U, setupAlerts.size());
    EXPECT_EQ(kAlertCautionAlert, setupAlerts[0].type);
    EXPECT_NE(std::string::npos, setupAlerts[0].explanation.find("It was kept as " + fSetupPath + ".corrupt"));
    EXPECT_TRUE(std::filesystem::exists(fSetupPath + ".corrupt"));

    // The console started again in the same session says nothing more.
    plat::ResetDialogsForTesting();
    // The old application is destroyed before a new one is launched. The record of alerts was
    // cleared beforehand, so even a box on another subject would fail the last check.
    fApp.reset();
    Launch();
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(TempolarisAppTest, OnAFirstStartTheWindowsCascadeEachWhollyOnTheScreen)
{
    const MacRect screen = GetMainScreenWorkArea();
    std::set<std::pair<float, float>> places;
    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        Velmo::Window* window = fApp->GetDeviceWindow(i)->GetWindow();
        ASSERT_NE(nullptr, window);
        // The structure region includes the title bar and frame, which may leave the screen even
        // when the content does not. The content origin is used separately to compare positions.
        MacRect structure;
        ASSERT_EQ(noErr, GetWindowBounds(window->GetPlatformWindow(), kWindowStructureRgn, &structure));
        EXPECT_GE(structure.left, screen.left) << i;
        EXPECT_GE(structure.top, screen.top) << i;
        EXPECT_LE(structure.right, screen.right) << i;
        EXPECT_LE(structure.bottom, screen.bottom) << i;
        const Velmo::Rect content = window->GetRect();
        // Equal positions collapse into one entry of the set: three windows with two of them on
        // the same spot give a size of 2, which differs from the window count.
        places.insert({content.x, content.y});
    }
    EXPECT_EQ(fApp->GetNumDeviceWindows(), places.size()) << "no window lies exactly over another";
}

TEST_F(TempolarisAppTest, AFileOfAnotherDeviceTypeShowsOneIncompatibleBoxOverItsWindowAndSendsNothing)
{
    const std::string path = TempFolder() + "/pico.tdx";
    ASSERT_TRUE(SaveTo(6, path));
    const size_t unit = UnitOfType(5);
    const uint8_t before = MmcIDOfUnit(unit);
    ASSERT_NE(before, MmcIDOfUnit(UnitOfType(6)) ^ 0x15);
    SetMmcIDOfUnit(UnitOfType(6), static_cast<uint8_t>(before ^ 0x15));
    const uint8_t setupBefore = ActiveSetupOfUnit(5);

    DeviceDlg* window = Activate(5);
    plat::ResetDialogsForTesting();
    plat::AnswerNextFileDialog(path);
    ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
    ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
    // The extra loop time gives a second box, or bytes sent late, the chance to turn up before the
    // count and the unit's memory are checked.
    RunCurrentEventLoop(0.3);
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    const plat::ShownAlert& alert = plat::ShownAlerts()[0];
    EXPECT_EQ("File Incompatible", alert.headline);
    EXPECT_EQ("Can not load Pico Fennik file to MIDI Fennik LQ.", alert.explanation);
    EXPECT_EQ(kAlertCautionAlert, alert.type);
    EXPECT_EQ(window->GetWindow()->GetPlatformWindow(), alert.parent) << "the box belongs to the device's window";
    EXPECT_EQ(before, MmcIDOfUnit(unit)) << "nothing of the file reached the unit";
    EXPECT_EQ(setupBefore, ActiveSetupOfUnit(5));
}

TEST_F(TempolarisAppTest, ASaveThatCannotWriteShowsTheFileErrorOnceAndLeavesTheOldFile)
{
    const std::string home = TempFolder();
    const std::string folder = home + "/configs";
    const std::string moved = home + "/moved";
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/kept.tdx") << "the old file";

    DeviceDlg* window = Activate(5);
    plat::ResetDialogsForTesting();
    plat::AnswerNextFileDialog(folder + "/kept.tdx");
    // Called directly so that the save is pending on return. Through the menu it would run later
    // from the main loop, and the folder could be gone before the save had begun.
    window->HandleCommand({Velmo::kFileGroup, Velmo::kFileSave});
    ASSERT_TRUE(window->IsSavePending());
    // The folder goes away while the unit is read.
    std::filesystem::rename(folder, moved);
    ASSERT_TRUE(RunUntil([&] { return !window->IsSavePending(); }));
    RunCurrentEventLoop(0.3);

    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
    EXPECT_EQ("An error occured while performing file I/O.", plat::ShownAlerts()[0].explanation);
    EXPECT_EQ(window->GetWindow()->GetPlatformWindow(), plat::ShownAlerts()[0].parent);
    EXPECT_FALSE(window->GetOverlay().IsStepping());
    // The old file moved along with its folder, so it is looked for under the new name. The check
    // on the original path shows that the save did not create the folder again.
    EXPECT_EQ("the old file", Contents(moved + "/kept.tdx"));
    EXPECT_EQ(std::vector<std::string>{"kept.tdx"}, FilesIn(moved)) << "nothing else was written";
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TempolarisAppTest, AReplyWhoseHandlingFailsShowsItsBoxOnce)
{
    DeviceDlg* window = Activate(6);
    MIDIMediatorRZ* mediator = MediatorOf(window);
    ASSERT_NE(nullptr, mediator);
    // The window's own first refresh has to be over, or its traffic would use up the byte
    // allowance that is set below for the refresh under test.
    ASSERT_TRUE(RunUntil([&] { return mediator->refreshState == 0 && mediator->activeSetupKnown; }));
    RunCurrentEventLoop(0.3);
    plat::ResetDialogsForTesting();

    // The unit answers the identity request, then is unplugged: the follow-up
    // requests that the reply's handling sends cannot reach it. The rescan the
    // unplug causes waits while a modal run is up (as with any dialog open),
    // so the window still stands when the reply is handled.
    const size_t unit = UnitOfType(6);
    bool offline = false;
    OneShot underAModalRun([&] {
        fAttachment->withUnit(unit, [](hardware::RackUnit& rack) { rack.faults().unplugAfterBytes = 17; });
        window->HandleCommand({Velmo::kConsoleGroup, Velmo::kRefreshCommand});
        const Clock::time_point start = Clock::now();
        SInt32 flag = 0;
        // This wait sleeps and does not run the event loop, so nothing that depends on the loop is
        // handled before the unit is offline. The ten-second limit keeps the test from hanging if
        // the property is never set.
        while (flag == 0 && Clock::now() - start < std::chrono::seconds(10)) {
            MIDIObjectGetIntegerProperty(fAttachment->device(unit), kMIDIPropertyOffline, &flag);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Handed out through a captured variable and asserted outside, since an ASSERT in here
        // would leave only the lambda and let the test go on.
        offline = flag != 0;
        RunUntil([&] { return !plat::ShownAlerts().empty(); });
        // Keeps the loop turning after the first box, so that a repeated one would be counted
        // below.
        RunCurrentEventLoop(0.3);
    });
    underAModalRun.SetInterval(0.01);
    underAModalRun.Start();
    ASSERT_TRUE(RunUntil([&] { return underAModalRun.Done(); }));
    ASSERT_TRUE(offline);

    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
    EXPECT_EQ("A communications error occurred", plat::ShownAlerts()[0].explanation);
}

TEST_F(TempolarisAppTest, RefreshOrCloseAbandonsASaveThatLostItsReplyAndTellsTheUser)
{
    const std::string folder = TempFolder();
    const std::string path = folder + "/kept.tdx";
    for (const char* way : {"Refresh", "Close"}) {
        SCOPED_TRACE(way);
        // Written anew in each round, because the successful save at the end of the round before
        // has replaced it with a full configuration.
        std::ofstream(path) << "the old file";
        DeviceDlg* window = Activate(5);
        ASSERT_TRUE(RunUntil([&] { return MediatorOf(window)->activeSetupKnown; }));
        plat::ResetDialogsForTesting();
        // The unit falls silent only after it has named its active setup, so what goes unanswered
        // is the save's own read and not the step before it.
        SetUnitSilent(5, true);
        plat::AnswerNextFileDialog(path);
        ASSERT_TRUE(Choose(FileItem("Save Configuration...")));
        // The menu command runs from the main loop, so it needs some loop time before the save can
        // be pending.
        RunCurrentEventLoop(0.5);
        ASSERT_TRUE(window->IsSavePending()) << "the save waits for a reply that never comes";
        EXPECT_TRUE(window->GetOverlay().IsStepping());
        // While a save is stuck, refresh and close are the ways out and must stay available. The
        // commands that would start another transfer are blocked.
        EXPECT_TRUE(IsFileItemEnabled("Refresh"));
        EXPECT_TRUE(IsFileItemEnabled("Close"));
        EXPECT_FALSE(IsFileItemEnabled("Save Configuration..."));
        EXPECT_FALSE(IsFileItemEnabled("Load Configuration..."));
        EXPECT_FALSE(IsFileItemEnabled("Reset to factory settings"));

        ASSERT_TRUE(Choose(FileItem(way)));
        ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
        EXPECT_FALSE(window->IsSavePending());
        EXPECT_FALSE(window->GetOverlay().IsStepping());
        ASSERT_EQ(1U, plat::ShownAlerts().size());
        EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
        EXPECT_EQ("The operation specified was unsuccessful.", plat::ShownAlerts()[0].explanation);
        EXPECT_EQ("the old file", Contents(path));
        EXPECT_EQ(std::vector<std::string>{"kept.tdx"}, FilesIn(folder));

        // Once the unit answers again, a save goes through.
        SetUnitSilent(5, false);
        ASSERT_TRUE(SaveTo(5, path));
        EXPECT_EQ(10865U, FileSize(path));
        // The count is still one, so the successful save added no box to the one that reported the
        // abandoned save.
        EXPECT_EQ(1U, plat::ShownAlerts().size());
    }
}

TEST_F(TempolarisAppTest, ASaveBeforeTheFirstRefreshHasNamedTheActiveSetupLeavesTheUnitOnIt)
{
    // The unit is switched behind the console's back, so a console that fell back on a setup of
    // its own choosing would move the unit away from 3 and be noticed.
    fAttachment->withUnit(UnitOfType(5), [](hardware::RackUnit& rack) { rack.memory().activate(3); });
    // A rescan makes new devices, which know nothing of their units yet; each
    // new window starts its first refresh, and the save is asked for at once.
    fApp->GetInterfaceList()->ResetAll();
    DeviceDlg* window = WindowOfType(5);
    ASSERT_NE(nullptr, window);
    // This checks the premise of the test. No event loop turn may be placed between the rescan and
    // the save command, or the first refresh could learn the setup in the meantime.
    ASSERT_FALSE(MediatorOf(window)->activeSetupKnown);
    const std::string path = TempFolder() + "/early.tdx";
    plat::AnswerNextFileDialog(path);
    window->HandleCommand({Velmo::kFileGroup, Velmo::kFileSave});
    ASSERT_TRUE(RunUntil([&] { return !window->IsSavePending(); }));
    EXPECT_EQ(10865U, FileSize(path));
    // The refresh is allowed to finish after the save, since either of the two could leave the
    // wrong setup active. Unit and mediator are then both expected to be on 3.
    ASSERT_TRUE(RunUntil([&] { return MediatorOf(window)->refreshState == 0; }));
    RunCurrentEventLoop(0.3);
    EXPECT_EQ(3, ActiveSetupOfUnit(5));
    EXPECT_EQ(3U, MediatorOf(window)->currentID);
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(TempolarisAppTest, ASavedFileCarriesItsTypeAndCreatorAndOpensWithoutItsExtension)
{
    const std::string path = TempFolder() + "/no extension";
    ASSERT_TRUE(SaveTo(3, path));
    FSRef ref{};
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr));
    FSCatalogInfo info{};
    // The type and creator codes are read from the file's Finder information. The name has no
    // extension, so they are what identifies the file.
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr));
    EXPECT_EQ(zerv::kConfigurationFileType, info.finderInfo.fileType);
    EXPECT_EQ(zerv::kConsoleCreatorCode, info.finderInfo.fileCreator);

    // The Open dialog lists it by its type; loading it puts it back.
    DeviceDlg* window = Activate(3);
    const uint8_t saved = MmcIDOfUnit(UnitOfType(3));
    SetMmcIDOfUnit(UnitOfType(3), static_cast<uint8_t>(saved ^ 0x15));
    bool listed = false;
    // The responder plays the user: it asks the dialog's own filter about the path and picks the
    // file only if the filter takes it. Otherwise it cancels, and the unit keeps its altered ID.
    plat::SetFileDialogResponder([&](const plat::ShownFileDialog& dialog) -> std::optional<std::string> {
        listed = dialog.accepts && dialog.accepts(path, false);
        return listed ? std::optional<std::string>(path) : std::nullopt;
    });
    ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
    ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
    // The responder holds references to local variables, so it has to be removed before the test
    // returns.
    plat::SetFileDialogResponder(nullptr);
    EXPECT_TRUE(listed);
    EXPECT_EQ(saved, MmcIDOfUnit(UnitOfType(3)));
}

TEST_F(TempolarisAppTest, TheResetQuestionAndTheFileDialogsBelongToTheirDeviceWindow)
{
    DeviceDlg* window = Activate(6);
    const WindowRef own = window->GetWindow()->GetPlatformWindow();
    // Refusing the question leaves the unit as it is. The test needs only the box, with its
    // parent, to have been shown.
    plat::AnswerNextAlert(2);
    ASSERT_TRUE(Choose(FileItem("Reset to factory settings")));
    ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ(own, plat::ShownAlerts()[0].parent);
    for (const char* item : {"Load Configuration...", "Save Configuration..."}) {
        plat::AnswerNextFileDialog(std::nullopt);
        ASSERT_TRUE(Choose(FileItem(item)));
        ASSERT_TRUE(RunUntil([&] { return !window->IsBusy(); }));
        // The optional must be filled before the next line looks into it. An empty one would mean
        // that no dialog was shown.
        ASSERT_TRUE(plat::LastFileDialog().has_value()) << item;
        EXPECT_EQ(own, plat::LastFileDialog()->parent) << item;
    }
}

TEST_F(TempolarisAppRememberingUnitsTest, ASecondRunSeesTheRoutesTheFirstMade)
{
    DeviceDlg* window = Activate(5);
    // The edit waits until the first refresh is complete, so the routes it starts from are the
    // unit's and a late reply cannot overwrite them.
    ASSERT_TRUE(RunUntil([&] { return MediatorOf(window)->refreshState == 0 && MediatorOf(window)->activeSetupKnown; }))
        << "first refresh";
    SourceListProvider* sources = SourcesOf(window);
    ASSERT_NE(nullptr, sources);
    // Reads the routing bytes from the unit's memory and not from the console. It goes through
    // fAttachment on each call, so the same lambda also serves after Restart, when another
    // attachment is in place.
    const auto routed = [&] {
        std::array<uint8_t, 3> routing{};
        fAttachment->withUnit(UnitOfType(5),
                              [&](hardware::RackUnit& rack) { routing = rack.memory().active().cables[2].inputRouting; });
        return routing;
    };
    const std::array<uint8_t, 3> initial = routed();
    const bool before = sources->IsInputRoutedToOutput(2, 6);
    // Inverting the present state guarantees a real change whichever way the route was set. The
    // edit is made in the source list first and goes to the device with the write that follows.
    sources->SetRouting(2, 6, !before);
    sources->WriteRoutingsToDevice();
    ASSERT_TRUE(RunUntil([&] { return routed() != initial; })) << "the route reached the unit";
    const std::array<uint8_t, 3> edited = routed();
    RunCurrentEventLoop(0.5);

    Restart();
    EXPECT_EQ(edited, routed()) << "the unit kept the route";
    // A fresh lookup is needed because the restart destroyed the first window and its source list.
    DeviceDlg* again = Activate(5);
    ASSERT_TRUE(RunUntil([&] { return MediatorOf(again)->refreshState == 0 && MediatorOf(again)->activeSetupKnown; }));
    RunCurrentEventLoop(0.3);
    EXPECT_EQ(!before, SourcesOf(again)->IsInputRoutedToOutput(2, 6)) << "and the console reads it back";
}

// A save onto a disk that fills up while the file is written. The test runs
// itself again inside a private mount namespace, where a small file system of
// its own can be mounted and filled.
TEST_F(TempolarisAppTest, ASaveOntoAFullDiskShowsTheFileErrorAndKeepsTheOldFile)
{
    // The environment variable tells the two runs apart: without it the test acts as launcher,
    // with it as the real test inside the namespace.
    constexpr const char* kInsideMarker = "TEMPOLARIS_TEST_PRIVATE_MOUNTS";
    if (std::getenv(kInsideMarker) == nullptr) {
        // Resolved here and not in the command, where /proc/self would refer to the process that
        // happened to read it.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string filter =
            std::string("--gtest_filter=") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
            "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A trial run of true shows whether a namespace can be made at all. Root needs just the
        // mount namespace; another user also needs a user namespace in which it is mapped to root,
        // or the mount would be refused. Private propagation keeps the mount from showing outside.
        const std::string command = std::string(geteuid() == 0 ? "unshare -m" : "unshare -Urm") +
                                    " --propagation private true 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "no private mount namespace can be made here (unshare refused)";
        // The child inherits the variable through std::system. It is removed again afterwards so
        // that it does not linger in this process.
        setenv(kInsideMarker, "1", 1);
        const std::string run = std::string(geteuid() == 0 ? "unshare -m" : "unshare -Urm") +
                                " --propagation private '" + self + "' '" + filter + "'";
        const int status = std::system(run.c_str());
        unsetenv(kInsideMarker);
        // The inner process exits with a non-zero status when a check in it fails, which is how
        // its result reaches this run. The details appear in its own output.
        EXPECT_EQ(0, status) << "the run inside the private mount namespace failed";
        return;
    }
    const std::string disk = TempFolder();
    // The new file system covers the temporary folder, so the files of the test have to be created
    // after this. If a later ASSERT leaves early, the mount still disappears with the namespace
    // when the process ends.
    ASSERT_EQ(0, mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k")) << std::strerror(errno);
    const std::string path = disk + "/kept.tdx";
    std::ofstream(path) << "the old file";
    {
        // Fill what is left, so that the new file cannot be written whole.
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(1024, 'x');
        // 64k holds no more than 64 blocks of 1024 bytes, so the stream soon fails and its false
        // state ends the loop. The old file was written before this, while there was still room,
        // and leaving the scope closes the filler.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
            ;
    }

    DeviceDlg* window = Activate(5);
    plat::AnswerNextFileDialog(path);
    ASSERT_TRUE(Choose(FileItem("Save Configuration...")));
    ASSERT_TRUE(RunUntil([&] { return !window->GetOverlay().IsStepping() && !window->IsBusy(); }));
    RunCurrentEventLoop(0.2);
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ("An error occured while performing file I/O.", plat::ShownAlerts()[0].explanation);
    std::ifstream kept(path);
    EXPECT_EQ("the old file", std::string(std::istreambuf_iterator<char>(kept), {}));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"filler", "kept.tdx"}), files) << "no temporary file is left";
    umount(disk.c_str());
}

TEST_F(TempolarisAppWithoutDevicesTest, SaysSoOnceAndOffersOnlyDisabledCommands)
{
    ASSERT_EQ(1U, plat::ShownAlerts().size());
    EXPECT_EQ(kAlertCautionAlert, plat::ShownAlerts()[0].type);
    Velmo::OSMenuHandle menu = fApp->GetFileMenu();
    // Without devices the three device entries are missing from the ten of the full menu, so the
    // first entry is now the one that otherwise stands at position 4.
    ASSERT_EQ(7, menu.NumMenuItems());
    ASSERT_TRUE(plat::OpenMenuBarMenu(menu.GetMenuID()));
    const char* const texts[] = {"", "Load Configuration...", "Save Configuration...", "Refresh",
                                 "Reset to factory settings", "", "Close"};
    for (short item = 1; item <= 7; ++item) {
        EXPECT_EQ(texts[item - 1], menu.GetMenuItemText(item).utf8_str()) << item;
        // Entries without a command have an empty text and are left out, since their enabled state
        // means nothing to the user.
        if (menu.GetMenuItemCommandID(item) != 0) {
            EXPECT_FALSE(menu.IsItemEnabled(item)) << texts[item - 1];
        }
    }
}
