// The GTK way of showing menus: a GtkMenuBar per window built from the model
// and kept in step with it, and pop-ups as GtkMenus run in a nested loop.
// Labels are always literal (never mnemonic), and the widgets hold no state of
// their own: the model is the truth, and every sync restores it.

#include "EventLoopInternal.h"
#include "MenuBackend.h"
#include "MenuBarHost.h"

#include <gtk/gtk.h>

#include <memory>

namespace {

using namespace plat::menus;

// The widget of one item and what it stands for.
struct Leaf {
    MenuRef menu;
    MenuItemIndex index;
    GtkWidget* widget;
};

GtkWidget* MakeItemWidget(const MenuItemRecord& record, bool checkable)
{
    if (record.separator) {
        return gtk_separator_menu_item_new();
    }
    const std::string label = ItemTextUTF8(record);
    return checkable ? gtk_check_menu_item_new_with_label(label.c_str()) : gtk_menu_item_new_with_label(label.c_str());
}

// Brings one item widget up to the model: label, enabled state, check mark and
// the displayed command key. Signals of the widget are blocked meanwhile, since
// setting a check mark emits "activate".
void UpdateItemWidget(const Leaf& leaf)
{
    const MenuItemRecord* record = FindItem(leaf.menu, leaf.index);
    if (record == nullptr || record->separator) {
        return;
    }
    g_signal_handlers_block_matched(leaf.widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    const_cast<Leaf*>(&leaf));
    GtkMenuItem* item = GTK_MENU_ITEM(leaf.widget);
    const std::string label = ItemTextUTF8(*record);
    if (label != gtk_menu_item_get_label(item)) {
        gtk_menu_item_set_label(item, label.c_str());
    }
    gtk_widget_set_sensitive(leaf.widget, record->enabled);
    if (GTK_IS_CHECK_MENU_ITEM(leaf.widget)) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(leaf.widget), record->checked);
    }
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(leaf.widget));
    if (GTK_IS_ACCEL_LABEL(child)) {
        const guint keyval =
            (record->key != 0 && !record->virtualKey) ? gdk_keyval_to_lower(gdk_unicode_to_keyval(record->key)) : 0;
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keyval, keyval != 0 ? GDK_CONTROL_MASK : GdkModifierType(0));
    }
    g_signal_handlers_unblock_matched(leaf.widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                      const_cast<Leaf*>(&leaf));
}

// The shape of a menu as built: a change of it needs new widgets.
struct Shape {
    MenuRef menu = nullptr;
    MenuID id = 0;
    // Per item: 0 ordinary, 1 separator, 2 checked (built as a check item).
    std::vector<char> kinds;
    bool operator==(const Shape&) const = default;
};

Shape ShapeOf(MenuRef menu)
{
    Shape shape;
    shape.menu = menu;
    shape.id = GetMenuID(menu);
    for (const MenuItemRecord& record : menu->items) {
        shape.kinds.push_back(record.separator ? 1 : (record.checked ? 2 : 0));
    }
    return shape;
}

class GtkBarView;

struct ShownMenu {
    Shape shape;
    GtkWidget* title;
    GtkWidget* submenu;
    std::vector<std::unique_ptr<Leaf>> leaves;
};

void OnLeafActivate(GtkMenuItem*, gpointer data)
{
    const Leaf* leaf = static_cast<Leaf*>(data);
    if (IsChoosable(leaf->menu, leaf->index)) {
        PostMenuCommand(leaf->menu, leaf->index);
    }
    // A check item toggled itself: the model decides what it shows.
    RequestSync();
}

void OnSubmenuShow(GtkWidget*, gpointer data);
void OnSubmenuHide(GtkWidget*, gpointer data);

void OnBarDestroyed(GtkWidget*, gpointer data);

class GtkBarView final : public BarView {
public:
    explicit GtkBarView(WindowRef window) : fBar(gtk_menu_bar_new())
    {
        g_signal_connect(fBar, "destroy", G_CALLBACK(OnBarDestroyed), this);
        gtk_widget_show(fBar);
        plat::SetWindowMenuBarWidget(window, fBar);
    }

    ~GtkBarView() override
    {
        Clear();
        if (fBar != nullptr) {
            g_signal_handlers_disconnect_by_data(fBar, this);
        }
    }

    GtkBarView(const GtkBarView&) = delete;
    GtkBarView& operator=(const GtkBarView&) = delete;

    void Sync(const std::vector<MenuRef>& bar) override
    {
        if (fBar == nullptr) {
            return;
        }
        std::vector<Shape> shapes;
        for (MenuRef menu : bar) {
            shapes.push_back(ShapeOf(menu));
        }
        if (shapes != CurrentShapes()) {
            if (fOpenMenus > 0) {
                // Rebuilt once the open menu closes (OnSubmenuHide).
                fRebuildWhenClosed = true;
            } else {
                Rebuild(bar);
            }
        }
        for (const auto& shown : fShown) {
            UpdateInPlace(*shown);
        }
    }

    bool Choose(MenuRef menu, MenuItemIndex item) override
    {
        if (FindShown(menu) == nullptr) {
            return false;
        }
        // The status handlers run first; the widgets are looked up after them.
        SendUpdateStatus(menu);
        const ShownMenu* shown = FindShown(menu);
        if (shown == nullptr || item == 0 || item > shown->leaves.size()) {
            return false;
        }
        UpdateInPlace(*shown);
        GtkWidget* widget = shown->leaves[item - 1U]->widget;
        if (!IsChoosable(menu, item) || !gtk_widget_is_sensitive(widget)) {
            return false;
        }
        gtk_menu_item_activate(GTK_MENU_ITEM(widget));
        return true;
    }

    bool Open(MenuRef menu) override
    {
        const ShownMenu* shown = FindShown(menu);
        if (shown == nullptr) {
            return false;
        }
        // Shown under its title and closed again: the "show" and "hide" of a
        // menu the user opens from the bar.
        gtk_menu_popup_at_widget(GTK_MENU(shown->submenu), shown->title, GDK_GRAVITY_SOUTH_WEST,
                                 GDK_GRAVITY_NORTH_WEST, nullptr);
        gtk_menu_popdown(GTK_MENU(shown->submenu));
        return true;
    }

    std::vector<std::string> ShownTitles() const override
    {
        std::vector<std::string> titles;
        for (const auto& shown : fShown) {
            titles.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(shown->title)));
        }
        return titles;
    }

    void SubmenuShown(GtkWidget* submenu)
    {
        ++fOpenMenus;
        for (const auto& shown : fShown) {
            if (shown->submenu == submenu) {
                SendUpdateStatus(shown->shape.menu);
                break;
            }
        }
        // The handlers may have changed texts or states: show them now.
        for (const auto& shown : fShown) {
            UpdateInPlace(*shown);
        }
    }

    void SubmenuHidden()
    {
        if (fOpenMenus > 0) {
            --fOpenMenus;
        }
        if (fOpenMenus == 0 && fRebuildWhenClosed) {
            fRebuildWhenClosed = false;
            RequestSync();
        }
    }

    void BarDestroyed()
    {
        fShown.clear();
        fBar = nullptr;
    }

private:
    const ShownMenu* FindShown(MenuRef menu) const
    {
        for (const auto& shown : fShown) {
            if (shown->shape.menu == menu) {
                return shown.get();
            }
        }
        return nullptr;
    }

    std::vector<Shape> CurrentShapes() const
    {
        std::vector<Shape> shapes;
        for (const auto& shown : fShown) {
            shapes.push_back(shown->shape);
        }
        return shapes;
    }

    void UpdateInPlace(const ShownMenu& shown)
    {
        if (!IsLiveMenu(shown.shape.menu)) {
            return;
        }
        const std::string title = TitleUTF8(shown.shape.menu);
        if (title != gtk_menu_item_get_label(GTK_MENU_ITEM(shown.title))) {
            gtk_menu_item_set_label(GTK_MENU_ITEM(shown.title), title.c_str());
        }
        for (const auto& leaf : shown.leaves) {
            UpdateItemWidget(*leaf);
        }
    }

    void Clear()
    {
        for (const auto& shown : fShown) {
            g_signal_handlers_disconnect_by_data(shown->submenu, this);
            for (const auto& leaf : shown->leaves) {
                g_signal_handlers_disconnect_by_data(leaf->widget, leaf.get());
            }
            gtk_widget_destroy(shown->title);
        }
        fShown.clear();
    }

    void Rebuild(const std::vector<MenuRef>& bar)
    {
        Clear();
        for (MenuRef menu : bar) {
            auto shown = std::make_unique<ShownMenu>();
            shown->shape = ShapeOf(menu);
            shown->title = gtk_menu_item_new_with_label(TitleUTF8(menu).c_str());
            shown->submenu = gtk_menu_new();
            for (MenuItemIndex index = 1; index <= CountMenuItems(menu); ++index) {
                const MenuItemRecord& record = menu->items[index - 1U];
                auto leaf = std::make_unique<Leaf>(Leaf{menu, index, MakeItemWidget(record, record.checked)});
                if (!record.separator) {
                    g_signal_connect(leaf->widget, "activate", G_CALLBACK(OnLeafActivate), leaf.get());
                }
                gtk_menu_shell_append(GTK_MENU_SHELL(shown->submenu), leaf->widget);
                gtk_widget_show(leaf->widget);
                shown->leaves.push_back(std::move(leaf));
            }
            g_signal_connect(shown->submenu, "show", G_CALLBACK(OnSubmenuShow), this);
            g_signal_connect(shown->submenu, "hide", G_CALLBACK(OnSubmenuHide), this);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(shown->title), shown->submenu);
            gtk_menu_shell_append(GTK_MENU_SHELL(fBar), shown->title);
            gtk_widget_show(shown->title);
            fShown.push_back(std::move(shown));
        }
    }

    GtkWidget* fBar;
    std::vector<std::unique_ptr<ShownMenu>> fShown;
    int fOpenMenus = 0;
    bool fRebuildWhenClosed = false;
};

void OnSubmenuShow(GtkWidget* submenu, gpointer data)
{
    static_cast<GtkBarView*>(data)->SubmenuShown(submenu);
}

void OnSubmenuHide(GtkWidget*, gpointer data)
{
    static_cast<GtkBarView*>(data)->SubmenuHidden();
}

void OnBarDestroyed(GtkWidget*, gpointer data)
{
    static_cast<GtkBarView*>(data)->BarDestroyed();
}

// One pop-up while it runs.
struct PopupRun {
    bool done = false;
    MenuItemIndex chosen = 0;
    GtkWidget* menu = nullptr;
    std::vector<std::unique_ptr<Leaf>> leaves;
};

void OnPopupDeactivate(GtkMenuShell*, gpointer data)
{
    static_cast<PopupRun*>(data)->done = true;
}

void OnPopupItemActivate(GtkMenuItem* item, gpointer data)
{
    auto* run = static_cast<PopupRun*>(data);
    for (const auto& leaf : run->leaves) {
        if (leaf->widget == GTK_WIDGET(item)) {
            run->chosen = leaf->index;
        }
    }
}

// The pop-ups being run, innermost last.
std::vector<PopupRun*>& RunningPopups()
{
    static auto* popups = new std::vector<PopupRun*>;
    return *popups;
}

// The application's quit closes an open pop-up, so that the stack unwinds.
OSStatus OnQuitDuringPopup(EventRef, void* data)
{
    auto* run = static_cast<PopupRun*>(data);
    gtk_menu_popdown(GTK_MENU(run->menu));
    run->done = true;
    return eventNotHandledErr;
}

// Fills the pop-up with the menu's items; the height above popUpItem, which is
// returned in *outUnder (0 and null when the menu has no such item, so that
// the menu's top comes at the point).
int AddPopupItems(PopupRun& run, MenuRef menu, MenuItemIndex popUpItem, GtkWidget** outUnder)
{
    int offset = 0;
    for (MenuItemIndex index = 1; index <= CountMenuItems(menu); ++index) {
        const MenuItemRecord& record = menu->items[index - 1U];
        auto leaf = std::make_unique<Leaf>(Leaf{menu, index, MakeItemWidget(record, true)});
        UpdateItemWidget(*leaf);
        if (!record.separator) {
            g_signal_connect(leaf->widget, "activate", G_CALLBACK(OnPopupItemActivate), &run);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(run.menu), leaf->widget);
        gtk_widget_show(leaf->widget);
        if (index < popUpItem) {
            int height = 0;
            gtk_widget_get_preferred_height(leaf->widget, nullptr, &height);
            offset += height;
        } else if (index == popUpItem) {
            *outUnder = leaf->widget;
        }
        run.leaves.push_back(std::move(leaf));
    }
    return *outUnder != nullptr ? offset : 0;
}

class GtkMenuBackend final : public MenuBackend {
public:
    std::unique_ptr<BarView> CreateBarView(WindowRef window) override { return std::make_unique<GtkBarView>(window); }

    MenuItemIndex PopUp(MenuRef menu, short top, short left, MenuItemIndex popUpItem) override
    {
        SendUpdateStatus(menu);
        PopupRun run;
        run.menu = gtk_menu_new();
        g_object_ref_sink(run.menu);
        GtkWidget* under = nullptr;
        const int offset = AddPopupItems(run, menu, popUpItem, &under);
        g_signal_connect(run.menu, "deactivate", G_CALLBACK(OnPopupDeactivate), &run);
        const EventTypeSpec quit{kEventClassApplication, kEventAppQuit};
        EventHandlerRef quitHandler = nullptr;
        InstallEventHandler(GetApplicationEventTarget(), OnQuitDuringPopup, 1, &quit, &run, &quitHandler);

        const GdkRectangle at{left, top - offset, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(run.menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, nullptr);
        if (under != nullptr) {
            gtk_menu_shell_select_item(GTK_MENU_SHELL(run.menu), under);
        }
        // A pop-up that could not be shown (no pointer grab) counts as dismissed.
        run.done = run.done || !gtk_widget_get_visible(run.menu);
        // The chosen item's "activate" follows "deactivate" within the same
        // event, so it has arrived when the loop sees done.
        RunningPopups().push_back(&run);
        while (!run.done) {
            g_main_context_iteration(MainEventLoopContext(), TRUE);
        }
        RunningPopups().pop_back();
        RemoveEventHandler(quitHandler);
        g_signal_handlers_disconnect_by_data(run.menu, &run);
        for (const auto& leaf : run.leaves) {
            g_signal_handlers_disconnect_by_data(leaf->widget, &run);
        }
        gtk_widget_destroy(run.menu);
        g_object_unref(run.menu);
        return run.chosen;
    }
};

} // namespace

namespace plat {

bool ActivateInShownPopup(MenuItemIndex item)
{
    if (RunningPopups().empty()) {
        return false;
    }
    PopupRun* run = RunningPopups().back();
    GtkMenuShell* shell = GTK_MENU_SHELL(run->menu);
    if (item == 0) {
        gtk_menu_shell_cancel(shell);
        return true;
    }
    if (item > run->leaves.size()) {
        return false;
    }
    gtk_menu_shell_activate_item(shell, run->leaves[item - 1U]->widget, TRUE);
    return true;
}

} // namespace plat

namespace plat::menus {

std::unique_ptr<MenuBackend> MakeGtkMenuBackend()
{
    return std::make_unique<GtkMenuBackend>();
}

} // namespace plat::menus
