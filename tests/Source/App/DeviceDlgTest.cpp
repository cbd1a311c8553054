// The device window on its own: a set-up that fails, the tab it selects, a
// save that waits for the device, and a file of another device type, against
// the emulated units behind the in-process MIDI services.

#include "DeviceDlg.h"

#include "ApplicationMac.h"
#include "ConsoleCommands.h"
#include "DevicePrefs.h"
#include "DialogTesting.h"
#include "DiscoveryTestSetup.h"
#include "MIDIMediatorRZ.h"
#include "MainLoopPump.h"
#include "MidiInterfaceList.h"
#include "MidiInterfaceRZ.h"
#include "RackDeviceRoots.h"
#include "TempolarisError.h"
#include "ViewWindowMacCarbon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

// The stored settings and the fake device carry this same ID, so a window that saved on closing
// would overwrite the very values the first test reads back.
constexpr int32_t kUniqueID = 0x5EED;

// A device that answers its identity but offers no port: every other part of
// it fails the test when reached.
class PortlessDevice final : public MidiInterfaceProvider {
public:
    PortlessDevice() { info_.type = 5; info_.uniqueID = kUniqueID; }

    void LoadInterfaceConfiguration(CStream*) override { Unexpected("LoadInterfaceConfiguration"); }
    void SaveInterfaceConfiguration(CStream*) override { Unexpected("SaveInterfaceConfiguration"); }
    MidiPortDeviceInfo* GetDeviceInfo() override { return &info_; }
    // The name has eight characters, so the buffer needs at least nine bytes for strncpy to leave
    // a terminator; it fills what remains with zeros.
    void GetDeviceString(char* buffer, uint32_t length) override { std::strncpy(buffer, "Portless", length); }
    void SetDeviceString(char*) override { Unexpected("SetDeviceString"); }
    void GetPortString(uint32_t, bool, char*, uint32_t) override { Unexpected("GetPortString"); }
    void GetDeviceUniqueID(uint8_t*) override { Unexpected("GetDeviceUniqueID"); }
    void SetDeviceUniqueID(uint8_t*) override { Unexpected("SetDeviceUniqueID"); }
    // Counted instead of failed, so that the test can assert afterwards that the count is still
    // zero.
    void Init() override { ++inits; }
    MidiPort* GetMidiPort() override { return nullptr; }
    // The comma operator records the failure first and then returns null, which keeps each of
    // these getters to one expression.
    BaseSetupProvider* GetBaseSetups() override { return Unexpected("GetBaseSetups"), nullptr; }
    DestListProvider* GetDestinations() override { return Unexpected("GetDestinations"), nullptr; }
    KnobListProvider* GetKnobs() override { return Unexpected("GetKnobs"), nullptr; }
    PedalListProvider* GetPedals() override { return Unexpected("GetPedals"), nullptr; }
    SMPTEEngineProvider* GetSMPTEEngine() override { return Unexpected("GetSMPTEEngine"), nullptr; }
    SourceListProvider* GetSourceList() override { return Unexpected("GetSourceList"), nullptr; }
    TransportProvider* GetTransport() override { return Unexpected("GetTransport"), nullptr; }
    VideoProvider* GetVideo() override { return Unexpected("GetVideo"), nullptr; }
    void RestoreFactoryDefaults() override { Unexpected("RestoreFactoryDefaults"); }
    uint16_t GetMemoryRemaining() override { return 0; }
    void Panic(bool) override { Unexpected("Panic"); }

    int inits = 0;

private:
    // ADD_FAILURE marks the test as failed but does not leave the function, so the caller carries
    // on with the null it gets.
    static void Unexpected(const char* call) { ADD_FAILURE() << call << " on a device that was never set up"; }

    MidiPortDeviceInfo info_;
};

} // namespace

TEST(DeviceDlgTest, FailedSetUpIsReportedAndTheWindowNeverOpensOrSaves)
{
    plat::ResetDialogsForTesting();
    Velmo::DevicePrefs stored;
    stored.SetDeviceUniqueID(kUniqueID);
    stored.SetActiveTab(2);
    stored.SetWindowPos(Velmo::Point{300, 240});
    stored.SetLocate(4, 0x01020304);

    // The test holds the first reference itself. The count is 2 while the window lives and 1 once
    // it is gone, and RemoveReference then gives up the last one.
    auto* device = new PortlessDevice;
    {
        // The inner scope runs the window's destructor before the reference count and the stored
        // settings are checked, so anything it saved while closing would show.
        Velmo::DeviceDlg window;
        window.InitData(device, OS_OpenParms{});
        ASSERT_EQ(1U, plat::ShownAlerts().size());
        EXPECT_EQ("Tempolaris Error", plat::ShownAlerts()[0].headline);
        EXPECT_EQ("The operation specified was unsuccessful.", plat::ShownAlerts()[0].explanation);
        EXPECT_FALSE(window.IsSetUp());
        EXPECT_EQ(nullptr, window.GetWindow());
        EXPECT_EQ("Portless", window.GetName().utf8_str()) << "its menu item still names the device";
        EXPECT_EQ(2U, device->ReferenceCount());

        // Opening it later from its menu item is refused.
        try {
            // The line after this one is reached only if nothing is thrown. An exception of
            // another type passes the handler and fails the test as well.
            window.ShowWindow(true);
            ADD_FAILURE() << "a window without a device opened";
        } catch (const TempolarisError& error) {
            EXPECT_EQ(6, error.code);
        }
        EXPECT_EQ(nullptr, window.GetWindow());
        // Hiding and a set-up change must both be harmless without a window: neither may throw,
        // and a call to most of the device's methods would be recorded as a failure.
        window.ShowWindow(false);
        window.BaseSetupChanged(3);
        EXPECT_EQ(0, device->inits);
    }
    EXPECT_EQ(1U, device->ReferenceCount());
    device->RemoveReference();

    uint32_t tab = 0;
    Velmo::Point position;
    uint32_t locate = 0;
    ASSERT_TRUE(stored.GetActiveTab(tab));
    ASSERT_TRUE(stored.GetWindowPos(position));
    // GetLocate's answer is not checked because it is true even for a missing key. Only the value,
    // which starts at zero here, shows that the stored one survived.
    stored.GetLocate(4, locate);
    EXPECT_EQ(2U, tab);
    EXPECT_EQ(300, position.x);
    EXPECT_EQ(240, position.y);
    EXPECT_EQ(0x01020304U, locate);
}

namespace {

using main_loop_pump::RunFor;
using main_loop_pump::RunUntil;

// The list change notice does nothing here, so no window is made by it; the tests take a device
// from the list and open its window themselves.
class QuietMgr : public MidiMgr {
public:
    QuietMgr() : MidiMgr(RackDeviceRoots()) {}
    void InterfaceListChanged() override {}
};

// A window on the emulated type-5 unit, made as the application makes it.
class DeviceDlgOnUnitTest : public ::testing::Test {
protected:
    // The units must be attached before the manager opens, or its list would not hold the three
    // interfaces asserted here. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        plat::ResetDialogsForTesting();
        units_ = discovery_test::AttachEmulatedUnits("device-window-units");
        ASSERT_NE(units_, nullptr);
        ASSERT_TRUE(discovery_test::OpenFromTheLoop(manager_));
        ASSERT_EQ(manager_.GetInterfaceList()->GetNumInterfaces(), 3u);
        device_ = manager_.GetInterfaceList()->GetNthMidiInterface(kUnit);
        ASSERT_EQ(device_->GetDeviceInfo()->type, 5u);
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // pattern holds the real folder name afterwards. HOME must be set, since a string cannot
        // be built from null.
        std::string pattern = std::string(std::getenv("HOME")) + "/window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override
    {
        // The window goes first, while the device it was opened on and the units behind it are
        // still there.
        window_.reset();
        plat::ResetDialogsForTesting();
        std::filesystem::remove_all(folder_);
        discovery_test::DetachEmulatedUnits(units_, "device-window-units");
    }

    // The returned reference is good only until window_ is reset or replaced. Tests that open
    // several windows reset it at the end of each row.
    Velmo::DeviceDlg& Open()
    {
        window_ = std::make_unique<Velmo::DeviceDlg>();
        window_->InitData(device_, manager_.GetMidiPortOpenParams());
        EXPECT_NE(window_->GetWindow(), nullptr);
        return *window_;
    }

    // The cast result is dereferenced unchecked, so the device's port has to be a MIDIMediatorRZ.
    MIDIMediatorRZ& Mediator() { return *dynamic_cast<MIDIMediatorRZ*>(device_->GetMidiPort()); }

    // A refreshState of zero is not enough by itself; the active set-up must be known too. The
    // answer is false when RunUntil gives up first.
    bool Read() { return RunUntil([&] { return Mediator().activeSetupKnown && Mediator().refreshState == 0; }); }

    // The switch stays as set until the next call, so a test that silences the unit has to turn it
    // back on before it expects replies.
    void Silence(bool silent)
    {
        units_->withUnit(kUnit, [silent](hardware::RackUnit& unit) { unit.faults().silent = silent; });
    }

    // A file that cannot be opened gives an empty string, not an error, so comparing with known
    // text also catches a missing file.
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Used both as the position in the interface list and as the index of the emulated unit; the
    // two must name the same unit for Silence to affect device_.
    static constexpr size_t kUnit = 1;
    // The window rebuilds the application's menu bar and runs its loop.
    Velmo::Application app_{Velmo::Application::PlatformParameters{}, UString("Tempolaris", UString::kASCII)};
    hardware::RackAttachment* units_ = nullptr;
    // Members are destroyed in reverse order, so the manager outlives window_ and app_ outlives
    // both. device_ is only borrowed from the manager's list.
    QuietMgr manager_;
    MidiInterfaceProvider* device_ = nullptr;
    std::unique_ptr<Velmo::DeviceDlg> window_;
    std::string folder_;
};

} // namespace

TEST_F(DeviceDlgOnUnitTest, AStoredTabTheDeviceHasIsSelectedAnyOtherGivesTheFirst)
{
    // The order matters because closing a window stores its tab. With "none stored" after "the
    // third", the window would find 2. In the last row 40 is stored, tab 0 is selected, and
    // closing replaces the 40 with 0.
    const struct {
        const char* what;
        std::optional<uint32_t> stored;
        unsigned long selected;
    } cases[] = {{"none stored", std::nullopt, 0}, {"the third", 2u, 2}, {"beyond the tabs", 40u, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Velmo::DevicePrefs prefs;
        prefs.SetDeviceUniqueID(device_->GetDeviceInfo()->uniqueID);
        if (c.stored)
            prefs.SetActiveTab(*c.stored);
        Velmo::DeviceDlg& window = Open();
        // Index 2 exists only if there are at least three tabs; otherwise the second row would
        // prove nothing.
        ASSERT_GT(window.GetTabControl().GetTabCount(), 2u);
        EXPECT_EQ(window.GetTabControl().GetActive(), c.selected);
        EXPECT_TRUE(window.GetTabControl().GetTab(static_cast<size_t>(c.selected))->IsSelected());
        window_.reset();
        // 99 is no expected result, so a read that left the output alone could not pass.
        uint32_t tab = 99;
        ASSERT_TRUE(prefs.GetActiveTab(tab)) << "closing stores the tab";
        EXPECT_EQ(tab, static_cast<uint32_t>(c.selected));
    }
}

TEST_F(DeviceDlgOnUnitTest, ASaveWaitingForTheDeviceEndsUnwrittenByRefreshCloseOrDestruction)
{
    // Each way to end takes the owning pointer by reference, so that the last one can destroy the
    // window. The number is how many alerts must follow: one for a user's command, none for
    // destruction.
    const struct {
        const char* way;
        std::function<void(std::unique_ptr<Velmo::DeviceDlg>&)> end;
        size_t boxes;
    } cases[] = {
        {"Refresh", [](auto& window) { window->HandleCommand({Velmo::kConsoleGroup, Velmo::kRefreshCommand}); }, 1},
        {"Close", [](auto& window) { window->HandleCommand({Velmo::kFileGroup, Velmo::kFileClose}); }, 1},
        {"the window destroyed", [](auto& window) { window.reset(); }, 0},
    };
    const std::string path = folder_ + "/kept.tdx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the save starts. It also resets the file for each row.
        std::ofstream(path) << "the old file";
        Velmo::DeviceDlg& window = Open();
        // The first read has to finish before the unit falls silent, so that what hangs afterwards
        // is the save.
        ASSERT_TRUE(Read());
        auto* root = dynamic_cast<MidiInterfaceRZ*>(device_);
        ASSERT_NE(root, nullptr);
        Silence(true);
        plat::ResetDialogsForTesting();
        // The answer must be waiting before the Save command puts up its file dialog.
        plat::AnswerNextFileDialog(path);
        window.HandleCommand({Velmo::kFileGroup, Velmo::kFileSave});
        RunFor(0.3);
        ASSERT_TRUE(window.IsSavePending());
        ASSERT_TRUE(root->IsSavePending());
        EXPECT_TRUE(window.GetOverlay().IsStepping());

        // From here on only window_ may be used, since the last row has destroyed what the local
        // reference names. The root stays valid because the device outlives its window.
        c.end(window_);
        EXPECT_FALSE(root->IsSavePending()) << "the device lets the save go";
        if (window_ != nullptr) {
            EXPECT_FALSE(window_->IsSavePending());
            EXPECT_FALSE(window_->GetOverlay().IsStepping());
        }
        ASSERT_EQ(plat::ShownAlerts().size(), c.boxes);
        if (c.boxes == 1) {
            EXPECT_EQ(plat::ShownAlerts()[0].headline, "Tempolaris Error");
            EXPECT_EQ(plat::ShownAlerts()[0].explanation, "The operation specified was unsuccessful.");
        }
        // The unit answers again and the loop runs on, so a late reply has its chance to revive
        // the abandoned save; the file must still hold the old text.
        Silence(false);
        RunFor(0.3);
        EXPECT_EQ(Contents(path), "the old file");
        // Counts the folder's entries: kept.tdx alone gives 1, and a leftover temporary file would
        // make it 2.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()),
                  1) << "no temporary file is left";
        window_.reset();
    }
}

TEST_F(DeviceDlgOnUnitTest, AFileOfAnotherDeviceTypeIsRefusedInOneBoxOverTheWindow)
{
    // A configuration file's header: magic, version 2, a zero byte, type 6 in
    // host order, the current setup.
    const std::string path = folder_ + "/pico.tdx";
    {
        std::ofstream file(path, std::ios::binary);
        // Fifteen characters and the terminating zero fill the array exactly, so all 16 bytes
        // written are defined.
        const char magic[16] = "ZERV Tempolaris";
        file.write(magic, sizeof magic);
        const char version[2] = {2, 0};
        file.write(version, sizeof version);
        const uint32_t type = 6;
        file.write(reinterpret_cast<const char*>(&type), sizeof type);
        // The file ends here after 16 + 2 + 4 + 1 = 23 bytes, so the refusal has to come from the
        // header alone.
        file.put(1);
    }
    Velmo::DeviceDlg& window = Open();
    ASSERT_TRUE(Read());
    plat::ResetDialogsForTesting();
    plat::AnswerNextFileDialog(path);
    window.HandleCommand({Velmo::kFileGroup, Velmo::kFileOpen});
    // The loop has not run since the command, so the refusal must be complete when HandleCommand
    // returns.
    EXPECT_FALSE(window.IsBusy());
    EXPECT_FALSE(window.GetOverlay().IsStepping());
    ASSERT_EQ(plat::ShownAlerts().size(), 1u);
    EXPECT_EQ(plat::ShownAlerts()[0].headline, "File Incompatible");
    EXPECT_EQ(plat::ShownAlerts()[0].explanation, "Can not load Pico Fennik file to MIDI Fennik LQ.");
    EXPECT_EQ(plat::ShownAlerts()[0].parent, window.GetWindow()->GetPlatformWindow());
}
