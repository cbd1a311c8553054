/*
 * Checks how a message box turns its type number into an alert, and the pressed button into an
 * answer. The tests script the button or install a responder, call MessageBox, and compare the
 * recorded alert with the arguments. Only one box can be up at a time: a request made meanwhile,
 * from a responder or a timer, returns 2 without being shown. The last test runs the main loop
 * inside the alert to show that timers go on firing there.
 */
#include "MessageBox.h"

#include "DialogTesting.h"
#include "EventLoopTimer.h"
#include "MainLoopFixture.h"
#include "XMLSerializableUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Uses the same string lookup as the interface, so the expected labels do not depend on the
// language in use.
std::string Label(const char* key)
{
    return Velmo::LookupString(key).utf8_str();
}

UString Text(const char* text)
{
    return UString(text, UString::kUTF8);
}

class MessageBoxTest : public MainLoopFixture {
protected:
    void SetUp() override { plat::ResetDialogsForTesting(); }
    void TearDown() override
    {
        plat::ResetDialogsForTesting();
        MainLoopFixture::TearDown();
    }
};

TEST_F(MessageBoxTest, TheTypeChoosesKindButtonsAndDefaultAndThePressedButtonIsAnswered)
{
    struct Case {
        const char* name;
        uint32_t type;
        DialogItemIndex pressed;
        AlertType kind;
        std::vector<std::string> buttons; // empty: the platform's one OK button
        DialogItemIndex defaultButton;
        uint32_t answer;
    };
    // The type is a sum of independent parts: 52 is 48 (caution) + 4 (Yes and No), and 0x104 is 4
    // with the second button as default. Pressed 0 stands for Escape, which answers 2 when there
    // are two buttons and 1 when there is only one.
    const Case cases[] = {
        {"note, one button", 0, 1, kAlertNoteAlert, {}, 1, 1},
        {"caution, one button", 48, 1, kAlertCautionAlert, {}, 1, 1},
        {"OK and Cancel, OK", 1, 1, kAlertNoteAlert, {Label("MBOK"), Label("MBCancel")}, 1, 1},
        {"OK and Cancel, Cancel", 1, 2, kAlertNoteAlert, {Label("MBOK"), Label("MBCancel")}, 1, 2},
        {"Yes and No, Yes", 4, 1, kAlertNoteAlert, {Label("MBYes"), Label("MBNo")}, 1, 1},
        {"Yes and No, No", 4, 2, kAlertNoteAlert, {Label("MBYes"), Label("MBNo")}, 1, 2},
        {"caution Yes and No", 52, 2, kAlertCautionAlert, {Label("MBYes"), Label("MBNo")}, 1, 2},
        {"No as default", 0x104, 2, kAlertNoteAlert, {Label("MBYes"), Label("MBNo")}, 2, 2},
        {"unknown buttons shown as one", 7, 1, kAlertNoteAlert, {}, 1, 1},
        {"other kind bits are a note", 0x24, 1, kAlertNoteAlert, {Label("MBYes"), Label("MBNo")}, 1, 1},
        {"Escape with two buttons", 4, 0, kAlertNoteAlert, {Label("MBYes"), Label("MBNo")}, 1, 2},
        {"Escape with one button", 48, 0, kAlertCautionAlert, {}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ResetDialogsForTesting();
        plat::AnswerNextAlert(c.pressed);

        EXPECT_EQ(Velmo::MessageBox(Text("The explanation"), Text("The headline"), c.type), c.answer);

        ASSERT_EQ(plat::ShownAlerts().size(), 1u);
        const plat::ShownAlert& shown = plat::ShownAlerts().front();
        EXPECT_EQ(shown.type, c.kind);
        EXPECT_EQ(shown.headline, "The headline");
        EXPECT_EQ(shown.explanation, "The explanation");
        if (c.buttons.empty()) {
            // Only the number of buttons is compared, because the label of the single button is
            // the platform's own.
            EXPECT_EQ(shown.buttons.size(), 1u);
        } else {
            EXPECT_EQ(shown.buttons, c.buttons);
        }
        EXPECT_EQ(shown.defaultButton, c.defaultButton);
    }
}

TEST_F(MessageBoxTest, TextsAreShownLiterally)
{
    plat::AnswerNextAlert(1);
    // A formatting step would act on the percent signs, a markup step on the tags and a mnemonic
    // step on the underscore; the texts must pass through unchanged.
    Velmo::MessageBox(Text("100% <b>done</b> %s"), Text("A_B"), 0);
    ASSERT_EQ(plat::ShownAlerts().size(), 1u);
    EXPECT_EQ(plat::ShownAlerts().front().explanation, "100% <b>done</b> %s");
    EXPECT_EQ(plat::ShownAlerts().front().headline, "A_B");
}

TEST_F(MessageBoxTest, ABoxAskedForWhileAnotherIsUpIsNotShownAndAnswersTwo)
{
    // 0 is neither of the possible answers, so the check for 2 also proves that the nested call
    // was made.
    uint32_t nestedAnswer = 0;
    plat::SetAlertResponder([&nestedAnswer](const plat::ShownAlert&) -> DialogItemIndex {
        nestedAnswer = Velmo::MessageBox(Text("second"), Text("second"), 0);
        return 1;
    });

    EXPECT_EQ(Velmo::MessageBox(Text("first"), Text("first"), 0), 1u);
    EXPECT_EQ(nestedAnswer, 2u);
    ASSERT_EQ(plat::ShownAlerts().size(), 1u);
    EXPECT_EQ(plat::ShownAlerts().front().headline, "first");

    // Once the first box is gone, the next one shows again.
    plat::SetAlertResponder(nullptr);
    plat::AnswerNextAlert(1);
    EXPECT_EQ(Velmo::MessageBox(Text("third"), Text("third"), 0), 1u);
    EXPECT_EQ(plat::ShownAlerts().size(), 2u);
}

// A timer that reports an error every time it fires, as a port poll would.
struct ReportingTimer {
    int firings = 0;
    std::vector<uint32_t> answers;

    // Static because the timer interface takes a plain function pointer. The object arrives
    // through userData and must outlive the timer.
    static void Fire(EventLoopTimerRef, void* userData)
    {
        auto* self = static_cast<ReportingTimer*>(userData);
        ++self->firings;
        self->answers.push_back(Velmo::MessageBox(Text("from a timer"), Text("timer"), 48));
    }
};

TEST_F(MessageBoxTest, TimersKeepFiringUnderTheAlertAndTheirBoxesAnswerTwo)
{
    ReportingTimer reporter;
    EventLoopTimerRef timer = nullptr;
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.01, 0.01, &ReportingTimer::Fire, &reporter, &timer), noErr);

    plat::SetAlertResponder([&reporter](const plat::ShownAlert&) -> DialogItemIndex {
        // The user takes a while to answer; the loop runs meanwhile.
        EXPECT_TRUE(MainLoopTesting::RunUntil([&reporter] { return reporter.firings >= 3; }));
        return 2;
    });
    EXPECT_EQ(Velmo::MessageBox(Text("up"), Text("up"), 4), 2u);
    // Removed before the reporter goes out of scope, since the timer holds its address.
    RemoveEventLoopTimer(timer);

    EXPECT_GE(reporter.firings, 3);
    // The number of firings depends on timing, so the expected vector takes its length from the
    // answers and requires each of them to be 2.
    EXPECT_EQ(reporter.answers, std::vector<uint32_t>(reporter.answers.size(), 2u));
    EXPECT_EQ(plat::ShownAlerts().size(), 1u);
}

} // namespace
