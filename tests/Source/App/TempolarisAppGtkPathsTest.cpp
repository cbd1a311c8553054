// The console application's user paths on the GTK backend under a (virtual)
// display, against the emulated rack units: input synthesized through GDK, the
// real file chooser and alerts answered as a user would.

#include "TempolarisAppFixture.h"

#include "Dialogs/GtkFixture.h"
#include "DisplayRequirement.h"
#include "MenuBarHost.h"
#include "RouteItem.h"
#include "RoutingsView.h"
#include "SyncView.h"
#include "UserInterface.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using namespace AppTesting;

namespace {

// Chosen before the test main picks its headless default, which never
// overrides. GDK reads sent X events only from the core protocol; no session
// bus: no accessibility bridge.
const bool kOnGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("GDK_CORE_DEVICE_EVENTS", "1", 1) == 0 &&
    setenv("NO_AT_BRIDGE", "1", 1) == 0;

// A desktop without a session bus, as the console meets it on machines like
// the test machines: it chooses where GTK keeps its settings itself (here in
// the test's own home). Done before the first window, while the process has
// no other threads that read the environment.
void WithoutSessionBus()
{
    static const bool done = [] {
        unsetenv("GSETTINGS_BACKEND");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string runtime = std::string(std::getenv("HOME")) + "/runtime";
        std::filesystem::create_directories(runtime);
        return setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1) == 0;
    }();
    ASSERT_TRUE(done);
}

// Everything written to stderr while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        fSaved = dup(STDERR_FILENO);
        fFile = std::tmpfile();
        dup2(fileno(fFile), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Take()
    {
        Restore();
        std::string text;
        std::rewind(fFile);
        for (int c = std::fgetc(fFile); c != EOF; c = std::fgetc(fFile))
            text.push_back(static_cast<char>(c));
        return text;
    }

private:
    void Restore()
    {
        if (fSaved < 0)
            return;
        std::fflush(stderr);
        dup2(fSaved, STDERR_FILENO);
        close(fSaved);
        fSaved = -1;
    }

    int fSaved = -1;
    std::FILE* fFile = nullptr;
};

using Routing = std::array<uint8_t, 3>;

// The item widgets of the pop-up menu that is up, top to bottom; empty when
// none is.
std::vector<GtkWidget*> ShownPopupItems()
{
    std::vector<GtkWidget*> items;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* node = toplevels; node != nullptr && items.empty(); node = node->next) {
        GtkWidget* toplevel = GTK_WIDGET(node->data);
        GtkWidget* child = GTK_IS_BIN(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
        if (!gtk_widget_get_mapped(toplevel) || child == nullptr || !GTK_IS_MENU(child))
            continue;
        GList* children = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* item = children; item != nullptr; item = item->next)
            items.push_back(GTK_WIDGET(item->data));
        g_list_free(children);
    }
    g_list_free(toplevels);
    return items;
}

// The input window a menu item takes its clicks in.
GdkWindow* EventWindowOf(GtkWidget* item)
{
    GList* windows = gdk_window_get_children(gtk_widget_get_window(item));
    GdkWindow* found = nullptr;
    for (GList* node = windows; node != nullptr && found == nullptr; node = node->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(node->data), &owner);
        if (owner == item)
            found = GDK_WINDOW(node->data);
    }
    g_list_free(windows);
    return found;
}

class TempolarisAppGtkPathsTest : public AppFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOnGtk);
        WithoutSessionBus();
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

    // The centre of a view in the coordinates of the content's GDK window.
    static std::array<int, 2> CentreIn(GdkWindow* content, const Velmo::View* item)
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

    // A key pressed and released in the front window, as the keyboard sends it.
    static void Key(guint keyval)
    {
        GdkWindow* toplevel = gtk_widget_get_window(plat::GetWindowToplevelWidget(FrontWindow()));
        ASSERT_TRUE(gdk_test_simulate_key(toplevel, -1, -1, keyval, GdkModifierType(0), GDK_KEY_PRESS));
        ASSERT_TRUE(gdk_test_simulate_key(toplevel, -1, -1, keyval, GdkModifierType(0), GDK_KEY_RELEASE));
    }

    // A click on a view of the front window.
    void ClickView(GdkWindow* content, const Velmo::View& view)
    {
        const std::array<int, 2> at = CentreIn(content, &view);
        Click(content, at, GDK_BUTTON_PRESS);
        Click(content, at, GDK_BUTTON_RELEASE);
        RunCurrentEventLoop(0.1);
    }

    // The front window of type 3 with its Sync tab shown, once it has read its
    // unit; the content's GDK window in content.
    Velmo::SyncView* ShowSyncPage(GdkWindow*& content)
    {
        DeviceDlg* window = Activate(3);
        if (window == nullptr ||
            !RunUntil([&] { return !window->GetTransportPage().GetFirmwareText().empty(); }) ||
            !RunUntil([&] { return (content = FrontContent()) != nullptr; }))
            return nullptr;
        RunCurrentEventLoop(0.3);
        ClickView(content, *window->GetTabControl().GetTab(kSyncTab));
        auto* page = dynamic_cast<Velmo::SyncView*>(window->GetTabControl().GetTab(kSyncTab)->GetPage());
        return page != nullptr && page->IsVisible() ? page : nullptr;
    }

    uint8_t UnitSmpteByte(size_t at)
    {
        uint8_t byte = 0;
        fAttachment->withUnit(UnitOfType(3), [&](hardware::RackUnit& rack) { byte = rack.memory().active().smpte[at]; });
        return byte;
    }

    static constexpr size_t kSyncTab = 4;

    // Chooses the item with the real file chooser answered with path.
    bool ChooseWithFile(DeviceDlg* window, const char* item, const std::string& path, bool withReturnKey = false)
    {
        plat::AcceptNextGtkFileDialog(path, withReturnKey);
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

TEST_F(TempolarisAppGtkPathsTest, FileDialogsConfirmedWithReturnLeaveStderrQuietAndListAFileWithoutExtension)
{
    const std::string path = TempFolder() + "/no extension";
    const size_t unit = UnitOfType(5);
    DeviceDlg* window = Activate(5);
    ASSERT_NE(nullptr, window);
    const uint8_t saved = MmcIDOfUnit(unit);
    StderrCapture errors;
    ASSERT_TRUE(ChooseWithFile(window, "Save Configuration...", path, true));
    ASSERT_TRUE(RunUntil([&] { return FileSize(path) == 10865; }));

    // The chooser lists the file by its type: a file it hid could not be chosen.
    SetMmcIDOfUnit(unit, static_cast<uint8_t>(saved ^ 0x15));
    ASSERT_TRUE(ChooseWithFile(window, "Load Configuration...", path, true));
    EXPECT_TRUE(RunUntil([&] { return MmcIDOfUnit(unit) == saved; }));
    EXPECT_EQ("", errors.Take());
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

TEST_F(TempolarisAppGtkPathsTest, APopUpMenuItemClickedWithTheMouseReachesTheUnit)
{
    GdkWindow* content = nullptr;
    Velmo::SyncView* page = ShowSyncPage(content);
    ASSERT_NE(nullptr, page);
    constexpr size_t kFormatAndFreewheel = 8;
    constexpr int kGiveUpTicks = 50;
    // Once the menu is up the user moves the mouse onto "4 Frames", the fourth
    // item, and clicks it: real pointer input, which the menu's grab takes. A
    // menu still up seconds later is dismissed, so that the test fails rather
    // than waits for ever.
    int ticks = 0;
    const GtkTesting::WhenUp user([&ticks] {
        const std::vector<GtkWidget*> items = ShownPopupItems();
        GdkWindow* item = items.size() == 8 ? EventWindowOf(items[3]) : nullptr;
        if (item == nullptr)
            return ticks > 0;
        if (ticks > kGiveUpTicks)
            return plat::ActivateInShownPopup(0);
        gint x = 0;
        gint y = 0;
        gdk_window_get_origin(item, &x, &y);
        x += gdk_window_get_width(item) / 2;
        y += gdk_window_get_height(item) / 2;
        Display* display = GDK_WINDOW_XDISPLAY(item);
        switch (++ticks) {
        case 1:
            XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
            break;
        case 3:
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            break;
        case 4:
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            break;
        default:
            break;
        }
        XFlush(display);
        return false;
    });
    const std::array<int, 2> menu = CentreIn(content, &page->FreewheelMenu());
    Click(content, menu, GDK_BUTTON_PRESS);
    ASSERT_TRUE(RunUntil([&] { return (UnitSmpteByte(kFormatAndFreewheel) >> 3 & 0x07) == 3; }));
    Click(content, menu, GDK_BUTTON_RELEASE);
    EXPECT_EQ("4 Frames", page->FreewheelMenu().GetCurrentItemText().utf8_str());
}

TEST_F(TempolarisAppGtkPathsTest, ANumberTypedIntoAFieldAndCommittedWithReturnReachesTheUnit)
{
    GdkWindow* content = nullptr;
    Velmo::SyncView* page = ShowSyncPage(content);
    ASSERT_NE(nullptr, page);
    ClickView(content, page->MMCIDField());
    ASSERT_TRUE(page->MMCIDField().IsEditing());
    Key(GDK_KEY_End);
    for (int i = 0; i < 4; ++i)
        Key(GDK_KEY_BackSpace);
    Key(GDK_KEY_4);
    Key(GDK_KEY_2);
    RunCurrentEventLoop(0.1);
    EXPECT_EQ(42, page->MMCIDField().Get());
    EXPECT_NE(42, MmcIDOfUnit(UnitOfType(3))) << "nothing is written before the entry is committed";
    Key(GDK_KEY_Return);
    EXPECT_TRUE(RunUntil([&] { return MmcIDOfUnit(UnitOfType(3)) == 42; }));
    EXPECT_FALSE(page->MMCIDField().IsEditing());
}
