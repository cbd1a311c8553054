// The device window's transport panel and pages end to end on the headless
// backend: the application against the emulated rack units, driven with
// clicks and keys delivered to the front window as the window system does.

#include "TempolarisAppFixture.h"

#include "MidiInterfaceList.h"
#include "SyncView.h"
#include "TransportPg.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace AppTesting;

namespace {

constexpr uint8_t kReturn = 13;
constexpr uint8_t kMMCStop = 0x01;
constexpr uint8_t kMMCDeferredPlay = 0x03;
constexpr size_t kSyncTab = 4;

class DeviceDlgPagesTest : public AppFixture {
protected:
    // Makes the window of that type active once it has read its device (the
    // firmware version comes with the unit's global parameters).
    DeviceDlg* ActivateRead(uint32_t type)
    {
        DeviceDlg* window = Activate(type);
        if (window == nullptr ||
            !RunUntil([&] { return !window->GetTransportPage().GetFirmwareText().empty(); }))
            return nullptr;
        return window;
    }

    uint8_t LastTransportCommand(size_t unit)
    {
        uint8_t command = 0;
        fAttachment->withUnit(unit, [&](hardware::RackUnit& rack) {
            command = rack.memory().machineControl().lastTransportCommand;
        });
        return command;
    }

    static Velmo::SyncView* SyncPage(DeviceDlg* window)
    {
        return dynamic_cast<Velmo::SyncView*>(window->GetTabControl().GetTab(kSyncTab)->GetPage());
    }

    // Shows the Sync tab with a click on its header and types text into the
    // MMC ID field, without leaving it.
    Velmo::SyncView* TypeIntoMMCID(DeviceDlg* window, const std::string& text)
    {
        ClickCentreOf(window, *window->GetTabControl().GetTab(kSyncTab));
        Velmo::SyncView* page = SyncPage(window);
        EXPECT_TRUE(page != nullptr && page->IsVisible());
        if (page == nullptr)
            return nullptr;
        ClickCentreOf(window, page->MMCIDField());
        page->MMCIDField().GetField()->SelectAll();
        TypeKeys(text);
        EXPECT_TRUE(page->MMCIDField().IsEditing());
        return page;
    }
};

} // namespace

TEST_F(DeviceDlgPagesTest, EveryRackWindowShowsTheTransportAndMachinePanelsAndItsTabsInOrder)
{
    const std::vector<std::string> common{"Routings", "Presets", "Mutings", "Mappings", "Sync"};
    for (uint32_t type : {3U, 5U, 6U}) {
        DeviceDlg* window = ActivateRead(type);
        ASSERT_NE(nullptr, window) << type;
        std::vector<std::string> titles = common;
        titles.push_back(type == 3 ? "Pedals/Knobs" : "Pedal");
        const Velmo::TabControl& tabs = window->GetTabControl();
        ASSERT_EQ(titles.size(), tabs.GetTabCount()) << type;
        for (size_t i = 0; i < titles.size(); ++i)
            EXPECT_EQ(titles[i], tabs.GetTab(i)->GetTitle().utf8_str()) << type;
        Velmo::TransportPg& transport = window->GetTransportPage();
        EXPECT_TRUE(transport.IsVisible());
        EXPECT_EQ(0, transport.GetRect().y);
        EXPECT_EQ(type == 3, transport.HasFullTransport());

        // The rack sync interface controls the unit's two machines; the others none.
        Velmo::MMCDevicesPg& machines = window->GetMachineControlPanel();
        ASSERT_TRUE(RunUntil([&] { return machines.GetNumStrips() == (type == 3 ? 2U : 0U); })) << type;
        EXPECT_EQ(type == 3, machines.IsVisible()) << type;
        const float panelHeight = type == 3 ? machines.GetRect().height : 0;
        EXPECT_EQ(type == 3 ? 2 * machines.Strip(0).GetRect().height : 0, panelHeight) << type;
        EXPECT_EQ(transport.GetRect().height, machines.GetRect().y) << "the machines sit right under the transport";
        EXPECT_EQ(transport.GetRect().height + panelHeight, tabs.GetRect().y) << "and the tabs right under them";
        EXPECT_EQ(window->GetWindow()->GetRect().height,
                  transport.GetRect().height + panelHeight + tabs.GetRect().height);

        // A click on a header shows its page, and the window remembers it.
        ClickCentreOf(window, *tabs.GetTab(3));
        EXPECT_TRUE(tabs.GetTab(3)->IsSelected());
        EXPECT_TRUE(tabs.GetTab(3)->GetPage()->IsVisible());
        EXPECT_FALSE(tabs.GetTab(0)->GetPage()->IsVisible());
        ASSERT_TRUE(Close(window));
        ASSERT_NE(nullptr, Activate(type));
        EXPECT_EQ(3U, window->GetTabControl().GetActive()) << type;
        // Reopened, the window is as high as its panels again at once.
        EXPECT_EQ(window->GetWindow()->GetRect().height,
                  transport.GetRect().height + panelHeight + tabs.GetRect().height);
    }
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(DeviceDlgPagesTest, LocatePointsAreKeptAcrossACloseAReopenAndARescan)
{
    DeviceDlg* window = ActivateRead(3);
    ASSERT_NE(nullptr, window);
    Velmo::TransportPg& transport = window->GetTransportPage();
    // The counter's time, typed by the user, is stored with a Shift-click.
    ClickCentreOf(window, *transport.Counter().GetField(0));
    TypeKeys("02");
    PressKey(kReturn);
    // Each key located the unit; its last answer must be in before the
    // counter's time is used.
    ASSERT_TRUE(RunUntil([&] {
        std::array<uint8_t, 4> selected{};
        fAttachment->withUnit(UnitOfType(3), [&](hardware::RackUnit& rack) {
            selected = rack.memory().machineControl().selectedTimeCode;
        });
        return selected == std::array<uint8_t, 4>{2, 0, 0, 0};
    }));
    RunCurrentEventLoop(0.5);
    ASSERT_EQ(MakeSyncCount(2, 0, 0, 0), transport.Counter().Get());
    ClickCentreOf(window, transport.LocateButton(5), shiftKey);
    ASSERT_EQ(MakeSyncCount(2, 0, 0, 0), transport.GetLocateTime(5));
    std::array<uint8_t, 4> stored{};
    ASSERT_TRUE(RunUntil([&] {
        fAttachment->withUnit(UnitOfType(3), [&](hardware::RackUnit& rack) {
            stored = rack.memory().machineControl().registers[5];
        });
        return stored == std::array<uint8_t, 4>{2, 0, 0, 0};
    })) << "the unit keeps the point too";

    ASSERT_TRUE(Close(window));
    ASSERT_NE(nullptr, Activate(3));
    EXPECT_EQ(MakeSyncCount(2, 0, 0, 0), window->GetTransportPage().GetLocateTime(5));

    fApp->GetInterfaceList()->ResetAll();
    ASSERT_TRUE(RunUntil([&] { return fApp->GetNumDeviceWindows() == 3; }));
    DeviceDlg* rebuilt = WindowOfType(3);
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(MakeSyncCount(2, 0, 0, 0), rebuilt->GetTransportPage().GetLocateTime(5));
    EXPECT_EQ(0U, rebuilt->GetTransportPage().GetLocateTime(4));
}

TEST_F(DeviceDlgPagesTest, TheSpaceBarPlaysAndStopsTheUnitWhenNoFieldTakesIt)
{
    const size_t unit = UnitOfType(3);
    DeviceDlg* window = ActivateRead(3);
    ASSERT_NE(nullptr, window);
    TypeKeys(" ");
    EXPECT_TRUE(RunUntil([&] { return LastTransportCommand(unit) == kMMCDeferredPlay; }));
    EXPECT_TRUE(window->GetTransportPage().PlayButton().IsOn());
    TypeKeys(" ");
    EXPECT_TRUE(RunUntil([&] { return LastTransportCommand(unit) == kMMCStop; }));
    EXPECT_FALSE(window->GetTransportPage().PlayButton().IsOn());
}

TEST_F(DeviceDlgPagesTest, ANumberFieldLeftByClosingOrRescanningShowsNoBoxAndWritesNothing)
{
    const size_t unit = UnitOfType(5);
    const uint8_t before = MmcIDOfUnit(unit);
    DeviceDlg* window = ActivateRead(5);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(nullptr, TypeIntoMMCID(window, "900"));
    plat::DeliverCloseRequest(FrontWindow());
    ASSERT_TRUE(RunUntil([&] { return window->GetWindow() == nullptr; }));
    EXPECT_TRUE(plat::ShownAlerts().empty()) << "no range box over a closing window";

    ASSERT_NE(nullptr, Activate(5));
    ASSERT_NE(nullptr, TypeIntoMMCID(window, "9"));
    fApp->GetInterfaceList()->ResetAll();
    ASSERT_TRUE(RunUntil([&] { return fApp->GetNumDeviceWindows() == 3; }));
    RunCurrentEventLoop(0.3);
    EXPECT_EQ(before, MmcIDOfUnit(unit)) << "an entry the user never left is not written";
    EXPECT_TRUE(plat::ShownAlerts().empty());

    // Left with Return, the same entry is written.
    DeviceDlg* rebuilt = ActivateRead(5);
    ASSERT_NE(nullptr, rebuilt);
    ASSERT_NE(nullptr, TypeIntoMMCID(rebuilt, "9"));
    PressKey(kReturn);
    EXPECT_TRUE(RunUntil([&] { return MmcIDOfUnit(unit) == 9; }));
}
