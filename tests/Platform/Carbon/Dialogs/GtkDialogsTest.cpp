// The standard dialogs on the GTK backend, under a real (virtual) display.

#include "CarbonDialogs.h"
#include "CarbonEvents.h"
#include "DialogTesting.h"
#include "GtkFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using GtkTesting::WhenUp;

class GtkDialogsTest : public GtkFixture {};

struct KeyCase {
    const char* name;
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
        const WhenUp user([escape] { return plat::PressKeyInShownAlert(escape); });
        AlertStdCFStringAlertParamRec params;
        GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
        params.defaultText = CFSTR("_Yes");
        params.cancelText = CFSTR("No");
        params.defaultButton = test.defaultButton;
        DialogRef alert = nullptr;
        ASSERT_EQ(noErr, CreateStandardAlert(kAlertCautionAlert, CFSTR("Reset <b>%s</b>?"), CFSTR("100% sure"),
                                             &params, &alert));
        DialogItemIndex hit = 0;
        ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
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
        InstallEventHandler(GetApplicationEventTarget(), OnQuit, 1, &quit, this, &fHandler);
    }
    ~QuitTaker() { RemoveEventHandler(fHandler); }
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
    EXPECT_EQ(2, hit);
}

Boolean ListEverything(const NavFilterItem*, void*)
{
    return true;
}

TEST_F(GtkDialogsTest, TheQuitCancelsAnOpenOrSaveDialogThatIsUp)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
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
        const std::string home = std::getenv("HOME");
        ASSERT_EQ(noErr, NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(home.c_str())));
        ASSERT_EQ(noErr, NavDialogRun(dialog));
        EXPECT_TRUE(taker.seen);
        EXPECT_EQ(kNavUserActionCancel, NavDialogGetUserAction(dialog));
        NavDialogDispose(dialog);
    }
}

} // namespace
