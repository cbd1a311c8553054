// The console application on the GTK backend under a (virtual) display,
// against the emulated rack units: real windows that open where they were
// closed, and that show drawn content.

#include "TempolarisAppFixture.h"

#include "DisplayRequirement.h"
#include "UserInterface.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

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

size_t ColourCount(const plat::Bitmap& bitmap)
{
    std::set<uint32_t> colours;
    for (int y = 0; y < bitmap.Height(); y += 2) {
        for (int x = 0; x < bitmap.Width(); x += 2) {
            const plat::Pixel p = bitmap.PixelAt(x, y);
            colours.insert(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
        }
    }
    return colours.size();
}

} // namespace

TEST_F(TempolarisAppGtkTest, EveryDeviceHasAWindowWithItsTabsAndDrawnContent)
{
    ASSERT_EQ(3U, fApp->GetNumDeviceWindows());
    for (size_t i = 0; i < fApp->GetNumDeviceWindows(); ++i) {
        DeviceDlg* window = fApp->GetDeviceWindow(i);
        ASSERT_NE(nullptr, window->GetWindow());
        EXPECT_EQ(window->GetName().utf8_str(), fApp->GetFileMenu().GetMenuItemText(static_cast<short>(i + 1)).utf8_str());
        ASSERT_EQ(1U, window->GetTabControl().GetTabCount());
        window->GetWindow()->Activate();
        RunCurrentEventLoop(0.2);
        const auto bitmap = plat::RenderWindowContent(FrontWindow());
        ASSERT_NE(nullptr, bitmap);
        EXPECT_GT(ColourCount(*bitmap), 16U) << window->GetName().utf8_str();
    }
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
