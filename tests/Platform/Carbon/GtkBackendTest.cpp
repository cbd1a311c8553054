// The window layer on GTK under a real X server (Xvfb in CI, no window
// manager): the same entry points and answers as headless, with real windows.

#include "CarbonKeyboard.h"
#include "DisplayRequirement.h"
#include "MainLoopFixture.h"
#include "MenuBarHost.h"
#include "Scrap.h"
#include "UserInterface.h"
#include "WindowTesting.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace WindowTesting;

namespace {

// Each test starts from a working GTK display connection or is skipped. The two helpers ask GTK
// itself where the content is, so that a test can compare the window layer's stored bounds with
// what the X server has really done.
class GtkBackendTest : public MainLoopFixture {
protected:
    static void SetUpTestSuite()
    {
        // Set for the whole suite, before the first SetUp initializes the user interface, because
        // the backend choice and GDK's settings have to be in the environment by then. The last
        // argument overwrites a value inherited from the shell.
        setenv("TEMPOLARIS_UI", "gtk", 1);
        // GDK's simulated clicks are sent X events, which GDK reads only from
        // the core protocol, not from the input extension it prefers.
        setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
        // No accessibility bus on a test server: its bridge only waits and leaks.
        setenv("NO_AT_BRIDGE", "1", 1);
    }

    void SetUp() override
    {
        // Without a display the test is skipped, not failed; the skip leaves SetUp at once and the
        // test body does not run.
        if (!plat::InitUserInterface()) {
            GTEST_SKIP() << testing_helpers::kNoDisplayReason;
        }
        // Without this check the tests could run against another backend and prove nothing about
        // GTK.
        ASSERT_EQ(plat::UIBackendKind::gtk, plat::CurrentUIBackend());
    }

    // The toplevel holds one box, and the content area is the last child in it, so the lookup
    // works with or without a menu bar packed before it. A change in the packing order would make
    // the helper measure the wrong widget.
    static GtkWidget* ContentWidget(WindowRef window)
    {
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(plat::GetWindowToplevelWidget(window)));
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        GtkWidget* area = GTK_WIDGET(g_list_last(children)->data);
        // Frees only the list cells; the widgets still belong to the box.
        g_list_free(children);
        return area;
    }

    // Where X has the content now, in global coordinates.
    static std::optional<MacRect> ContentOnScreen(WindowRef window)
    {
        GtkWidget* area = ContentWidget(window);
        // Before it is mapped the area has no place on the screen to report. The empty answer
        // equals no rectangle, so a wait that compares against one simply goes on.
        if (!gtk_widget_get_mapped(area)) {
            return std::nullopt;
        }
        gint x = 0;
        gint y = 0;
        gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
        // MacRect is ordered top, left, bottom, right, so y comes before x.
        return MacRect{y, x, y + gtk_widget_get_allocated_height(area), x + gtk_widget_get_allocated_width(area)};
    }
};

TEST_F(GtkBackendTest, ARealWindowShowsWhereItWasMovedAndTakesItsNewSize)
{
    const WindowHolder window = MakeWindow(400, 300);
    MoveWindow(window.get(), 100, 80, false);
    ShowWindow(window.get());
    // Moved to x 100, y 80 with a content of 400 by 300: top 80, left 100, bottom 80 + 300 = 380,
    // right 100 + 400 = 500.
    const MacRect expected{80, 100, 380, 500};
    MacRect requested;
    // The bounds must answer with the requested place at once, before the loop has run; the X
    // server catches up only in the wait below.
    ASSERT_EQ(noErr, GetWindowBounds(window.get(), kWindowContentRgn, &requested));
    EXPECT_EQ(expected, requested);
    EXPECT_TRUE(MainLoopTesting::RunUntil([&] { return ContentOnScreen(window.get()) == expected; }));

    // Now both changes hit a window that is already on screen: 250 by 120 at x 40, y 30 gives
    // bottom 150 and right 290.
    SizeWindow(window.get(), 250, 120, true);
    MoveWindow(window.get(), 40, 30, false);
    const MacRect moved{30, 40, 150, 290};
    ASSERT_EQ(noErr, GetWindowBounds(window.get(), kWindowContentRgn, &requested));
    EXPECT_EQ(moved, requested);
    EXPECT_TRUE(MainLoopTesting::RunUntil([&] { return ContentOnScreen(window.get()) == moved; }));
    // The system's own reports agree and leave the bounds alone.
    RunCurrentEventLoop(0.1);
    // A late report carrying an older place or size would have overwritten the bounds during the
    // run above.
    ASSERT_EQ(noErr, GetWindowBounds(window.get(), kWindowContentRgn, &requested));
    EXPECT_EQ(moved, requested);
}

// When the menu bar arrives relative to the move and the show; the last one
// arrives empty and gets its titles once shown, as the menu layer fills it.
enum class BarArrives { beforeMove, afterMove, afterShow, filledAfterShow };

// The names are indexed by the enumerator's value, so they must keep the order of BarArrives, and
// a new enumerator needs a name here or the lookup runs past the array.
std::string NameOf(const ::testing::TestParamInfo<BarArrives>& info)
{
    static const char* const kNames[] = {"BeforeMove", "AfterMove", "AfterShow", "FilledAfterShow"};
    return kNames[static_cast<int>(info.param)];
}

class GtkBackendMenuBarTest : public GtkBackendTest, public ::testing::WithParamInterface<BarArrives> {
protected:
    static GtkWidget* MakeBar()
    {
        GtkWidget* bar = gtk_menu_bar_new();
        // GTK widgets start hidden; a bar or title that is not shown would take no height, and the
        // content would never be pushed down.
        gtk_widget_show(bar);
        return bar;
    }

    // Also used on a bar that is already in a shown window, where the first title makes the bar
    // grow and so shifts the layout under it.
    static void AddTitle(GtkWidget* bar)
    {
        GtkWidget* title = gtk_menu_item_new_with_label("File");
        gtk_widget_show(title);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
    }

    static void GiveFilledBar(WindowRef window)
    {
        GtkWidget* bar = MakeBar();
        AddTitle(bar);
        plat::SetWindowMenuBarWidget(window, bar);
    }
};

TEST_P(GtkBackendMenuBarTest, AHiddenWindowMovedThenShownHasItsContentWhereAskedWheneverItsBarArrives)
{
    const WindowHolder window = MakeWindow(300, 200);
    const BarArrives arrives = GetParam();
    if (arrives == BarArrives::beforeMove) {
        GiveFilledBar(window.get());
    }
    MoveWindow(window.get(), 150, 180, false);
    if (arrives == BarArrives::afterMove) {
        GiveFilledBar(window.get());
    }
    // Kept so that the title can be added to this same widget after the show.
    GtkWidget* emptyBar = nullptr;
    if (arrives == BarArrives::filledAfterShow) {
        emptyBar = MakeBar();
        plat::SetWindowMenuBarWidget(window.get(), emptyBar);
    }
    ShowWindow(window.get());
    // The same answer for all four orders: 300 by 200 at x 150, y 180, whatever height the bar
    // takes above it.
    const MacRect expected{180, 150, 380, 450};
    // Waits until the content is mapped, so that the two late cases really change a window that is
    // already on screen.
    ASSERT_TRUE(MainLoopTesting::RunUntil([&] { return ContentOnScreen(window.get()).has_value(); }));
    if (arrives == BarArrives::afterShow) {
        GiveFilledBar(window.get());
    } else if (arrives == BarArrives::filledAfterShow) {
        AddTitle(emptyBar);
    }

    // On failure the message prints the top edge found, or 0 when the content is not mapped.
    EXPECT_TRUE(MainLoopTesting::RunUntil([&] { return ContentOnScreen(window.get()) == expected; }))
        << "content on screen at " << ContentOnScreen(window.get()).value_or(MacRect{}).top;
    // Let every report of the window system come in: none moves the content.
    RunCurrentEventLoop(0.3);
    EXPECT_EQ(expected, ContentOnScreen(window.get()));
    MacRect content;
    ASSERT_EQ(noErr, GetWindowBounds(window.get(), kWindowContentRgn, &content));
    EXPECT_EQ(expected, content);
    MacRect structure;
    ASSERT_EQ(noErr, GetWindowBounds(window.get(), kWindowStructureRgn, &structure));
    // The structure region has to begin above the content, since a bar with a title takes up
    // height there.
    EXPECT_GT(content.top, structure.top);
}

INSTANTIATE_TEST_SUITE_P(AnyOrder, GtkBackendMenuBarTest,
                         ::testing::Values(BarArrives::beforeMove, BarArrives::afterMove, BarArrives::afterShow,
                                           BarArrives::filledAfterShow),
                         NameOf);

TEST_F(GtkBackendTest, ASynthesizedClickReachesTheSurfaceThroughOurEntryPoints)
{
    const WindowHolder window = MakeWindow(200, 100);
    // Declared after the window and therefore destroyed before it, which is why the client is
    // taken off again at the end of the test.
    RecordingSurface surface;
    plat::SetWindowSurfaceClient(window.get(), &surface);
    MoveWindow(window.get(), 50, 50, false);
    ShowWindow(window.get());
    SelectWindow(window.get());
    // The click is sent only once the window is active and has drawn, so that it meets a window
    // that is ready for it.
    ASSERT_TRUE(MainLoopTesting::RunUntil([&] { return ActiveWindow() == window.get(); }));
    ASSERT_TRUE(MainLoopTesting::RunUntil([&] { return !surface.drawnAreas.empty(); }));

    GdkWindow* content = gtk_widget_get_window(ContentWidget(window.get()));
    // The coordinates are relative to the content's GDK window. A true result only says that the
    // event was sent; it arrives through the main loop.
    ASSERT_TRUE(gdk_test_simulate_button(content, 30, 40, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
    ASSERT_TRUE(gdk_test_simulate_button(content, 30, 40, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
    // Stops at two or more calls, so an extra one that has come in by then fails the comparison
    // below instead of hanging the wait.
    EXPECT_TRUE(MainLoopTesting::RunUntil([&] { return surface.calls.size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"down 30,40 1", "up 30,40"}), surface.calls);
    plat::SetWindowSurfaceClient(window.get(), nullptr);
}

TEST_F(GtkBackendTest, TheWindowManagersCloseOnlyAsksTheHandlers)
{
    // Declared first so that it outlives the window and the recorder that writes into it.
    std::vector<std::string> log;
    const WindowHolder window = MakeWindow();
    WindowEventLog events(window.get(), "A", log);
    ShowWindow(window.get());
    // Asks for the close as a window manager's close button would; GTK delivers the request from
    // the main loop, hence the wait.
    gtk_window_close(GTK_WINDOW(plat::GetWindowToplevelWidget(window.get())));
    EXPECT_TRUE(MainLoopTesting::RunUntil([&] {
        return std::find(log.begin(), log.end(), "close A") != log.end();
    }));
    // The recorder only notes the event and nobody disposes of the window, so it must still be
    // visible both to the window layer and to GTK.
    EXPECT_TRUE(IsWindowVisible(window.get()));
    EXPECT_TRUE(gtk_widget_get_visible(plat::GetWindowToplevelWidget(window.get())));
}

TEST_F(GtkBackendTest, TheScrapGoesThroughTheDesktopClipboardBothWays)
{
    ScrapRef scrap = nullptr;
    ASSERT_EQ(noErr, GetCurrentScrap(&scrap));
    ClearCurrentScrap();
    // Five plain units and a surrogate pair make 7 units, passed below as 14 bytes; the clipboard
    // must return the pair as one four-byte UTF-8 sequence.
    const std::u16string ours = u"ours \U0001F600";
    ASSERT_EQ(noErr, PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, 0,
                                    static_cast<int32_t>(ours.size() * sizeof(char16_t)), ours.data()));
    // Runs the main loop until the text arrives and returns a copy that the caller frees.
    gchar* seen = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(nullptr, seen);
    EXPECT_STREQ("ours \xF0\x9F\x98\x80", seen);
    g_free(seen);

    // Another owner takes the clipboard over; the scrap then reads its text.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "th\xC3\xA9irs", -1);
    char16_t units[16] = {};
    // In: the room in the buffer, 32 bytes. Out: the bytes written, here 12 for six units.
    int32_t size = sizeof(units);
    ASSERT_EQ(noErr, GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &size, units));
    EXPECT_EQ(u"th\u00E9irs", std::u16string(units, static_cast<size_t>(size) / sizeof(char16_t)));
    char latin1[16] = {};
    // Set again because the call before left its own byte count here.
    size = sizeof(latin1);
    ASSERT_EQ(noErr, GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, latin1));
    // The plain text flavor gives one byte for each character, with e acute as 0xE9.
    EXPECT_EQ(std::string("th\xE9irs"), std::string(latin1, static_cast<size_t>(size)));
}

} // namespace
