// The GTK standard dialogs: alerts over GtkMessageDialog with plain text and
// literal button labels, Open and Save over GtkFileChooserDialog (in process,
// local files only, overwrite confirmed on save). gtk_dialog_run runs a nested
// main loop on the default context, so timers and posted work go on.

#include "CarbonEvents.h"
#include "DialogBackend.h"
#include "MenuBarHost.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

struct RunningAlert {
    GtkWidget* widget;
    plat::ShownAlert shown;
};

// The alerts being run, innermost last.
std::vector<RunningAlert>& RunningAlerts()
{
    static auto* alerts = new std::vector<RunningAlert>;
    return *alerts;
}

struct FileAnswer {
    std::string path;
    bool withReturnKey;
};

// What AcceptNextGtkFileDialog gave for the next file dialog.
std::optional<FileAnswer>& PendingFileAnswer()
{
    static auto* answer = new std::optional<FileAnswer>;
    return *answer;
}

// Plays the user of one file dialog: waits until it is up, goes to the file,
// waits until the dialog has it, then presses the accept button or Return.
struct FileDialogUser {
    GtkWidget* dialog;
    GtkWidget* acceptButton;
    std::string path;
    bool save;
    bool withReturnKey;
    bool placed = false;
    guint source = 0;
};

// A key press and its release, delivered to the widget's window as the
// keyboard would deliver them.
void PressKey(GtkWidget* widget, guint keyval)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    const bool mapped =
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0;
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        if (mapped) {
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            event->key.group = static_cast<guint8>(keys[0].group);
        }
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
    g_free(keys);
}

gboolean StepFileDialogUser(gpointer data)
{
    auto* user = static_cast<FileDialogUser*>(data);
    if (!gtk_widget_get_mapped(user->dialog)) {
        return G_SOURCE_CONTINUE;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(user->dialog);
    if (!user->placed) {
        user->placed = true;
        if (user->save) {
            gchar* folder = g_path_get_dirname(user->path.c_str());
            gchar* name = g_path_get_basename(user->path.c_str());
            gtk_file_chooser_set_current_folder(chooser, folder);
            gtk_file_chooser_set_current_name(chooser, name);
            g_free(name);
            g_free(folder);
        } else {
            gtk_file_chooser_select_filename(chooser, user->path.c_str());
        }
        return G_SOURCE_CONTINUE;
    }
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    const bool ready = chosen != nullptr && user->path == chosen;
    g_free(chosen);
    if (!ready) {
        return G_SOURCE_CONTINUE;
    }
    user->source = 0;
    if (user->withReturnKey) {
        PressKey(user->dialog, GDK_KEY_Return);
    } else {
        gtk_button_clicked(GTK_BUTTON(user->acceptButton));
    }
    return G_SOURCE_REMOVE;
}

struct QuitCancel {
    GtkDialog* dialog;
    gint cancelResponse;
};

// The application's quit cancels a dialog that is up, so that the stack unwinds.
OSStatus OnQuitDuringDialog(EventRef, void* data)
{
    const auto* cancel = static_cast<QuitCancel*>(data);
    gtk_dialog_response(cancel->dialog, cancel->cancelResponse);
    return eventNotHandledErr;
}

// Runs the dialog with the quit watched; its response.
gint RunWithQuitWatch(GtkDialog* dialog, gint cancelResponse)
{
    QuitCancel cancel{dialog, cancelResponse};
    const EventTypeSpec quit{kEventClassApplication, kEventAppQuit};
    EventHandlerRef handler = nullptr;
    InstallEventHandler(GetApplicationEventTarget(), OnQuitDuringDialog, 1, &quit, &cancel, &handler);
    const gint response = gtk_dialog_run(dialog);
    RemoveEventHandler(handler);
    return response;
}

GtkWidget* AddLabelButton(GtkDialog* dialog, const std::string& label, gint response)
{
    GtkWidget* button = gtk_button_new_with_label(label.c_str());
    gtk_widget_set_can_default(button, TRUE);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(dialog, button, response);
    return button;
}

// Owned by the GTK filter, which may outlive the dialog's run.
struct FilterData {
    std::function<bool(const std::string& path, bool isFolder)> accepts;
};

void FreeFilterData(gpointer data)
{
    delete static_cast<FilterData*>(data);
}

gboolean FilterAccepts(const GtkFileFilterInfo* info, gpointer data)
{
    if (info->filename == nullptr) {
        return FALSE;
    }
    const std::string path(info->filename);
    const bool isFolder = g_file_test(info->filename, G_FILE_TEST_IS_DIR);
    return static_cast<const FilterData*>(data)->accepts(path, isFolder) ? TRUE : FALSE;
}

// A dialog that belongs to a window is transient for it (the window manager
// keeps it above that window) and centred on it; any other dialog is centred
// on the screen.
GtkWindow* ParentOf(WindowRef window)
{
    GtkWidget* toplevel = window != nullptr ? plat::GetWindowToplevelWidget(window) : nullptr;
    return toplevel != nullptr ? GTK_WINDOW(toplevel) : nullptr;
}

void PlaceOver(GtkWidget* dialog, GtkWindow* parent)
{
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_position(GTK_WINDOW(dialog), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
}

class GtkDialogBackend final : public plat::dialogs::DialogBackend {
public:
    DialogItemIndex RunAlert(const plat::ShownAlert& alert, DialogItemIndex cancelButton) override
    {
        const GtkMessageType kind = alert.type == kAlertCautionAlert || alert.type == kAlertStopAlert
            ? GTK_MESSAGE_WARNING
            : GTK_MESSAGE_INFO;
        // "%s": the texts are never formats, and never markup.
        GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s",
                                                   alert.headline.c_str());
        PlaceOver(widget, ParentOf(alert.parent));
        GtkDialog* dialog = GTK_DIALOG(widget);
        if (!alert.explanation.empty()) {
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", alert.explanation.c_str());
        }
        gtk_window_set_deletable(GTK_WINDOW(widget), FALSE);
        // The affirmative button goes last, where GTK users look for it.
        std::vector<GtkWidget*> buttons(alert.buttons.size());
        for (size_t index = alert.buttons.size(); index-- > 0;) {
            buttons[index] = AddLabelButton(dialog, alert.buttons[index], static_cast<gint>(index + 1));
        }
        GtkWidget* defaultButton = buttons[alert.defaultButton - 1U];
        gtk_dialog_set_default_response(dialog, alert.defaultButton);
        gtk_widget_grab_default(defaultButton);
        // Enter presses the focused button: the default one.
        gtk_widget_grab_focus(defaultButton);

        RunningAlerts().push_back(RunningAlert{widget, alert});
        const gint response = RunWithQuitWatch(dialog, cancelButton);
        RunningAlerts().pop_back();
        gtk_widget_destroy(widget);
        if (response == 1 || response == 2) {
            return static_cast<DialogItemIndex>(response);
        }
        return cancelButton;
    }

    std::optional<std::string> RunFileDialog(const plat::ShownFileDialog& shown, const std::string& title) override
    {
        const GtkFileChooserAction action = shown.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
        const std::string heading = !title.empty() ? title : (shown.save ? "Save" : "Open");
        GtkWidget* widget = gtk_file_chooser_dialog_new(heading.c_str(), nullptr, action, nullptr, nullptr);
        GtkDialog* dialog = GTK_DIALOG(widget);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
        AddLabelButton(dialog, "Cancel", GTK_RESPONSE_CANCEL);
        GtkWidget* acceptButton = AddLabelButton(dialog, shown.save ? "Save" : "Open", GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(dialog, GTK_RESPONSE_ACCEPT);
        gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
        PlaceOver(widget, ParentOf(shown.parent));
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        if (!shown.startFolder.empty()) {
            gtk_file_chooser_set_current_folder(chooser, shown.startFolder.c_str());
        }
        if (shown.save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!shown.proposedName.empty()) {
                gtk_file_chooser_set_current_name(chooser, shown.proposedName.c_str());
            }
        } else if (shown.accepts) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, FilterAccepts, new FilterData{shown.accepts},
                                       FreeFilterData);
            gtk_file_chooser_set_filter(chooser, filter);
        }

        std::optional<FileDialogUser> user;
        if (PendingFileAnswer()) {
            user.emplace(FileDialogUser{widget, acceptButton, PendingFileAnswer()->path, shown.save,
                                        PendingFileAnswer()->withReturnKey});
            PendingFileAnswer().reset();
            user->source = g_timeout_add(50, StepFileDialogUser, &*user);
        }
        const gint response = RunWithQuitWatch(dialog, GTK_RESPONSE_CANCEL);
        if (user && user->source != 0) {
            g_source_remove(user->source);
        }
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            if (gchar* filename = gtk_file_chooser_get_filename(chooser)) {
                chosen = std::string(filename);
                g_free(filename);
            }
        }
        gtk_widget_destroy(widget);
        return chosen;
    }
};

} // namespace

namespace plat::dialogs {

std::unique_ptr<DialogBackend> MakeGtkDialogBackend()
{
    return std::make_unique<GtkDialogBackend>();
}

void ForgetGtkFileDialogAnswer()
{
    PendingFileAnswer().reset();
}

} // namespace plat::dialogs

namespace plat {

bool PressKeyInShownAlert(bool escape)
{
    if (RunningAlerts().empty() || gtk_widget_get_window(RunningAlerts().back().widget) == nullptr) {
        return false;
    }
    PressKey(RunningAlerts().back().widget, escape ? GDK_KEY_Escape : GDK_KEY_Return);
    return true;
}

std::optional<ShownAlert> AlertUp()
{
    if (RunningAlerts().empty()) {
        return std::nullopt;
    }
    return RunningAlerts().back().shown;
}

void AcceptNextGtkFileDialog(std::string path, bool withReturnKey)
{
    PendingFileAnswer() = FileAnswer{std::move(path), withReturnKey};
}

} // namespace plat
