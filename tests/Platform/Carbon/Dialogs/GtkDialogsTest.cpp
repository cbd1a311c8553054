// The standard dialogs on the GTK backend, under a real (virtual) display.

#include "CFString.h"
#include "CarbonDialogs.h"
#include "CarbonEvents.h"
#include "DialogTesting.h"
#include "GtkFixture.h"
#include "MacWindows.h"
#include "MenuBarHost.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using GtkTesting::WhenUp;

class GtkDialogsTest : public GtkFixture {};

struct KeyCase {
    const char* name;
    // True presses Escape, false presses Enter.
    bool escape;
    int16_t defaultButton;
    DialogItemIndex expected;
};

TEST_F(GtkDialogsTest, AnAlertAnswersEnterWithItsDefaultAndEscapeWithCancel)
{
    const KeyCase cases[] = {
        {"Enter presses the first", false, 1, 1},
        {"Enter presses the second when it is the default", false, 2, 2},
        {"Escape cancels", true, 1, 2},
    };
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(test.name);
        const bool escape = test.escape;
        // Set up before the alert runs, because RunStandardAlert does not return until the alert
        // is answered. The function answers whether the key press worked.
        const WhenUp user([escape] { return plat::PressKeyInShownAlert(escape); });
        AlertStdCFStringAlertParamRec params;
        GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
        // The underscore here, and the tags and percent signs in the texts below, mean something
        // to GTK mnemonics, Pango markup and printf formats. The alert has to come up and answer
        // in spite of them.
        params.defaultText = CFSTR("_Yes");
        params.cancelText = CFSTR("No");
        params.defaultButton = test.defaultButton;
        DialogRef alert = nullptr;
        ASSERT_EQ(noErr, CreateStandardAlert(kAlertCautionAlert, CFSTR("Reset <b>%s</b>?"), CFSTR("100% sure"),
                                             &params, &alert));
        DialogItemIndex hit = 0;
        ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
        // Shows that the key press ended the alert and not something else.
        EXPECT_TRUE(user.done);
        EXPECT_EQ(test.expected, hit);
    }
}

// Takes the application's quit (so that the test's own loop is not ended)
// and notes that it came.
class QuitTaker {
public:
    QuitTaker()
    {
        const EventTypeSpec quit{kEventClassApplication, kEventAppQuit};
        // The handler keeps a pointer to this object, so the object must stay where it is until
        // the destructor has removed the handler.
        InstallEventHandler(GetApplicationEventTarget(), OnQuit, 1, &quit, this, &fHandler);
    }
    ~QuitTaker() { RemoveEventHandler(fHandler); }
    // A copy would remove the same handler a second time, while the handler went on writing to the
    // first object.
    QuitTaker(const QuitTaker&) = delete;
    QuitTaker& operator=(const QuitTaker&) = delete;

    bool seen = false;

private:
    static OSStatus OnQuit(EventRef, void* data)
    {
        static_cast<QuitTaker*>(data)->seen = true;
        return noErr;
    }

    EventHandlerRef fHandler = nullptr;
};

// The application's quit while a dialog is up cancels it, so that the stack
// under it can unwind.
TEST_F(GtkDialogsTest, TheQuitCancelsAnAlertThatIsUp)
{
    QuitTaker taker;
    // Runs from inside the alert's own loop, so the quit arrives while RunStandardAlert is still
    // on the stack.
    const WhenUp user([] {
        QuitApplicationEventLoop();
        return true;
    });
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.defaultText = CFSTR("Reset");
    params.cancelText = CFSTR("Keep");
    DialogRef alert = nullptr;
    ASSERT_EQ(noErr, CreateStandardAlert(kAlertCautionAlert, CFSTR("Reset?"), nullptr, &params, &alert));
    DialogItemIndex hit = 0;
    ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
    EXPECT_TRUE(taker.seen);
    // Button 2 is Keep, the cancel button: a quit must not be taken for a click on Reset.
    EXPECT_EQ(2, hit);
}

Boolean ListEverything(const NavFilterItem*, void*)
{
    // Accepts each item, so no file is hidden from the chooser by its type.
    return true;
}

TEST_F(GtkDialogsTest, TheQuitCancelsAnOpenOrSaveDialogThatIsUp)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        // Created anew for each dialog, so a quit seen by the first can't vouch for the second.
        QuitTaker taker;
        const WhenUp user([] {
            QuitApplicationEventLoop();
            return true;
        });
        NavDialogCreationOptions options;
        NavGetDefaultDialogCreationOptions(&options);
        options.saveFileName = CFSTR("Untitled_1.tdx");
        NavDialogRef dialog = nullptr;
        if (save) {
            ASSERT_EQ(noErr, NavCreatePutFileDialog(&options, 0, 0, nullptr, nullptr, &dialog));
        } else {
            ASSERT_EQ(noErr,
                      NavCreateGetFileDialog(&options, nullptr, nullptr, nullptr, ListEverything, nullptr, &dialog));
        }
        // HOME must be set, as a std::string can't be built from a null pointer.
        const std::string home = std::getenv("HOME");
        // The control takes a pointer to non-const data, hence the cast; the path is only an input
        // here.
        ASSERT_EQ(noErr, NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(home.c_str())));
        // A cancelled dialog also runs to noErr; how it ended is told by the user action.
        ASSERT_EQ(noErr, NavDialogRun(dialog));
        EXPECT_TRUE(taker.seen);
        EXPECT_EQ(kNavUserActionCancel, NavDialogGetUserAction(dialog));
        NavDialogDispose(dialog);
    }
}

// The visible dialog of GTK's own that is up, of the type asked for.
GtkWindow* DialogUp(GType type)
{
    // Stays null when no such dialog is up, which callers take as a sign to try again later. If
    // several match, the last in the list wins.
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        // A dialog that exists but is not on the screen yet has no final place to measure, so it
        // is passed over.
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_WINDOW(item->data);
    }
    // Frees the list alone; the windows in it still belong to GTK.
    g_list_free(toplevels);
    return found;
}

// The distance between the centres of a dialog and of its parent window.
int CentreDistance(GtkWindow* dialog, WindowRef parent)
{
    gint x = 0;
    gint y = 0;
    gint width = 0;
    gint height = 0;
    gtk_window_get_position(dialog, &x, &y);
    gtk_window_get_size(dialog, &width, &height);
    MacRect bounds;
    GetWindowBounds(parent, kWindowStructureRgn, &bounds);
    const int dx = (x + width / 2) - (bounds.left + bounds.right) / 2;
    const int dy = (y + height / 2) - (bounds.top + bounds.bottom) / 2;
    // The larger of the two offsets, not the straight line. Centres 3 apart across and 6 apart
    // down give 6, so a limit on the result holds for each axis.
    return std::max(std::abs(dx), std::abs(dy));
}

// GTK may round the centred place by a few pixels.
constexpr int kCentringSlackPixels = 8;

TEST_F(GtkDialogsTest, DialogsOfAWindowAreTransientForItAndCentredOnIt)
{
    // Centred on the screen, so that the file dialog, larger than the window,
    // fits on the screen when centred on it.
    const MacRect screen = GetMainScreenWorkArea();
    // The content is 500 wide and 400 high, so half of each is taken off the centre. A work area
    // from 0 to 1920 and 0 to 1080 gives left 710 and top 340.
    const int32_t left = (screen.left + screen.right) / 2 - 250;
    const int32_t top = (screen.top + screen.bottom) / 2 - 200;
    // The order is top, left, bottom, right.
    const MacRect content{top, left, top + 400, left + 500};
    WindowRef parent = nullptr;
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &content, &parent));
    ShowWindow(parent);
    GtkWindow* parentWidget = GTK_WINDOW(plat::GetWindowToplevelWidget(parent));
    // The window must be on the screen before a dialog can be centred on it and compared with it.
    ASSERT_TRUE(MainLoopTesting::RunUntil([parentWidget] { return gtk_widget_get_mapped(GTK_WIDGET(parentWidget)); }));

    // Stays null if the function below never finds its dialog, and then the comparison with the
    // parent fails.
    GtkWindow* transientFor = nullptr;
    int distance = -1;
    {
        // Everything is measured before the key press, since the press closes the alert. The
        // results go to variables outside the block, which outlive both the alert and this helper.
        const WhenUp user([&] {
            GtkWindow* alert = DialogUp(GTK_TYPE_MESSAGE_DIALOG);
            if (alert == nullptr)
                return false;
            transientFor = gtk_window_get_transient_for(alert);
            distance = CentreDistance(alert, parent);
            return plat::PressKeyInShownAlert(false);
        });
        AlertStdCFStringAlertParamRec params;
        GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
        // Ties the alert to the window; the checks on transience and position rest on this field.
        params.parentWindow = parent;
        DialogRef alert = nullptr;
        ASSERT_EQ(noErr, CreateStandardAlert(kAlertCautionAlert, CFSTR("Warning"), CFSTR("Reset?"), &params, &alert));
        DialogItemIndex hit = 0;
        ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
        EXPECT_TRUE(user.done);
    }
    EXPECT_EQ(parentWidget, transientFor) << "the alert";
    EXPECT_LE(distance, kCentringSlackPixels) << "the alert";

    // Cleared so that the file dialog can't pass on the values left by the alert.
    transientFor = nullptr;
    distance = -1;
    {
        const WhenUp user([&] {
            GtkWindow* chooser = DialogUp(GTK_TYPE_FILE_CHOOSER_DIALOG);
            if (chooser == nullptr)
                return false;
            transientFor = gtk_window_get_transient_for(chooser);
            distance = CentreDistance(chooser, parent);
            // Answers as the Cancel button would. It comes last because the chooser may not be
            // used after it has been told to close.
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
            return true;
        });
        NavDialogCreationOptions options;
        NavGetDefaultDialogCreationOptions(&options);
        options.parentWindow = parent;
        NavDialogRef dialog = nullptr;
        ASSERT_EQ(noErr, NavCreatePutFileDialog(&options, 0, 0, nullptr, nullptr, &dialog));
        ASSERT_EQ(noErr, NavDialogRun(dialog));
        EXPECT_TRUE(user.done);
        NavDialogDispose(dialog);
    }
    EXPECT_EQ(parentWidget, transientFor) << "the file dialog";
    EXPECT_LE(distance, kCentringSlackPixels) << "the file dialog";
    DisposeWindow(parent);
}

// The alert hook sees the texts of the alert that is up.
TEST_F(GtkDialogsTest, TheAlertUpIsShownAsCreated)
{
    EXPECT_FALSE(plat::AlertUp().has_value());
    std::optional<plat::ShownAlert> seen;
    const WhenUp user([&seen] {
        // Copied while the alert is up, because afterwards AlertUp is empty again, as the end of
        // the test checks.
        seen = plat::AlertUp();
        // The key is pressed once the texts have been caught. Until then the function answers
        // false, so the alert is not closed unseen.
        return seen.has_value() && plat::PressKeyInShownAlert(false);
    });
    DialogRef alert = nullptr;
    ASSERT_EQ(noErr, CreateStandardAlert(kAlertStopAlert, CFSTR("Broken"), CFSTR("The file is bad."), nullptr, &alert));
    DialogItemIndex hit = 0;
    ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ("Broken", seen->headline);
    EXPECT_EQ("The file is bad.", seen->explanation);
    // Null parameters give a single OK button, so Enter answers 1.
    EXPECT_EQ(1, hit);
    EXPECT_FALSE(plat::AlertUp().has_value());
}

struct ChooserLog {
    // Stays at none if the dialog never reports a user action, which tells that apart from a
    // cancel.
    NavUserAction action = kNavUserActionNone;
    std::vector<std::string> selection;
    std::string saveName;
};

void OnChooserEvent(NavEventCallbackMessage message, NavCBRecPtr params, void* data)
{
    // The dialog reports other things through this callback too; the reply is wanted after the
    // user has acted.
    if (message != kNavCBUserAction) {
        return;
    }
    auto* log = static_cast<ChooserLog*>(data);
    log->action = NavDialogGetUserAction(params->context);
    NavReplyRecord reply;
    if (NavDialogGetReply(params->context, &reply) == noErr) {
        // Copied out before NavDisposeReply gives the reply's contents back. If there is no reply,
        // the log keeps its empty selection.
        log->selection = reply.selection;
        // A null name leaves saveName empty instead of being converted.
        if (reply.saveFileName != nullptr) {
            log->saveName = CFStringToUTF8(reply.saveFileName);
        }
        NavDisposeReply(&reply);
    }
}

// The file chooser hook goes to the file's folder from wherever the dialog
// starts, and accepts there as the user's click would.
TEST_F(GtkDialogsTest, TheFileChooserHookChoosesTheFileAndAccepts)
{
    std::string pattern = std::string(std::getenv("HOME")) + "/chooserXXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and pattern holds the
    // real folder name from here on.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    const std::string folder = pattern;
    const std::string existing = folder + "/saved.tdx";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // dialog looks for it.
    std::ofstream(existing) << "contents";
    const std::string home = std::getenv("HOME");
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        ChooserLog log;
        NavDialogCreationOptions options;
        NavGetDefaultDialogCreationOptions(&options);
        options.saveFileName = CFSTR("Untitled_1.tdx");
        NavDialogRef dialog = nullptr;
        if (save) {
            ASSERT_EQ(noErr, NavCreatePutFileDialog(&options, 0, 0, OnChooserEvent, &log, &dialog));
        } else {
            ASSERT_EQ(noErr, NavCreateGetFileDialog(&options, nullptr, OnChooserEvent, nullptr, ListEverything, &log,
                                                    &dialog));
        }
        // Starts one level above the folder, so the hook has to change folders by itself to reach
        // the file.
        ASSERT_EQ(noErr, NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(home.c_str())));
        // Has to be set before the run, which blocks until the dialog is answered. Saving names a
        // file that does not exist yet, opening one that does.
        plat::AcceptNextGtkFileDialog(save ? folder + "/new one.tdx" : existing);
        ASSERT_EQ(noErr, NavDialogRun(dialog));
        // A save reports the folder as the selection and the file name apart from it, so the path
        // ending in "/new one.tdx" comes back as the folder and "new one.tdx". An open reports the
        // full path as the selection.
        if (save) {
            EXPECT_EQ(kNavUserActionSaveAs, log.action);
            EXPECT_EQ(std::vector<std::string>{folder}, log.selection);
            EXPECT_EQ("new one.tdx", log.saveName);
        } else {
            EXPECT_EQ(kNavUserActionOpen, log.action);
            EXPECT_EQ(std::vector<std::string>{existing}, log.selection);
        }
        NavDialogDispose(dialog);
    }
}

// The hook answers one dialog only; a reset forgets one not yet used.
TEST_F(GtkDialogsTest, TheFileChooserHookAnswersOneDialogOnly)
{
    plat::AcceptNextGtkFileDialog(std::string(std::getenv("HOME")) + "/never.tdx");
    // If the answer set above outlived this, the dialog could be accepted as a save, and the
    // action below would not be a cancel.
    plat::ResetDialogsForTesting();
    // Nothing accepts this one: the quit cancels it.
    const WhenUp user([] {
        QuitApplicationEventLoop();
        return true;
    });
    // Installed before the dialog runs, so the quit is taken here and the check on seen shows that
    // it did arrive.
    QuitTaker taker;
    NavDialogCreationOptions options;
    NavGetDefaultDialogCreationOptions(&options);
    NavDialogRef dialog = nullptr;
    ASSERT_EQ(noErr, NavCreatePutFileDialog(&options, 0, 0, nullptr, nullptr, &dialog));
    ASSERT_EQ(noErr, NavDialogRun(dialog));
    EXPECT_TRUE(taker.seen);
    EXPECT_EQ(kNavUserActionCancel, NavDialogGetUserAction(dialog));
    NavDialogDispose(dialog);
}

} // namespace

