// The GTK 3 backend. Each window is a GtkWindow holding a vertical box: the
// menu-bar slot on top, then one GtkDrawingArea, the content, which draws the
// whole view tree and receives the input. The window stays on GDK's X11
// backend: positions in global coordinates need it.

#include "CarbonKeyboard.h"
#include "EventLoop.h"
#include "GraphicsCairo.h"
#include "GtkKeyMapping.h"
#include "UIBackend.h"

#include <gtk/gtk.h>

#include <cmath>
#include <optional>
#include <utility>

namespace {

// The window system stands for the screen we have when it tells us nothing.
constexpr MacRect kFallbackScreen{0, 0, 768, 1024};

struct GtkNativeWindow final : plat::NativeWindow {
    GtkWidget* toplevel = nullptr;
    GtkWidget* menuBarSlot = nullptr;
    GtkWidget* area = nullptr;
    // The input method of the window's keys while a text field is edited;
    // made when text is first edited in the window (it starts a thread of
    // its own to read the compose tables).
    GtkIMContext* inputMethod = nullptr;
    // The modifier state of the key the input method is handling.
    guint inputMethodKeyState = 0;
    std::optional<plat::Point> inputMethodCaret;
    bool boundsReportPosted = false;
    // The menu-bar height the window system was last asked to leave above
    // the content.
    int appliedStructureTop = 0;
    bool reapplyPosted = false;
};

GtkNativeWindow& NativeOf(WindowRef window)
{
    return static_cast<GtkNativeWindow&>(*window->native);
}

int32_t ContentWidth(WindowRef window)
{
    return window->content.right - window->content.left;
}

int32_t ContentHeight(WindowRef window)
{
    return window->content.bottom - window->content.top;
}

MacRect MacRectOf(const GdkRectangle& rect)
{
    return MacRect{rect.y, rect.x, rect.y + rect.height, rect.x + rect.width};
}

// The content's place on screen as the window system has it now.
void ReportBounds(WindowRef window)
{
    GtkNativeWindow& native = NativeOf(window);
    native.boundsReportPosted = false;
    GdkWindow* areaWindow = gtk_widget_get_window(native.area);
    if (areaWindow == nullptr || !gtk_widget_get_mapped(native.area)) {
        return;
    }
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(areaWindow, &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(native.area, &allocation);
    plat::NoteSystemContentBounds(window, MacRect{y, x, y + allocation.height, x + allocation.width});
}

// Configure and allocation come in bursts and before the child windows have
// moved, so the report waits for the loop.
void PostBoundsReport(WindowRef window)
{
    GtkNativeWindow& native = NativeOf(window);
    if (native.boundsReportPosted) {
        return;
    }
    native.boundsReportPosted = true;
    PostToMainEventLoop([window] {
        if (plat::IsLiveWindow(window)) {
            ReportBounds(window);
        }
    });
}

WindowRef WindowOf(gpointer data)
{
    return static_cast<WindowRef>(data);
}

int MenuBarHeight(GtkNativeWindow& native)
{
    if (!gtk_widget_get_visible(native.menuBarSlot)) {
        return 0;
    }
    gint minimum = 0;
    gint natural = 0;
    gtk_widget_get_preferred_height(native.menuBarSlot, &minimum, &natural);
    return minimum;
}

// Sizes and moves the toplevel so that the content gets the record's bounds.
void PlaceToplevel(WindowRef window)
{
    GtkNativeWindow& native = NativeOf(window);
    const int width = ContentWidth(window);
    const int height = ContentHeight(window);
    // A fixed window takes its size from the content's request; a resizable
    // one must stay free to shrink below it.
    if ((window->attributes & kWindowResizableAttribute) != 0) {
        gtk_widget_set_size_request(native.area, 1, 1);
    } else {
        gtk_widget_set_size_request(native.area, width, height);
    }
    native.appliedStructureTop = MenuBarHeight(native);
    gtk_window_resize(GTK_WINDOW(native.toplevel), width, height + native.appliedStructureTop);
    gtk_window_move(GTK_WINDOW(native.toplevel), window->content.left,
                    window->content.top - native.appliedStructureTop);
}

// A bar that grows or shrinks after the window was placed (its titles come
// later than the window) would push the content off the place asked for.
void OnMenuBarSlotSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data)
{
    WindowRef window = WindowOf(data);
    GtkNativeWindow& native = NativeOf(window);
    if (native.reapplyPosted || MenuBarHeight(native) == native.appliedStructureTop) {
        return;
    }
    native.reapplyPosted = true;
    // Reports of the content pushed down until then are stale.
    plat::NoteBoundsReapplied(window);
    PostToMainEventLoop([window] {
        if (plat::IsLiveWindow(window)) {
            NativeOf(window).reapplyPosted = false;
            PlaceToplevel(window);
        }
    });
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    plat::DeliverCloseRequest(WindowOf(data));
    // The handlers decide; GTK never closes the window on its own.
    return TRUE;
}

void OnActiveChanged(GObject* toplevel, GParamSpec*, gpointer data)
{
    WindowRef window = WindowOf(data);
    const bool active = gtk_window_is_active(GTK_WINDOW(toplevel)) != FALSE;
    if (GtkIMContext* inputMethod = NativeOf(window).inputMethod) {
        if (active) {
            gtk_im_context_focus_in(inputMethod);
        } else {
            gtk_im_context_focus_out(inputMethod);
        }
    }
    plat::DeliverFocusChange(window, active);
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    PostBoundsReport(WindowOf(data));
    return FALSE;
}

void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data)
{
    PostBoundsReport(WindowOf(data));
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    WindowRef window = WindowOf(data);
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    plat::Gc gc = plat::MakeCairoGc(cr);
    plat::DrawWindowContentInto(window, gc,
                                plat::Rect{static_cast<float>(left), static_cast<float>(top),
                                           static_cast<float>(right - left), static_cast<float>(bottom - top)});
    return TRUE;
}

gboolean OnButtonPress(GtkWidget* area, GdkEventButton* event, gpointer data)
{
    // Double and triple presses are counted by us from the plain ones.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
        return TRUE;
    }
    gtk_widget_grab_focus(area);
    plat::DeliverMousePress(WindowOf(data), plat::Point{static_cast<float>(event->x), static_cast<float>(event->y)},
                            plat::MapGdkModifiers(event->state), event->time / 1000.0);
    return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
{
    if (event->button == GDK_BUTTON_PRIMARY) {
        plat::DeliverMouseRelease(WindowOf(data),
                                  plat::Point{static_cast<float>(event->x), static_cast<float>(event->y)},
                                  plat::MapGdkModifiers(event->state));
    }
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data)
{
    plat::DeliverMouseMotion(WindowOf(data), plat::Point{static_cast<float>(event->x), static_cast<float>(event->y)},
                             plat::MapGdkModifiers(event->state));
    return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    plat::ScrollAxis axis = plat::ScrollAxis::vertical;
    float delta = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        delta = -1;
        break;
    case GDK_SCROLL_DOWN:
        delta = 1;
        break;
    case GDK_SCROLL_LEFT:
        axis = plat::ScrollAxis::horizontal;
        delta = -1;
        break;
    case GDK_SCROLL_RIGHT:
        axis = plat::ScrollAxis::horizontal;
        delta = 1;
        break;
    case GDK_SCROLL_SMOOTH:
        if (std::fabs(event->delta_x) > std::fabs(event->delta_y)) {
            axis = plat::ScrollAxis::horizontal;
            delta = static_cast<float>(event->delta_x);
        } else {
            delta = static_cast<float>(event->delta_y);
        }
        break;
    }
    plat::DeliverScroll(WindowOf(data), plat::Point{static_cast<float>(event->x), static_cast<float>(event->y)}, axis,
                        delta, plat::MapGdkModifiers(event->state));
    return TRUE;
}

gboolean OnGrabBroken(GtkWidget*, GdkEvent*, gpointer data)
{
    plat::EndMouseTracking(WindowOf(data), true);
    return FALSE;
}

// Text the input method composed reaches the window as a typed key.
void OnInputMethodCommit(GtkIMContext*, gchar* text, gpointer data)
{
    WindowRef window = WindowOf(data);
    if (const std::optional<plat::KeyInput> key = plat::MapCommittedText(text, NativeOf(window).inputMethodKeyState)) {
        plat::DeliverKey(window, *key);
    }
}

GtkIMContext* InputMethodOf(WindowRef window)
{
    GtkNativeWindow& native = NativeOf(window);
    if (native.inputMethod == nullptr) {
        native.inputMethod = gtk_im_multicontext_new();
        g_signal_connect(native.inputMethod, "commit", G_CALLBACK(OnInputMethodCommit), window);
        gtk_im_context_set_client_window(native.inputMethod, gtk_widget_get_window(native.area));
        if (gtk_window_is_active(GTK_WINDOW(native.toplevel))) {
            gtk_im_context_focus_in(native.inputMethod);
        }
    }
    return native.inputMethod;
}

// While a text field is edited the key goes to the input method first, told
// where the field's text is; true when the input method took it (a dead key, a
// step of a compose sequence, or text it commits). The window may be gone
// afterwards: a committed text is delivered inside.
bool FilterThroughInputMethod(WindowRef window, GdkEventKey* event)
{
    GtkNativeWindow& native = NativeOf(window);
    const std::optional<plat::Point> caret = plat::TextInputCaretPosition();
    if (!caret) {
        if (native.inputMethodCaret) {
            // Editing ended: a sequence left half typed is dropped.
            gtk_im_context_reset(native.inputMethod);
            native.inputMethodCaret.reset();
        }
        return false;
    }
    GtkIMContext* inputMethod = InputMethodOf(window);
    const plat::Point inContent{caret->x - static_cast<float>(window->content.left),
                                caret->y - static_cast<float>(window->content.top)};
    if (native.inputMethodCaret != inContent) {
        native.inputMethodCaret = inContent;
        const GdkRectangle location{static_cast<int>(std::lround(inContent.x)),
                                    static_cast<int>(std::lround(inContent.y)), 0, 0};
        gtk_im_context_set_cursor_location(inputMethod, &location);
    }
    native.inputMethodKeyState = event->state;
    return gtk_im_context_filter_keypress(inputMethod, event) != FALSE;
}

gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data)
{
    return FilterThroughInputMethod(WindowOf(data), event) ? TRUE : FALSE;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    if (FilterThroughInputMethod(WindowOf(data), event)) {
        return TRUE;
    }
    const std::optional<plat::KeyInput> key = plat::MapGdkKey(event->keyval, event->state);
    if (!key) {
        return FALSE;
    }
    const bool taken = plat::DeliverKey(WindowOf(data), *key);
    // Tab and the arrows stay ours even when nothing took them: GTK would
    // otherwise move the focus off the content.
    const uint8_t code = key->charCode;
    return taken || code == kTabCharCode || (code >= kLeftArrowCharCode && code <= kDownArrowCharCode) ? TRUE : FALSE;
}

gboolean OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean keyboardMode, GtkTooltip* tooltip, gpointer data)
{
    WindowRef window = WindowOf(data);
    if (keyboardMode || window->client == nullptr) {
        return FALSE;
    }
    std::u16string text;
    plat::Rect area;
    bool found = false;
    try {
        found = window->client->TooltipAt(plat::Point{static_cast<float>(x), static_cast<float>(y)}, text, area);
    } catch (...) {
        found = false;
    }
    if (!found || text.empty()) {
        return FALSE;
    }
    glong length = 0;
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text.data()), static_cast<glong>(text.size()),
                                  nullptr, &length, nullptr);
    if (utf8 == nullptr) {
        return FALSE;
    }
    // Plain text: never markup.
    gtk_tooltip_set_text(tooltip, utf8);
    g_free(utf8);
    const GdkRectangle tipArea{static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.width),
                               static_cast<int>(area.height)};
    gtk_tooltip_set_tip_area(tooltip, &tipArea);
    return TRUE;
}

void ConnectSignals(WindowRef window)
{
    GtkNativeWindow& native = NativeOf(window);
    g_signal_connect(native.toplevel, "delete-event", G_CALLBACK(OnDeleteEvent), window);
    g_signal_connect(native.toplevel, "notify::is-active", G_CALLBACK(OnActiveChanged), window);
    g_signal_connect(native.toplevel, "configure-event", G_CALLBACK(OnConfigure), window);
    g_signal_connect(native.toplevel, "key-press-event", G_CALLBACK(OnKeyPress), window);
    g_signal_connect(native.toplevel, "key-release-event", G_CALLBACK(OnKeyRelease), window);
    g_signal_connect(native.area, "size-allocate", G_CALLBACK(OnSizeAllocate), window);
    g_signal_connect(native.menuBarSlot, "size-allocate", G_CALLBACK(OnMenuBarSlotSizeAllocate), window);
    g_signal_connect(native.area, "draw", G_CALLBACK(OnDraw), window);
    g_signal_connect(native.area, "button-press-event", G_CALLBACK(OnButtonPress), window);
    g_signal_connect(native.area, "button-release-event", G_CALLBACK(OnButtonRelease), window);
    g_signal_connect(native.area, "motion-notify-event", G_CALLBACK(OnMotion), window);
    g_signal_connect(native.area, "scroll-event", G_CALLBACK(OnScroll), window);
    g_signal_connect(native.area, "grab-broken-event", G_CALLBACK(OnGrabBroken), window);
    g_signal_connect(native.area, "query-tooltip", G_CALLBACK(OnQueryTooltip), window);
}

void ClipboardGet(GtkClipboard*, GtkSelectionData* selection, guint, gpointer)
{
    const std::string text = plat::ScrapTextForOthers();
    gtk_selection_data_set_text(selection, text.c_str(), static_cast<gint>(text.size()));
}

void ClipboardClear(GtkClipboard*, gpointer owner);

class GtkBackend final : public plat::UIBackend {
public:
    plat::UIBackendKind Kind() const override { return plat::UIBackendKind::gtk; }

    void CreateNative(WindowRef window) override
    {
        auto native = std::make_unique<GtkNativeWindow>();
        GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Positions name the client area, not the frame a window manager adds.
        gtk_window_set_gravity(GTK_WINDOW(toplevel), GDK_GRAVITY_STATIC);
        const bool resizable = (window->attributes & kWindowResizableAttribute) != 0;
        gtk_window_set_resizable(GTK_WINDOW(toplevel), resizable ? TRUE : FALSE);
        gtk_window_set_decorated(GTK_WINDOW(toplevel),
                                 (window->attributes & kWindowNoTitleBarAttribute) != 0 ? FALSE : TRUE);
        if (window->windowClass == kFloatingWindowClass) {
            gtk_window_set_type_hint(GTK_WINDOW(toplevel), GDK_WINDOW_TYPE_HINT_UTILITY);
            gtk_window_set_keep_above(GTK_WINDOW(toplevel), TRUE);
        }
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* slot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_can_focus(area, TRUE);
        gtk_widget_set_has_tooltip(area, TRUE);
        gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK
                                        | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
        gtk_box_pack_start(GTK_BOX(box), slot, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(toplevel), box);
        native->toplevel = toplevel;
        native->menuBarSlot = slot;
        native->area = area;
        window->native = std::move(native);
        ConnectSignals(window);
        ApplyBounds(window);
    }

    void DestroyNative(WindowRef window) override
    {
        GtkNativeWindow& native = NativeOf(window);
        g_signal_handlers_disconnect_by_data(native.toplevel, window);
        g_signal_handlers_disconnect_by_data(native.area, window);
        g_signal_handlers_disconnect_by_data(native.menuBarSlot, window);
        if (native.inputMethod != nullptr) {
            g_signal_handlers_disconnect_by_data(native.inputMethod, window);
            gtk_im_context_set_client_window(native.inputMethod, nullptr);
            g_object_unref(native.inputMethod);
        }
        gtk_widget_destroy(native.toplevel);
        window->native.reset();
    }

    void Show(WindowRef window) override
    {
        ApplyBounds(window);
        gtk_widget_show_all(NativeOf(window).toplevel);
        // The move requested while hidden is only a hint to GTK until mapped.
        ApplyBounds(window);
    }

    void Hide(WindowRef window) override { gtk_widget_hide(NativeOf(window).toplevel); }

    void SetTitle(WindowRef window, const std::string& titleUtf8) override
    {
        gtk_window_set_title(GTK_WINDOW(NativeOf(window).toplevel), titleUtf8.c_str());
    }

    void Present(WindowRef window) override { gtk_window_present(GTK_WINDOW(NativeOf(window).toplevel)); }

    void ApplyBounds(WindowRef window) override { PlaceToplevel(window); }
    int StructureTopHeight(WindowRef window) override { return MenuBarHeight(NativeOf(window)); }

    MacRect MainScreenWorkArea() override { return WorkAreaOf(MainMonitor()); }

    MacRect MainScreenBounds() override
    {
        GdkMonitor* monitor = MainMonitor();
        if (monitor == nullptr) {
            return kFallbackScreen;
        }
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        return MacRectOf(geometry);
    }

    void MakeFullScreen(WindowRef window) override
    {
        GtkWindow* toplevel = GTK_WINDOW(NativeOf(window).toplevel);
        gtk_window_set_decorated(toplevel, FALSE);
        gtk_window_fullscreen(toplevel);
    }

    MacRect WorkAreaAt(int32_t x, int32_t y) override
    {
        return WorkAreaOf(gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y));
    }

    void Invalidate(WindowRef window, const plat::Rect& area) override
    {
        const int left = static_cast<int>(std::floor(area.x));
        const int top = static_cast<int>(std::floor(area.y));
        const int right = static_cast<int>(std::ceil(area.x + area.width));
        const int bottom = static_cast<int>(std::ceil(area.y + area.height));
        gtk_widget_queue_draw_area(NativeOf(window).area, left, top, right - left, bottom - top);
    }

    void Flush(WindowRef window) override
    {
        GdkWindow* areaWindow = gtk_widget_get_window(NativeOf(window).area);
        if (areaWindow != nullptr) {
            // GTK offers no other way to draw outside its frame clock's cycle.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gdk_window_process_updates(areaWindow, TRUE);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
    }

    void SetCursorHidden(WindowRef window, bool hidden) override
    {
        GdkWindow* areaWindow = gtk_widget_get_window(NativeOf(window).area);
        if (areaWindow == nullptr) {
            return;
        }
        GdkCursor* cursor = hidden ? gdk_cursor_new_for_display(gdk_window_get_display(areaWindow), GDK_BLANK_CURSOR)
                                   : nullptr;
        gdk_window_set_cursor(areaWindow, cursor);
        if (cursor != nullptr) {
            g_object_unref(cursor);
        }
    }

    void SetMenuBarWidget(WindowRef window, GtkWidget* widget) override
    {
        GtkNativeWindow& native = NativeOf(window);
        GList* children = gtk_container_get_children(GTK_CONTAINER(native.menuBarSlot));
        for (GList* child = children; child != nullptr; child = child->next) {
            gtk_widget_destroy(GTK_WIDGET(child->data));
        }
        g_list_free(children);
        if (widget != nullptr) {
            gtk_box_pack_start(GTK_BOX(native.menuBarSlot), widget, FALSE, FALSE, 0);
            gtk_widget_show_all(native.menuBarSlot);
        }
        // The content keeps its place; the structure grows or shrinks above it.
        ApplyBounds(window);
    }

    GtkWidget* Toplevel(WindowRef window) override { return NativeOf(window).toplevel; }
    bool ActsAsWindowManager() const override { return false; }

    double DoubleClickSeconds() override { return SettingOf("gtk-double-click-time") / 1000.0; }
    int DoubleClickDistancePixels() override { return SettingOf("gtk-double-click-distance"); }
    // GTK's blink time is the whole on-and-off cycle.
    double CaretBlinkSeconds() override { return SettingOf("gtk-cursor-blink-time") / 2000.0; }

    void PublishClipboard() override
    {
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gtk_clipboard_set_with_data(Clipboard(), targets, static_cast<guint>(count), ClipboardGet, ClipboardClear,
                                    this);
        gtk_target_table_free(targets, count);
        gtk_target_list_unref(list);
        // Set after the call: taking the clipboard over from ourselves clears first.
        ownsClipboard_ = true;
    }

    bool OwnsClipboard() override { return ownsClipboard_; }

    std::optional<std::string> ReadForeignText() override
    {
        if (ownsClipboard_) {
            return std::nullopt;
        }
        gchar* text = nullptr;
        {
            // The wait runs the loop until the owner answers.
            const plat::ModalRunScope modal;
            text = gtk_clipboard_wait_for_text(Clipboard());
        }
        if (text == nullptr) {
            return std::nullopt;
        }
        std::string copy(text);
        g_free(text);
        return copy;
    }

    void NoteClipboardCleared() { ownsClipboard_ = false; }

    std::optional<plat::Point> InputMethodCaret(WindowRef window) override
    {
        return NativeOf(window).inputMethodCaret;
    }

private:
    static GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

    static int SettingOf(const char* name)
    {
        gint value = 0;
        g_object_get(gtk_settings_get_default(), name, &value, nullptr);
        return value;
    }

    static GdkMonitor* MainMonitor()
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
    }

    static MacRect WorkAreaOf(GdkMonitor* monitor)
    {
        if (monitor == nullptr) {
            return kFallbackScreen;
        }
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        return MacRectOf(area);
    }

    bool ownsClipboard_ = false;
};

void ClipboardClear(GtkClipboard*, gpointer owner)
{
    static_cast<GtkBackend*>(owner)->NoteClipboardCleared();
}

// GTK keeps some settings of its own (the file chooser's folder, size and
// columns) in the desktop's settings service, which it reaches over the
// session bus. Without a bus every one of those writes fails with a warning on
// stderr; they then go to GLib's key-file store in the user's configuration
// folder instead. A store the user chose stays.
void ChooseSettingsStore()
{
    if (g_getenv("GSETTINGS_BACKEND") != nullptr || g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return;
    }
    if (const gchar* runtime = g_getenv("XDG_RUNTIME_DIR")) {
        g_autofree gchar* bus = g_build_filename(runtime, "bus", nullptr);
        if (g_file_test(bus, G_FILE_TEST_EXISTS)) {
            return;
        }
    }
    g_setenv("GSETTINGS_BACKEND", "keyfile", FALSE);
}

} // namespace

namespace plat {

std::unique_ptr<UIBackend> MakeGtkBackend()
{
    // Before GTK reads the environment, and before the program has threads
    // that could read it meanwhile: the backend starts with the first window,
    // menu or dialog.
    ChooseSettingsStore();
    // Global coordinates (window positions, pop-ups at a point) exist only there.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<GtkBackend>();
}

} // namespace plat
