/*
 * Checks which buttons, default and Escape answer an alert gets from its parameters, which calls
 * are refused, and that the event loop keeps running under an alert. No user is involved: the
 * answer comes from a scripted value or a responder, and the tests then read the record of the
 * alerts shown. Script and record carry over from one alert to the next, so they are reset around
 * each test and before each case of the table.
 */
#include "CarbonDialogs.h"
#include "DialogTesting.h"
#include "EventLoopTimer.h"
#include "MainLoopFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AlertsTest : public MainLoopFixture {
protected:
    void SetUp() override { plat::ResetDialogsForTesting(); }
    void TearDown() override
    {
        // The responder of the last test refers to locals of that test, so it must not be called
        // once the test has ended.
        plat::ResetDialogsForTesting();
        MainLoopFixture::TearDown();
    }
};

// Creates and runs one alert; its answer, or 0 when a call failed.
DialogItemIndex RunAlert(AlertType type, const char* headline, const char* explanation,
                         const AlertStdCFStringAlertParamRec* params)
{
    DialogRef alert = nullptr;
    if (CreateStandardAlert(type, CFSTR(headline), explanation ? CFSTR(explanation) : nullptr, params, &alert) !=
        noErr) {
        return 0;
    }
    DialogItemIndex hit = 0;
    // Buttons are numbered from 1, which leaves 0 free to mean failure. Running an alert also
    // disposes of it, so there is nothing to release here.
    return RunStandardAlert(alert, nullptr, &hit) == noErr ? hit : 0;
}

AlertStdCFStringAlertParamRec Params(const char* first, const char* second, int16_t defaultButton)
{
    AlertStdCFStringAlertParamRec params;
    // The defaults fill in the whole record first; the lines below replace just the labels and the
    // default button.
    EXPECT_EQ(noErr, GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne));
    params.defaultText = first != nullptr ? CFSTR(first) : nullptr;
    params.cancelText = second != nullptr ? CFSTR(second) : nullptr;
    params.defaultButton = defaultButton;
    return params;
}

struct AlertCase {
    const char* name;
    const char* first;
    const char* second;
    int16_t defaultButton;
    std::vector<std::string> expectedButtons;
    DialogItemIndex expectedDefault;
    // The answer when Escape closes it.
    DialogItemIndex escapeAnswer;
};

TEST_F(AlertsTest, ButtonsDefaultAndEscapeFollowTheParameters)
{
    // In the fourth case button 2 is asked for as the default, but there is one label, so the
    // default falls back to 1. Escape answers 1 there too, as there is no second button to stand
    // for cancel.
    const AlertCase cases[] = {
        {"no labels: the platform's one OK", nullptr, nullptr, 1, {"OK"}, 1, 1},
        {"OK and Cancel", "OK", "Cancel", 1, {"OK", "Cancel"}, 1, 2},
        {"Yes and No, No the default", "Yes", "No", 2, {"Yes", "No"}, 2, 2},
        {"one button cannot default to a second", "Fine", nullptr, 2, {"Fine"}, 1, 1},
        {"labels are literal", "_Save", "<i>%s</i>", 1, {"_Save", "<i>%s</i>"}, 1, 2},
    };
    for (const AlertCase& test : cases) {
        SCOPED_TRACE(test.name);
        plat::ResetDialogsForTesting();
        const AlertStdCFStringAlertParamRec params = Params(test.first, test.second, test.defaultButton);
        EXPECT_EQ(test.escapeAnswer, RunAlert(kAlertCautionAlert, "Headline", "Explained", &params))
            << "nothing scripted answers as Escape";
        // Fatal on failure, because front() on an empty list is undefined.
        ASSERT_EQ(1U, plat::ShownAlerts().size());
        const plat::ShownAlert& shown = plat::ShownAlerts().front();
        EXPECT_EQ(kAlertCautionAlert, shown.type);
        EXPECT_EQ("Headline", shown.headline);
        EXPECT_EQ("Explained", shown.explanation);
        EXPECT_EQ(test.expectedButtons, shown.buttons);
        EXPECT_EQ(test.expectedDefault, shown.defaultButton);

        // An answer beyond the last button counts as Escape. With OK and Cancel, 1 and 2 come back
        // as they are and 7 becomes 2; with the single button Fine, 2 and 7 both become 1.
        for (const DialogItemIndex answer : {DialogItemIndex{1}, DialogItemIndex{2}, DialogItemIndex{7}}) {
            plat::AnswerNextAlert(answer);
            const DialogItemIndex expected = answer <= test.expectedButtons.size() ? answer : test.escapeAnswer;
            EXPECT_EQ(expected, RunAlert(kAlertNoteAlert, "Again", nullptr, &params)) << "answer " << answer;
        }
    }
    // The last scripted answer was used up by the loop above, so this alert is answered as by
    // Escape, which on a lone OK is 1.
    EXPECT_EQ(1, RunAlert(kAlertNoteAlert, "Defaults", nullptr, nullptr)) << "null parameters are the defaults";
    EXPECT_EQ(std::vector<std::string>{"OK"}, plat::ShownAlerts().back().buttons);
}

TEST_F(AlertsTest, BadArgumentsAreRefusedAndARunAlertIsGone)
{
    DialogRef alert = nullptr;
    EXPECT_EQ(paramErr, CreateStandardAlert(kAlertNoteAlert, nullptr, nullptr, nullptr, &alert));
    EXPECT_EQ(paramErr, CreateStandardAlert(kAlertNoteAlert, CFSTR("x"), nullptr, nullptr, nullptr));
    AlertStdCFStringAlertParamRec params;
    EXPECT_EQ(paramErr, GetStandardAlertDefaultParams(&params, 2));
    EXPECT_EQ(paramErr, GetStandardAlertDefaultParams(nullptr, kStdCFStringAlertVersionOne));

    ASSERT_EQ(noErr, CreateStandardAlert(kAlertNoteAlert, CFSTR("x"), nullptr, nullptr, &alert));
    DialogItemIndex hit = 0;
    EXPECT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
    EXPECT_EQ(paramErr, RunStandardAlert(alert, nullptr, &hit)) << "running disposed of it";
    EXPECT_EQ(paramErr, RunStandardAlert(nullptr, nullptr, &hit));
    // Of all the calls above, one alert was both created and run, and that one alone is on record.
    EXPECT_TRUE(plat::ShownAlerts().size() == 1) << "refused alerts are never shown";
}

// While an alert is up, timers fire and another alert can come up inside it;
// each answers for itself.
TEST_F(AlertsTest, AnAlertRunsInsideTheLoopAndAnotherCanComeUpMeanwhile)
{
    int ticks = 0;
    EventLoopTimerRef timer = nullptr;
    // The timer writes to ticks through a raw pointer, so it has to be removed before the test
    // returns.
    InstallEventLoopTimer(
        GetMainEventLoop(), 0.01, 0.01,
        [](EventLoopTimerRef, void* data) { ++*static_cast<int*>(data); }, &ticks, &timer);

    DialogItemIndex innerAnswer = 0;
    int ticksSeenInside = 0;
    // Called for both alerts. While it is still answering the outer one, it runs the inner one and
    // is entered again; the headline tells the two calls apart, and the inner call answers 2.
    plat::SetAlertResponder([&](const plat::ShownAlert& alert) -> DialogItemIndex {
        if (alert.headline == "outer") {
            // At one tick every 0.01 seconds, 0.2 seconds leave room for about 20. The check below
            // asks for 3, so a slow machine still passes.
            RunCurrentEventLoop(0.2);
            ticksSeenInside = ticks;
            const AlertStdCFStringAlertParamRec params = Params("Yes", "No", 1);
            innerAnswer = RunAlert(kAlertNoteAlert, "inner", nullptr, &params);
            return 1;
        }
        return 2;
    });
    const AlertStdCFStringAlertParamRec params = Params("OK", "Cancel", 1);
    EXPECT_EQ(1, RunAlert(kAlertCautionAlert, "outer", nullptr, &params));
    EXPECT_EQ(2, innerAnswer);
    EXPECT_GE(ticksSeenInside, 3) << "the timer kept firing under the alert";
    // Alerts are recorded as they come up, so the outer one is first and the inner one last.
    ASSERT_EQ(2U, plat::ShownAlerts().size());
    EXPECT_EQ("inner", plat::ShownAlerts().back().headline);
    RemoveEventLoopTimer(timer);
}

} // namespace
