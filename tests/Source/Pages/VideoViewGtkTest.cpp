// The video overlay page in a real window on the GTK backend (Xvfb in CI),
// with a stand-in overlay: the page's pixels, the overlay switched off with a
// click, and a user text typed into a cell with the keyboard.

#include "VideoView.h"

#include "AccessoryFakes.h"
#include "Bitmap.h"
#include "MacWindows.h"
#include "MainLoopFixture.h"
#include "PageFakes.h"
#include "UserInterface.h"
#include "ViewWindowMacCarbon.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Velmo::Point;
using Velmo::Window;

// Before main: the test main keeps a backend choice that is already made.
const bool gChoseGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0;

// Sent as a key code with empty text, to end an edit in a cell.
constexpr unsigned char kReturn = 13;

// Window::Create takes an event client. These tests need none of its notifications, so the
// overrides do nothing.
class Client : public Window::WindowEventClient {
public:
    virtual ~Client() = default;
    void WindowClosedNotification(Window*) override {}
    void DoTextInput(const UString&, uint32_t, unsigned char) override {}
    void WindowActivationChanged(Window*, bool) override {}
};

class VideoViewGtkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gChoseGtk);
        if (!plat::InitUserInterface())
            GTEST_SKIP() << "no X display";
        video_.cells[0] = 0x05;
        video_.cells[1] = 0x40;
        video_.cells[2] = 0x03;
        video_.lines[0] = "Reel 1";
        device_.video = &video_;
        window_.reset(Window::Create(client_, UString("Video", UString::kASCII), 467, 309, 4));
        ASSERT_NE(window_, nullptr);
        page_.PlaceInView(window_->GetRootView(), 0, 0);
        page_.SetDimensions(467, 309);
        page_.ShowHide(true);
        page_.Init(&device_);
        window_->MoveTo(Point{40, 40}, false);
        window_->ShowHide(true);
        // The window becomes the front window only as the event loop runs, and every later event
        // is delivered to FrontWindow().
        ASSERT_TRUE(MainLoopTesting::RunUntil([] { return FrontWindow() != nullptr; }));
        plat::DeliverFocusChange(FrontWindow(), true);
        // Empties the call log, so each test sees only the calls its own input causes.
        video_.TakeCalls();
    }

    // The page is a member and outlives the window, so it is taken out of the window's view tree
    // first. GoogleTest also runs this after a skipped SetUp, when window_ is still null.
    void TearDown() override
    {
        page_.RemoveFromSuperview();
        window_.reset();
    }

    // Where point p of view lies in the window's content.
    Point InContent(const Velmo::View& view, const Point& p)
    {
        // Goes by way of screen coordinates: with the content's corner at (40, 40), a screen point
        // (52, 70) becomes (12, 30).
        const Point onScreen = view.ViewToScreen(p);
        const Velmo::Rect content = window_->GetRect();
        return Point{onScreen.x - content.x, onScreen.y - content.y};
    }

    // A press and release at point p of view, as the window system delivers them.
    void ClickAt(const Velmo::View& view, const Point& p)
    {
        const Point at = InContent(view, p);
        // Press times grow by 10 with each click, so two clicks on the same spot do not carry the
        // same time.
        clickTime_ += 10;
        plat::DeliverMousePress(FrontWindow(), plat::Point{at.x, at.y}, 0, clickTime_);
        plat::DeliverMouseRelease(FrontWindow(), plat::Point{at.x, at.y}, 0);
        RunCurrentEventLoop(0.05);
    }

    // The distinct colours in a rectangle of the window's content.
    std::set<uint32_t> Colours(const Velmo::Rect& r)
    {
        std::set<uint32_t> colours;
        const auto picture = plat::RenderWindowContent(FrontWindow());
        EXPECT_NE(picture, nullptr);
        // EXPECT_NE lets the function go on, and ASSERT_NE cannot be used in a function that
        // returns a value, so the null picture needs its own return.
        if (picture == nullptr)
            return colours;
        // The rectangle is cut off at the picture's right and lower edges, so PixelAt is not asked
        // for a pixel beyond them.
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height) && y < picture->Height(); ++y) {
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width) && x < picture->Width(); ++x) {
                const plat::Pixel p = picture->PixelAt(x, y);
                // Packs the colour as 0xRRGGBB: red 255, green 0, blue 16 gives 0xFF0010.
                // CellTextShows unpacks it the same way.
                colours.insert(static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 | p.blue);
            }
        }
        return colours;
    }
    // Whether the cell's text shows: pixels of the kit's green in the cell.
    bool CellTextShows(uint8_t cell)
    {
        const Velmo::DisplayListItem& item = page_.DisplayList().Cell(cell);
        const Point corner = InContent(item, Point{0, 0});
        const Velmo::Size size = item.GetDimensions();
        for (const uint32_t colour : Colours(Velmo::Rect{corner.x, corner.y, size.width, size.height})) {
            const uint32_t red = colour >> 16;
            const uint32_t green = colour >> 8 & 0xFF;
            // White also has a high green value, so red must be low as well: 0x00FF00 counts as
            // text, 0xFFFFFF does not.
            if (green > 200 && red < 120)
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the client, the overlay and the device outlive
    // the page and the window that use them.
    Client client_;
    page_fakes::FakeVideo video_;
    page_fakes::FakeDevice device_;
    Velmo::VideoView page_;
    std::unique_ptr<Window> window_;
    double clickTime_ = 1;
};

TEST_F(VideoViewGtkTest, ThePageIsDrawnWithItsMonitorControlsAndCells)
{
    // A blank area would have a single colour, so more than eight means that controls were drawn
    // there.
    EXPECT_GT(Colours(Velmo::Rect{10, 25, 262, 272}).size(), 8U) << "the monitor and the cell list";
    EXPECT_GT(Colours(Velmo::Rect{275, 25, 190, 210}).size(), 8U) << "the menus, the check box and the sliders";
    EXPECT_TRUE(CellTextShows(0));
    EXPECT_TRUE(CellTextShows(1)) << "user text line 0";
    EXPECT_FALSE(CellTextShows(5)) << "an empty cell";
}

TEST_F(VideoViewGtkTest, AClickOnTheOverlayBoxSwitchesTheOverlayOffAndHidesTheCells)
{
    ASSERT_TRUE(page_.OverlayBox().IsOn());
    ClickAt(page_.OverlayBox(), Point{5, 5});
    // TakeCalls also empties the log, so the second click is checked for its own call only.
    EXPECT_EQ(std::vector<std::string>{"flags 0"}, video_.TakeCalls());
    EXPECT_FALSE(CellTextShows(0));
    ClickAt(page_.OverlayBox(), Point{5, 5});
    EXPECT_EQ(std::vector<std::string>{"flags 1"}, video_.TakeCalls());
    EXPECT_TRUE(CellTextShows(0));
}

TEST_F(VideoViewGtkTest, TextTypedIntoAUserTextCellReachesTheBoxWhenTheCellIsLeft)
{
    Velmo::DisplayListItem& cell = page_.DisplayList().Cell(1);
    ClickAt(cell, Point{40, 7});
    ASSERT_TRUE(cell.IsEditing());
    // With the old text selected, the first typed character replaces "Reel 1" instead of adding to
    // it.
    cell.GetEditor()->SelectAll();
    for (const char c : std::string("Reel 2"))
        plat::DeliverKey(FrontWindow(), plat::KeyInput{std::u16string(1, static_cast<char16_t>(c)),
                                                       static_cast<uint8_t>(c), 0});
    plat::DeliverKey(FrontWindow(), plat::KeyInput{std::u16string(), kReturn, 0});
    RunCurrentEventLoop(0.05);
    // A single call with the whole text: the keys typed before Return sent nothing by themselves.
    EXPECT_EQ(std::vector<std::string>{"text 0 \"Reel 2\""}, video_.TakeCalls());
    EXPECT_FALSE(cell.IsEditing());
    EXPECT_EQ("Reel 2", cell.GetText().utf8_str());
    EXPECT_TRUE(CellTextShows(1));
}

} // namespace
