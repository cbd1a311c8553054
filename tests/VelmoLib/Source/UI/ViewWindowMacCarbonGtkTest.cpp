// The same window and view paths as the headless tests, on the GTK backend
// under a real X server (Xvfb in CI).

#include "ViewWindowMacCarbon.h"

#include "Bitmap.h"
#include "DisplayRequirement.h"
#include "MacWindows.h"
#include "MainLoopFixture.h"
#include "MenuBarHost.h"
#include "OSTextEditMac.h"
#include "UserInterface.h"
#include "WindowSurface.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Velmo::Point;
using Velmo::Rect;
using Velmo::Window;

// Before main: the test main keeps a backend choice that is already made.
// The accessibility bridge is kept out: it talks to a session bus that the test
// does not need and keeps its connection past exit.
const bool gChoseGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0;

// Counts close notices and ignores text and activation; the other two overrides have empty bodies.
// The window is created with a reference to this object, so it has to outlive the window.
class Client : public Window::WindowEventClient {
public:
    virtual ~Client() = default;
    void WindowClosedNotification(Window*) override { ++closes; }
    void DoTextInput(const UString&, uint32_t, unsigned char) override {}
    void WindowActivationChanged(Window*, bool) override {}
    int closes = 0;
};

// A view that fills itself with opaque red, so that a rendered pixel tells whether the view covers
// it. It counts draws and mouse-ups and keeps the click points in its own coordinates.
class Swatch : public Velmo::View {
public:
    void DoDraw(Velmo::DrawingContext& dc) override
    {
        ++draws;
        dc.FillRect(GetLocalRect(), Velmo::RGBAColor{1, 0, 0, 1});
    }
    void DoClick(const Point& p, uint32_t, bool) override { clicks.push_back(p); }
    void DoMouseUp(uint32_t) override { ++ups; }

    int draws = 0;
    int ups = 0;
    std::vector<Point> clicks;
};

// Gives each test a shown 200 x 120 window at screen position (60, 50) with the swatch at (30, 20)
// in it. The swatch is a plain member and not owned through the window, so TearDown has to
// separate the two.
class GtkWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gChoseGtk);
        // Comes before the first window call. googletest still runs TearDown when SetUp ends
        // early, so TearDown has to cope with a swatch that was never placed and a null window_.
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(plat::CurrentUIBackend(), plat::UIBackendKind::gtk);
        window_.reset(Window::Create(client_, UString("Swatches", UString::kUTF8), 200, 120, 4));
        swatch_.SetDimensions(50, 40);
        swatch_.PlaceInView(window_->GetRootView(), 30, 20);
        swatch_.ShowHide(true);
        window_->MoveTo(Point{60, 50}, false);
        window_->ShowHide(true);
    }

    void TearDown() override
    {
        // The swatch outlives the window, so it leaves the root view while that still exists.
        swatch_.RemoveFromSuperview();
        window_.reset();
    }

    Client client_;
    Swatch swatch_;
    std::unique_ptr<Window> window_;
};

TEST_F(GtkWindowTest, ARealWindowDrawsItsViewsWhenExposedAndWhenInvalidated)
{
    ASSERT_TRUE(MainLoopTesting::RunUntil([this] { return swatch_.draws > 0; }));
    // The count is read before Inval because the exposure may already have caused more than one
    // draw; the next wait needs a draw beyond this number, not a particular total.
    const int exposed = swatch_.draws;
    swatch_.Inval();
    ASSERT_TRUE(MainLoopTesting::RunUntil([this, exposed] { return swatch_.draws > exposed; }));

    const WindowRef platformWindow = FrontWindow();
    ASSERT_NE(platformWindow, nullptr);
    const auto picture = plat::RenderWindowContent(platformWindow);
    ASSERT_NE(picture, nullptr);
    // The swatch spans x 30 to 30 + 50 - 1 = 79 and y 20 to 20 + 40 - 1 = 59. The first two pixels
    // are its opposite corners and (80, 60) is the first one diagonally outside.
    EXPECT_EQ(picture->PixelAt(30, 20), (plat::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(picture->PixelAt(79, 59), (plat::Pixel{255, 0, 0, 255}));
    EXPECT_NE(picture->PixelAt(80, 60), (plat::Pixel{255, 0, 0, 255}));

    const Rect bounds = window_->GetRect();
    EXPECT_EQ(bounds.x, 60);
    EXPECT_EQ(bounds.y, 50);
    EXPECT_EQ(bounds.width, 200);
    EXPECT_EQ(bounds.height, 120);
    // Window origin plus view origin: 60 + 30 = 90 across and 50 + 20 = 70 down.
    EXPECT_EQ(swatch_.ViewToScreen(Point{0, 0}).x, 90);
    EXPECT_EQ(swatch_.ViewToScreen(Point{0, 0}).y, 70);
}

TEST_F(GtkWindowTest, InputOnARealWindowReachesTheViewUnderThePointer)
{
    ASSERT_TRUE(MainLoopTesting::RunUntil([] { return FrontWindow() != nullptr; }));
    const WindowRef platformWindow = FrontWindow();
    plat::DeliverFocusChange(platformWindow, true);
    plat::DeliverMousePress(platformWindow, plat::Point{35, 30}, 0, 1.0);
    plat::DeliverMouseRelease(platformWindow, plat::Point{35, 30}, 0);
    ASSERT_EQ(swatch_.clicks.size(), 1u);
    // The press is given in window content coordinates and arrives in the view's own: 35 - 30 = 5
    // and 30 - 20 = 10.
    EXPECT_EQ(swatch_.clicks[0].x, 5);
    EXPECT_EQ(swatch_.clicks[0].y, 10);
    EXPECT_EQ(swatch_.ups, 1);
    plat::DeliverCloseRequest(platformWindow);
    EXPECT_EQ(client_.closes, 1);
}

class IgnoringFieldClient : public Velmo::OSTextEditViewClient {
public:
    virtual ~IgnoringFieldClient() = default;
    bool FilterTextEditDoTextInput(Velmo::OSTextEdit*, UString const&, uint32_t, unsigned char) override
    {
        // The same answer for every key, whatever the text; the composed letter still has to show
        // up in the field below.
        return true;
    }
    void ActiveStateChanged(Velmo::OSTextEdit*, bool) override {}
};

// A key as GDK delivers it to the window: by key symbol, as the input method
// reads it.
void PressKey(GtkWidget* toplevel, guint keyval)
{
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference on the event's window, so the event needs one of its
        // own; without it the toplevel's window would lose a reference with each key.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        GdkDisplay* display = gtk_widget_get_display(toplevel);
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_widget_event(toplevel, event);
        gdk_event_free(event);
    }
}

TEST_F(GtkWindowTest, ADeadKeyComposesAnAccentedLetterInTheFieldBeingEdited)
{
    ASSERT_TRUE(MainLoopTesting::RunUntil([] { return FrontWindow() != nullptr; }));
    const WindowRef platformWindow = FrontWindow();
    GtkWidget* toplevel = plat::GetWindowToplevelWidget(platformWindow);
    // PressKey puts the toplevel's GdkWindow into the event, and a widget has none before it is
    // realized.
    ASSERT_TRUE(MainLoopTesting::RunUntil([toplevel] { return gtk_widget_get_realized(toplevel); }));
    plat::DeliverFocusChange(platformWindow, true);
    // Declared before the field, so it is destroyed after the field that holds its address.
    IgnoringFieldClient fieldClient;
    const std::unique_ptr<Velmo::OSTextEdit> field = Velmo::OSTextEdit::Create(&fieldClient, false);
    field->SetDimensions(100, 16);
    field->PlaceInView(window_->GetRootView(), 40, 70);
    field->ShowHide(true);
    field->Activate();

    for (const guint keyval : {guint{GDK_KEY_c}, guint{GDK_KEY_dead_acute}, guint{GDK_KEY_e}})
        PressKey(toplevel, keyval);
    // The bytes C3 A9 are the UTF-8 form of U+00E9. The dead key leaves no character of its own,
    // and the plain c before it passes unchanged.
    EXPECT_EQ(field->GetText().utf8_str(), "c\xC3\xA9") << "dead acute, then e: one accented letter";
    const std::optional<plat::Point> caret = plat::InputMethodCaretForTesting(platformWindow);
    ASSERT_TRUE(caret.has_value()) << "the input method was told where the field is";
    // The point is in window coordinates: the field's left edge, 40, and its bottom edge, 70 + 16
    // = 86.
    EXPECT_EQ(caret->x, 40);
    EXPECT_EQ(caret->y, 86);

    // Editing over, keys no longer go through the input method.
    field->Deactivate();
    // The same two keys that composed a letter above must now leave the text as it was.
    PressKey(toplevel, GDK_KEY_dead_acute);
    PressKey(toplevel, GDK_KEY_e);
    EXPECT_EQ(field->GetText().utf8_str(), "c\xC3\xA9");
    // The field is a local that dies before the fixture's window, so it is taken out of the root
    // view first.
    field->RemoveFromSuperview();
}

} // namespace
