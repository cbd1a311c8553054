// The console application on the GTK backend under a (virtual) display,
// against the emulated rack units: real windows that open where they were
// closed, and that show drawn content.

#include "TempolarisAppFixture.h"

#include "DisplayRequirement.h"
#include "UserInterface.h"
#include "VideoView.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace AppTesting;

namespace {

// Chosen before the test main picks its headless default, which never overrides.
const bool kOnGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0;

// Checks that have to hold before a test may open windows: the environment was set, a display is
// there and the GTK backend is the one in use. Only then does the base fixture set up.
class TempolarisAppGtkTest : public AppFixture {
protected:
    void SetUp() override
    {
        // True only when both setenv calls returned 0, so a failed change of the environment stops
        // the test here.
        ASSERT_TRUE(kOnGtk);
        SKIP_WITHOUT_DISPLAY();
        // Compared before the base fixture runs, so a run on another backend stops here and does
        // not go on to judge windows drawn by something else.
        ASSERT_EQ(plat::UIBackendKind::gtk, plat::CurrentUIBackend());
        AppFixture::SetUp();
    }
};

// The colours in a band of rows of the bitmap, sampled every other pixel.
std::set<uint32_t> Colours(const plat::Bitmap& bitmap, int top = 0, int bottom = -1)
{
    // A set keeps one entry per distinct colour, so its size tells a drawn area from a flat fill,
    // which gives 1.
    std::set<uint32_t> colours;
    // A negative bottom means down to the last row, and one past the bitmap is cut to its height.
    // The top is not clamped, so callers must pass 0 or more; a band with top at or below end
    // gives an empty set.
    const int end = bottom < 0 ? bitmap.Height() : std::min(bottom, bitmap.Height());
    for (int y = top; y < end; y += 2) {
        for (int x = 0; x < bitmap.Width(); x += 2) {
            const plat::Pixel p = bitmap.PixelAt(x, y);
            // Packed as 0xRRGGBB: red 1, green 2, blue 3 becomes 0x010203.
            colours.insert(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
        }
    }
    return colours;
}

// The pixels of a band of rows, to tell drawings apart.
std::vector<uint32_t> Pixels(const plat::Bitmap& bitmap, int top, int bottom)
{
    // Unlike the colour count this takes every pixel, row by row, so two vectors from the same
    // band of equally wide bitmaps differ as soon as one pixel does.
    std::vector<uint32_t> pixels;
    for (int y = top; y < std::min(bottom, bitmap.Height()); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const plat::Pixel p = bitmap.PixelAt(x, y);
            pixels.push_back(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
        }
    }
    return pixels;
}

} // namespace

// Walks every device window and each of its tabs, renders the window after each click and judges
// bands of rows by their number of colours. Pages of one window are also compared with each other,
// so a tab that switches without redrawing is caught.
TEST_F(TempolarisAppGtkTest, EveryDeviceHasAWindowWhosePanelsAndTabsShowDrawnContent)
{
    ASSERT_EQ(3U, fApp->GetNumDeviceWindows());
    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        DeviceDlg* window = fApp->GetDeviceWindow(i);
        ASSERT_NE(nullptr, window->GetWindow());
        const std::string name = window->GetName().utf8_str();
        // The menu counts its items from 1, so the window at index 0 is item 1.
        EXPECT_EQ(name, fApp->GetFileMenu().GetMenuItemText(static_cast<short>(i + 1)).utf8_str());
        const Velmo::TabControl& tabs = window->GetTabControl();
        ASSERT_EQ(6U, tabs.GetTabCount()) << "a pedal tab beside the five";
        // The rendering below takes FrontWindow(), so this window has to be in front first.
        window->GetWindow()->Activate();
        // The rack sync interface controls two machines: their strips stand
        // between the transport panel and the tabs.
        const size_t machines = WindowType(window) == 3 ? 2 : 0;
        // The strips push the tabs down, so the rows of the page are measured only after the
        // expected number has appeared.
        ASSERT_TRUE(RunUntil([&] { return window->GetMachineControlPanel().GetNumStrips() == machines; })) << name;
        RunCurrentEventLoop(0.2);
        // The page's first row within the window: where the tab control starts plus the page's
        // offset inside it.
        const int pageTop = static_cast<int>(tabs.GetRect().y + Velmo::TabControl::kPageOrigin.y);
        const int pageBottom = pageTop + static_cast<int>(Velmo::TabControl::kPageSize.height);
        std::vector<std::vector<uint32_t>> pages;
        for (size_t tab = 0; tab < tabs.GetTabCount(); ++tab) {
            ClickCentreOf(window, *tabs.GetTab(tab));
            RunCurrentEventLoop(0.2);
            ASSERT_TRUE(tabs.GetTab(tab)->IsSelected()) << name << " tab " << tab;
            const auto bitmap = plat::RenderWindowContent(FrontWindow());
            ASSERT_NE(nullptr, bitmap);
            // The panel starts at row 0, so its height is also the row where it ends.
            const int panelBottom = static_cast<int>(window->GetTransportPage().GetRect().height);
            EXPECT_GT(Colours(*bitmap, 0, panelBottom).size(), 16U) << name << ": the transport panel looks blank";
            if (machines > 0) {
                // Only with machines: without strips there is no band between panel and tabs, and
                // the colour count would be 0.
                EXPECT_GT(Colours(*bitmap, panelBottom, static_cast<int>(tabs.GetRect().y)).size(), 16U)
                    << name << ": the machine strips look blank";
            }
            EXPECT_GT(Colours(*bitmap, pageTop, pageBottom).size(), 8U) << name << " tab " << tab << " looks blank";
            pages.push_back(Pixels(*bitmap, pageTop, pageBottom));
            // Each page is held against all earlier ones, which for 6 tabs makes 15 pairs.
            for (size_t earlier = 0; earlier < tab; ++earlier)
                EXPECT_NE(pages[earlier], pages[tab]) << name << ": tabs " << earlier << " and " << tab << " look alike";
        }
    }
}

// The same with the default set of units, the sync boxes on their DIN ports among them.
class TempolarisAppGtkSyncBoxTest : public TempolarisAppGtkTest {
protected:
    // Only the description changes; the display and backend checks in SetUp are inherited.
    hardware::HardwareDescription Hardware() override { return hardware::DefaultHardwareDescription(); }
};

TEST_F(TempolarisAppGtkSyncBoxTest, TheSyncBoxsVideoAndSyncTabsAreDrawnAndTheVideoTabTakesClicks)
{
    DeviceDlg* window = WindowOfType(7);
    ASSERT_NE(nullptr, window);
    ASSERT_NE(nullptr, window->GetWindow());
    const Velmo::TabControl& tabs = window->GetTabControl();
    ASSERT_EQ(2U, tabs.GetTabCount());
    // The cast gives null if the first tab holds another kind of page, and the next line then
    // stops the test.
    auto* video = dynamic_cast<Velmo::VideoView*>(tabs.GetTab(0)->GetPage());
    ASSERT_NE(nullptr, video);
    ASSERT_TRUE(RunUntil([&] { return video->DisplayList().Cell(4).GetText().utf8_str() == "User text 1"; }))
        << "the box read whole";
    window->GetWindow()->Activate();
    RunCurrentEventLoop(0.2);
    const int pageTop = static_cast<int>(tabs.GetRect().y + Velmo::TabControl::kPageOrigin.y);
    const int pageBottom = pageTop + static_cast<int>(Velmo::TabControl::kPageSize.height);
    std::vector<std::vector<uint32_t>> pages;
    for (size_t tab = 0; tab < tabs.GetTabCount(); ++tab) {
        ClickCentreOf(window, *tabs.GetTab(tab));
        RunCurrentEventLoop(0.2);
        ASSERT_TRUE(tabs.GetTab(tab)->IsSelected()) << "tab " << tab;
        const auto bitmap = plat::RenderWindowContent(FrontWindow());
        ASSERT_NE(nullptr, bitmap);
        EXPECT_GT(Colours(*bitmap, pageTop, pageBottom).size(), 8U) << "tab " << tab << " looks blank";
        pages.push_back(Pixels(*bitmap, pageTop, pageBottom));
    }
    EXPECT_NE(pages[0], pages[1]) << "the video and sync tabs look alike";

    // The overlay switched on with the mouse reaches the box's memory.
    ClickCentreOf(window, *tabs.GetTab(0));
    // Reads the first byte of the overlay's property straight from the emulated box. The value
    // stays 0xFF when the property is not found, so a missing one fails the check for 0 below and
    // does not pass as switched off.
    const auto windowFlags = [&] {
        uint8_t flags = 0xFF;
        fAttachment->withSyncBox(0, [&](hardware::SyncBox& box) {
            if (const hardware::SyncBoxProperty* property = box.memory().find({0x02, 0x00, 0x40}))
                flags = property->data.at(0);
        });
        return flags;
    };
    // The starting state is pinned down, or the wait for 1 after the click could succeed without
    // the click having done anything.
    ASSERT_EQ(0, windowFlags());
    ClickCentreOf(window, video->OverlayBox());
    EXPECT_TRUE(RunUntil([&] { return windowFlags() == 1; }));
    EXPECT_TRUE(video->OverlayBox().IsOn());
}

TEST_F(TempolarisAppGtkTest, TheMachinePanelOpensAndCollapsesWithTheUnitsMachinesAndTakesClicks)
{
    DeviceDlg* window = WindowOfType(3);
    ASSERT_NE(nullptr, window);
    const size_t unit = UnitOfType(3);
    Velmo::MMCDevicesPg& machines = window->GetMachineControlPanel();
    // The heights below are taken with both strips open, since they serve as the measure for the
    // collapsed and the reopened window.
    ASSERT_TRUE(RunUntil([&] { return machines.GetNumStrips() == 2; }));
    window->GetWindow()->Activate();
    RunCurrentEventLoop(0.2);
    const float transportHeight = window->GetTransportPage().GetRect().height;
    const float tabsHeight = window->GetTabControl().GetRect().height;
    const float stripsHeight = machines.GetRect().height;
    // The three parts are stacked without a gap, and the later checks add and subtract the strips'
    // height on that basis.
    EXPECT_EQ(transportHeight + stripsHeight + tabsHeight, window->GetWindow()->GetRect().height);

    // A click on a strip's track arm reaches that machine.
    const auto readyOf = [&](size_t machine) {
        std::array<uint8_t, 2> ready{};
        fAttachment->withUnit(unit, [&](hardware::RackUnit& rack) {
            ready = rack.memory().machineControl().machines.at(machine).recordReady;
        });
        return ready;
    };
    ClickCentreOf(window, machines.Strip(1).RecordEnable(0));
    // Any bit set in either byte counts, as the array was all zero to begin with.
    EXPECT_TRUE(RunUntil([&] { return readyOf(1) != std::array<uint8_t, 2>{}; }));
    EXPECT_TRUE(machines.Strip(1).RecordEnable(0).IsOn());

    // The unit's machines go: "Refresh" reads it again (the transport takes
    // a new count once seen twice), the panel collapses and the window with it.
    const auto setMachines = [&](uint8_t count) {
        // The whole block is copied, byte 11 replaced and the block written back, so the other
        // parameters keep their values.
        fAttachment->withUnit(unit, [&](hardware::RackUnit& rack) {
            auto message = rack.memory().globalParameters();
            message[11] = count;
            rack.memory().writeGlobalParameters(message.data());
        });
    };
    // Refreshes up to four times and stops once the count fits, which leaves room for a count that
    // is taken up only on a repeated reading. A menu item that cannot be chosen ends it with
    // false.
    const auto refreshUntil = [&](size_t strips) {
        for (int read = 0; read < 4 && machines.GetNumStrips() != strips; ++read) {
            if (!Choose(FileItem("Refresh")))
                return false;
            RunCurrentEventLoop(0.5);
        }
        return machines.GetNumStrips() == strips;
    };
    setMachines(0);
    ASSERT_TRUE(refreshUntil(0));
    EXPECT_FALSE(machines.IsVisible());
    ASSERT_TRUE(RunUntil([&] { return window->GetWindow()->GetRect().height == transportHeight + tabsHeight; }));
    // The tabs move up to where the strips began.
    EXPECT_EQ(transportHeight, window->GetTabControl().GetRect().y);
    const auto collapsed = plat::RenderWindowContent(FrontWindow());
    ASSERT_NE(nullptr, collapsed);
    // The rendered bitmap has to shrink too, which shows that the real window was resized and not
    // only the layout's figures.
    EXPECT_EQ(static_cast<int>(transportHeight + tabsHeight), collapsed->Height());

    // The way back: the same count as at the start has to restore the same heights.
    setMachines(2);
    ASSERT_TRUE(refreshUntil(2));
    EXPECT_TRUE(machines.IsVisible());
    ASSERT_TRUE(RunUntil([&] {
        return window->GetWindow()->GetRect().height == transportHeight + stripsHeight + tabsHeight;
    }));
    EXPECT_EQ(transportHeight + stripsHeight, window->GetTabControl().GetRect().y);
    const auto opened = plat::RenderWindowContent(FrontWindow());
    ASSERT_NE(nullptr, opened);
    EXPECT_GT(Colours(*opened, static_cast<int>(transportHeight), static_cast<int>(transportHeight + stripsHeight))
                  .size(),
              16U)
        << "the strips are drawn again";
}

TEST_F(TempolarisAppGtkTest, OnAFirstStartTheWindowsOpenApartEachWhollyOnTheScreen)
{
    // Where the window system has put them, once it has.
    RunCurrentEventLoop(0.5);
    const MacRect screen = GetMainScreenWorkArea();
    // Equal corners fall together in the set, so its size drops below the number of windows if two
    // open at the same place. Windows may still overlap.
    std::set<std::pair<float, float>> places;
    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        Velmo::Window* window = fApp->GetDeviceWindow(i)->GetWindow();
        ASSERT_NE(nullptr, window);
        MacRect structure;
        // The structure region takes in the title bar and frame, so the screen limits apply to the
        // whole window and not just its content.
        ASSERT_EQ(noErr, GetWindowBounds(window->GetPlatformWindow(), kWindowStructureRgn, &structure));
        EXPECT_GE(structure.left, screen.left) << i;
        EXPECT_GE(structure.top, screen.top) << i;
        EXPECT_LE(structure.right, screen.right) << i;
        EXPECT_LE(structure.bottom, screen.bottom) << i;
        places.insert({window->GetRect().x, window->GetRect().y});
    }
    EXPECT_EQ(fApp->GetNumDeviceWindows(), places.size()) << "no window hides another";
}

TEST_F(TempolarisAppGtkTest, AClosedWindowReopensWhereItWasWithoutCreeping)
{
    // Without a window manager the display gives no focus, so the window is
    // closed through its close box and reopened through its menu item, which
    // need none.
    DeviceDlg* window = WindowOfType(3);
    ASSERT_NE(nullptr, window);
    const std::string name = window->GetName().utf8_str();
    window->GetWindow()->MoveTo(Velmo::Point{150, 180}, true);
    ASSERT_TRUE(RunUntil([&] { return window->GetWindow()->GetRect().x == 150; }));
    // The later comparison is with the place the window reports after the move, not with the
    // requested 150, 180.
    const Velmo::Rect placed = window->GetWindow()->GetRect();
    // Every round is compared with the first place, so a shift of one pixel per round would show
    // as 1, 2 and 3.
    for (int round = 0; round < 3; ++round) {
        window->GetWindow()->Activate();
        plat::DeliverCloseRequest(FrontWindow());
        // Closing drops the window while the device dialog stays, which is why the same pointer
        // serves in every round.
        ASSERT_TRUE(RunUntil([&] { return window->GetWindow() == nullptr; }));
        ASSERT_TRUE(Choose(FileItem(name.c_str())));
        ASSERT_TRUE(RunUntil([&] { return window->GetWindow() != nullptr; }));
        RunCurrentEventLoop(0.3);
        const Velmo::Rect reopened = window->GetWindow()->GetRect();
        EXPECT_EQ(placed.x, reopened.x) << "round " << round;
        EXPECT_EQ(placed.y, reopened.y) << "round " << round;
    }
}
