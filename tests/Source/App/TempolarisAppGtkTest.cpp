// The console application on the GTK backend under a (virtual) display,
// against the emulated rack units: real windows that open where they were
// closed, and that show drawn content.

#include "TempolarisAppFixture.h"

#include "DisplayRequirement.h"
#include "UserInterface.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace AppTesting;

namespace {

// Chosen before the test main picks its headless default, which never overrides.
const bool kOnGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0;

class TempolarisAppGtkTest : public AppFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOnGtk);
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(plat::UIBackendKind::gtk, plat::CurrentUIBackend());
        AppFixture::SetUp();
    }
};

// The colours in a band of rows of the bitmap, sampled every other pixel.
std::set<uint32_t> Colours(const plat::Bitmap& bitmap, int top = 0, int bottom = -1)
{
    std::set<uint32_t> colours;
    const int end = bottom < 0 ? bitmap.Height() : std::min(bottom, bitmap.Height());
    for (int y = top; y < end; y += 2) {
        for (int x = 0; x < bitmap.Width(); x += 2) {
            const plat::Pixel p = bitmap.PixelAt(x, y);
            colours.insert(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
        }
    }
    return colours;
}

// The pixels of a band of rows, to tell drawings apart.
std::vector<uint32_t> Pixels(const plat::Bitmap& bitmap, int top, int bottom)
{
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

TEST_F(TempolarisAppGtkTest, EveryDeviceHasAWindowWhoseTransportPanelAndTabsShowDrawnContent)
{
    ASSERT_EQ(3U, fApp->GetNumDeviceWindows());
    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        DeviceDlg* window = fApp->GetDeviceWindow(i);
        ASSERT_NE(nullptr, window->GetWindow());
        const std::string name = window->GetName().utf8_str();
        EXPECT_EQ(name, fApp->GetFileMenu().GetMenuItemText(static_cast<short>(i + 1)).utf8_str());
        const Velmo::TabControl& tabs = window->GetTabControl();
        ASSERT_EQ(5U, tabs.GetTabCount());
        window->GetWindow()->Activate();
        RunCurrentEventLoop(0.2);
        const int pageTop = static_cast<int>(tabs.GetRect().y + Velmo::TabControl::kPageOrigin.y);
        const int pageBottom = pageTop + static_cast<int>(Velmo::TabControl::kPageSize.height);
        std::vector<std::vector<uint32_t>> pages;
        for (size_t tab = 0; tab < tabs.GetTabCount(); ++tab) {
            ClickCentreOf(window, *tabs.GetTab(tab));
            RunCurrentEventLoop(0.2);
            ASSERT_TRUE(tabs.GetTab(tab)->IsSelected()) << name << " tab " << tab;
            const auto bitmap = plat::RenderWindowContent(FrontWindow());
            ASSERT_NE(nullptr, bitmap);
            const int panelBottom = static_cast<int>(window->GetTransportPage().GetRect().height);
            EXPECT_GT(Colours(*bitmap, 0, panelBottom).size(), 16U) << name << ": the transport panel looks blank";
            EXPECT_GT(Colours(*bitmap, pageTop, pageBottom).size(), 8U) << name << " tab " << tab << " looks blank";
            pages.push_back(Pixels(*bitmap, pageTop, pageBottom));
            for (size_t earlier = 0; earlier < tab; ++earlier)
                EXPECT_NE(pages[earlier], pages[tab]) << name << ": tabs " << earlier << " and " << tab << " look alike";
        }
    }
}

TEST_F(TempolarisAppGtkTest, OnAFirstStartTheWindowsOpenApartEachWhollyOnTheScreen)
{
    // Where the window system has put them, once it has.
    RunCurrentEventLoop(0.5);
    const MacRect screen = GetMainScreenWorkArea();
    std::set<std::pair<float, float>> places;
    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        Velmo::Window* window = fApp->GetDeviceWindow(i)->GetWindow();
        ASSERT_NE(nullptr, window);
        MacRect structure;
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
    const Velmo::Rect placed = window->GetWindow()->GetRect();
    for (int round = 0; round < 3; ++round) {
        window->GetWindow()->Activate();
        plat::DeliverCloseRequest(FrontWindow());
        ASSERT_TRUE(RunUntil([&] { return window->GetWindow() == nullptr; }));
        ASSERT_TRUE(Choose(FileItem(name.c_str())));
        ASSERT_TRUE(RunUntil([&] { return window->GetWindow() != nullptr; }));
        RunCurrentEventLoop(0.3);
        const Velmo::Rect reopened = window->GetWindow()->GetRect();
        EXPECT_EQ(placed.x, reopened.x) << "round " << round;
        EXPECT_EQ(placed.y, reopened.y) << "round " << round;
    }
}
