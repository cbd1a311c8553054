// The tab control in a real window on the GTK backend (Xvfb in CI): the pixels
// of its headers and pages, and a header chosen by a real click.

#include "TabControl.h"

#include "Bitmap.h"
#include "DisplayRequirement.h"
#include "MacWindows.h"
#include "MainLoopFixture.h"
#include "TextLayout.h"
#include "UserInterface.h"
#include "ViewWindowMacCarbon.h"
#include "WidgetFixture.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Velmo::Point;
using Velmo::Window;
using WidgetTesting::U;

// Before main: the test main keeps a backend choice that is already made.
const bool gChoseGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0;

class Client : public Window::WindowEventClient {
public:
    virtual ~Client() = default;
    void WindowClosedNotification(Window*) override {}
    void DoTextInput(const UString&, uint32_t, unsigned char) override {}
    void WindowActivationChanged(Window*, bool) override {}
};

// A page that fills itself with one colour.
class ColourPage : public Velmo::View {
public:
    explicit ColourPage(Velmo::RGBAColor colour) : fColour(colour) {}
    void DoDraw(Velmo::DrawingContext& dc) override { dc.FillRect(GetLocalRect(), fColour); }

private:
    Velmo::RGBAColor fColour;
};

class TabControlGtkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gChoseGtk);
        SKIP_WITHOUT_DISPLAY();
        plat::SelectTextBackend(plat::TextBackend::fake);
        WidgetTesting::WriteTestImages();
        window_.reset(Window::Create(client_, U("Tabs"), 477, 354, 4));
        ASSERT_NE(window_, nullptr);
        control_.PlaceInView(window_->GetRootView(), 0, 0);
        control_.Init();
        for (auto& page : pages_)
            control_.AddView(page.get(), U("Sync"));
        control_.Set(0);
        window_->MoveTo(Point{40, 40}, false);
        window_->ShowHide(true);
        ASSERT_TRUE(MainLoopTesting::RunUntil([] { return FrontWindow() != nullptr; }));
    }

    void TearDown() override
    {
        control_.RemoveFromSuperview();
        window_.reset();
    }

    plat::Pixel PageCentre()
    {
        const auto picture = plat::RenderWindowContent(FrontWindow());
        EXPECT_NE(picture, nullptr);
        return picture != nullptr ? picture->PixelAt(240, 200) : plat::Pixel{};
    }

    Client client_;
    std::vector<std::unique_ptr<ColourPage>> pages_ = [] {
        std::vector<std::unique_ptr<ColourPage>> pages;
        pages.push_back(std::make_unique<ColourPage>(Velmo::RGBAColor{1, 0, 0, 1}));
        pages.push_back(std::make_unique<ColourPage>(Velmo::RGBAColor{0, 0, 1, 1}));
        return pages;
    }();
    Velmo::TabControl control_;
    std::unique_ptr<Window> window_;
};

TEST_F(TabControlGtkTest, TheSelectedPageIsOnScreenAndAClickOnAHeaderSwitchesIt)
{
    EXPECT_EQ(PageCentre(), (plat::Pixel{255, 0, 0, 255}));
    // Two 44-point headers centred in 477: the second spans 239 .. 283 at y 8 .. 34.
    const WindowRef platformWindow = FrontWindow();
    plat::DeliverFocusChange(platformWindow, true);
    plat::DeliverMousePress(platformWindow, plat::Point{260, 20}, 0, 1.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{260, 20}, 0);
    EXPECT_EQ(control_.GetActive(), 1u);
    EXPECT_EQ(PageCentre(), (plat::Pixel{0, 0, 255, 255}));
    // The header row is drawn from its images: not one colour with the page.
    const auto picture = plat::RenderWindowContent(platformWindow);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->PixelAt(200, 10), picture->PixelAt(260, 10)) << "the on and off headers differ";
}

} // namespace
