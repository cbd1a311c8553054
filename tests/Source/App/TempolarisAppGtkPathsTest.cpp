// The console application's user paths on the GTK backend under a (virtual)
// display, against the emulated rack units: input synthesized through GDK, the
// real file chooser and alerts answered as a user would.

#include "TempolarisAppFixture.h"

#include "Dialogs/GtkFixture.h"
#include "DisplayRequirement.h"
#include "MenuBarHost.h"
#include "RouteItem.h"
#include "RoutingsView.h"
#include "UserInterface.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

using namespace AppTesting;

namespace {

// Chosen before the test main picks its headless default, which never
// overrides. GDK reads sent X events only from the core protocol; no session
// bus: no accessibility bridge, and the file chooser keeps its settings in
// memory.
const bool kOnGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("GDK_CORE_DEVICE_EVENTS", "1", 1) == 0 &&
    setenv("NO_AT_BRIDGE", "1", 1) == 0 && setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

using Routing = std::array<uint8_t, 3>;

class TempolarisAppGtkPathsTest : public AppFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOnGtk);
        SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(plat::UIBackendKind::gtk, plat::CurrentUIBackend());
        AppFixture::SetUp();
    }

    static Velmo::RoutingsView* RoutingPage(DeviceDlg* window)
    {
        return dynamic_cast<Velmo::RoutingsView*>(window->GetTabControl().GetTab(0)->GetPage());
    }

    // The GDK window of the front window's content, once it is on screen.
    static GdkWindow* FrontContent()
    {
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(plat::GetWindowToplevelWidget(FrontWindow())));
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        GtkWidget* area = GTK_WIDGET(g_list_last(children)->data);
        g_list_free(children);
        return gtk_widget_get_mapped(area) ? gtk_widget_get_window(area) : nullptr;
    }

    // The centre of an item in the coordinates of the content's GDK window.
    static std::array<int, 2> CentreIn(GdkWindow* content, const Velmo::RouteItem* item)
    {
        const Velmo::Rect r = item->GetRect();
        const Velmo::Point onScreen = item->ViewToScreen(Velmo::Point{r.width / 2, r.height / 2});
        gint x = 0;
        gint y = 0;
        gdk_window_get_origin(content, &x, &y);
        return {static_cast<int>(onScreen.x) - x, static_cast<int>(onScreen.y) - y};
    }

    // A motion with the button held, queued for GDK to dispatch.
    static void MoveHeld(GdkWindow* content, const std::array<int, 2>& where)
    {
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        event->motion.window = GDK_WINDOW(g_object_ref(content));
        event->motion.send_event = TRUE;
        event->motion.time = GDK_CURRENT_TIME;
        event->motion.x = where[0];
        event->motion.y = where[1];
        event->motion.state = GDK_BUTTON1_MASK;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(content))));
        gdk_event_put(event);
        gdk_event_free(event);
    }

    static void Click(GdkWindow* content, const std::array<int, 2>& where, GdkEventType type)
    {
        ASSERT_TRUE(gdk_test_simulate_button(content, where[0], where[1], 1, GdkModifierType(0), type));
    }

    Routing UnitRoutingOfInput1(size_t unit)
    {
        Routing routing{};
        fAttachment->withUnit(unit, [&](hardware::RackUnit& rack) {
            routing = rack.memory().active().cables[0].inputRouting;
        });
        return routing;
    }

    // Chooses the item with the real file chooser answered with path.
    bool ChooseWithFile(DeviceDlg* window, const char* item, const std::string& path)
    {
        plat::AcceptNextGtkFileDialog(path);
        if (!Choose(FileItem(item)))
            return false;
        return RunUntil([&] { return !window->IsBusy() && !window->GetOverlay().IsStepping(); });
    }
};

} // namespace

TEST_F(TempolarisAppGtkPathsTest, ADraggedRouteReachesTheUnitAndDeleteTakesItAway)
{
    const size_t unit = UnitOfType(3);
    DeviceDlg* window = Activate(3);
    ASSERT_NE(nullptr, window);
    Velmo::RoutingsView* page = RoutingPage(window);
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(RunUntil([&] { return page->SourceItems().size() > 1 && page->DestinationItems().size() > 2; }));
    GdkWindow* content = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (content = FrontContent()) != nullptr; }));
    RunCurrentEventLoop(0.3);
    const Routing before = UnitRoutingOfInput1(unit);
    ASSERT_FALSE(page->SourceItems()[1]->IsLinkedTo(page->DestinationItems()[2]));

    const std::array<int, 2> from = CentreIn(content, page->SourceItems()[1]);
    const std::array<int, 2> to = CentreIn(content, page->DestinationItems()[2]);
    Click(content, from, GDK_BUTTON_PRESS);
    RunCurrentEventLoop(0.05);
    MoveHeld(content, {(from[0] + to[0]) / 2, (from[1] + to[1]) / 2});
    RunCurrentEventLoop(0.05);
    MoveHeld(content, to);
    RunCurrentEventLoop(0.05);
    Click(content, to, GDK_BUTTON_RELEASE);
    ASSERT_TRUE(RunUntil([&] { return UnitRoutingOfInput1(unit) != before; }));

    // A fresh read of the unit shows the route on the page.
    ASSERT_TRUE(Choose(FileItem("Refresh")));
    ASSERT_TRUE(RunUntil([&] {
        return page->SourceItems().size() > 1 && page->DestinationItems().size() > 2 &&
               page->SourceItems()[1]->IsLinkedTo(page->DestinationItems()[2]);
    }));

    // Select the output, then Delete through the toplevel's key handling.
    const std::array<int, 2> output = CentreIn(content, page->DestinationItems()[2]);
    Click(content, output, GDK_BUTTON_PRESS);
    Click(content, output, GDK_BUTTON_RELEASE);
    RunCurrentEventLoop(0.1);
    GdkWindow* toplevel = gtk_widget_get_window(plat::GetWindowToplevelWidget(FrontWindow()));
    ASSERT_TRUE(gdk_test_simulate_key(toplevel, -1, -1, GDK_KEY_Delete, GdkModifierType(0), GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(toplevel, -1, -1, GDK_KEY_Delete, GdkModifierType(0), GDK_KEY_RELEASE));
    ASSERT_TRUE(RunUntil([&] { return UnitRoutingOfInput1(unit) == before; }));
    ASSERT_TRUE(Choose(FileItem("Refresh")));
    ASSERT_TRUE(RunUntil([&] {
        return page->SourceItems().size() > 1 && page->DestinationItems().size() > 2 &&
               !page->SourceItems()[1]->IsLinkedTo(page->DestinationItems()[2]);
    }));
}

TEST_F(TempolarisAppGtkPathsTest, SaveWritesTheExactSizeAndLoadPutsItBack)
{
    const std::string folder = TempFolder();
    const struct {
        uint32_t type;
        uintmax_t size;
    } cases[] = {{3, 9257}, {5, 10865}, {6, 7777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const size_t unit = UnitOfType(c.type);
        const std::string path = folder + "/unit " + std::to_string(c.type) + ".tdx";
        DeviceDlg* window = Activate(c.type);
        ASSERT_NE(nullptr, window);
        const uint8_t saved = MmcIDOfUnit(unit);
        ASSERT_TRUE(ChooseWithFile(window, "Save Configuration...", path));
        ASSERT_TRUE(RunUntil([&] { return FileSize(path) == c.size; })) << FileSize(path);

        SetMmcIDOfUnit(unit, static_cast<uint8_t>(saved ^ 0x15));
        ASSERT_NE(saved, MmcIDOfUnit(unit));
        ASSERT_TRUE(ChooseWithFile(window, "Load Configuration...", path));
        EXPECT_TRUE(RunUntil([&] { return MmcIDOfUnit(unit) == saved; }));
    }
}

TEST_F(TempolarisAppGtkPathsTest, ABadFileShowsAnErrorBoxAndChangesNothing)
{
    const std::string junk = TempFolder() + "/junk.tdx";
    std::ofstream(junk) << "this is not a configuration";
    DeviceDlg* window = Activate(3);
    ASSERT_NE(nullptr, window);
    const uint8_t before = MmcIDOfUnit(UnitOfType(3));
    std::optional<plat::ShownAlert> seen;
    const GtkTesting::WhenUp user([&seen] {
        seen = plat::AlertUp();
        return seen.has_value() && plat::PressKeyInShownAlert(false);
    });
    plat::AcceptNextGtkFileDialog(junk);
    ASSERT_TRUE(Choose(FileItem("Load Configuration...")));
    ASSERT_TRUE(RunUntil([&] { return user.done && !window->IsBusy(); }));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ("Tempolaris Error", seen->headline);
    EXPECT_EQ("The file is not a valid Tempolaris configuration file.", seen->explanation);
    EXPECT_FALSE(window->GetOverlay().IsStepping());
    EXPECT_EQ(before, MmcIDOfUnit(UnitOfType(3)));
}
