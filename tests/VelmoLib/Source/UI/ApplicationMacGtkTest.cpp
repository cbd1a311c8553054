// The application's pop-up menus and message boxes on the GTK backend, under a
// real (virtual) display.

#include "ApplicationMac.h"
#include "DialogTesting.h"
#include "DisplayRequirement.h"
#include "DynamicMenu.h"
#include "EventLoopTimer.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"
#include "MessageBox.h"
#include "UserInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using Velmo::ChainOfCommand;

// Chosen before the test main picks its headless default, which never overrides.
// No accessibility bridge: there is no session bus under the virtual display.
const bool kOnGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0;

// Skips when no display can be opened, but fails when a display opens under another backend, since
// the tests would then pass without touching GTK.
class ApplicationGtkTest : public MainLoopFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOnGtk);
        if (!plat::InitUserInterface()) {
            GTEST_SKIP() << testing_helpers::kNoDisplayReason;
        }
        ASSERT_EQ(plat::UIBackendKind::gtk, plat::CurrentUIBackend());
    }
};

// Plays the user while PopupSelect blocks. The timer keeps calling Act, which tries again on each
// tick until the menu is up and the action was accepted. Item 0 stands for dismissing the menu.
struct PopupUser {
    MenuItemIndex item;
    bool done = false;

    static void Act(EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<PopupUser*>(data);
        if (!self->done) {
            self->done = plat::ActivateInShownPopup(self->item);
        }
    }
};

// Keeps the last report it heard. Nothing resets it between cases, so a dismissal that wrongly
// reported an item would show as a changed value.
class Listener : public Velmo::MenuItemSelectedListener {
public:
    void ItemSelected(Velmo::DynamicMenu*, unsigned short item, uint32_t value) override
    {
        lastItem = item;
        lastValue = value;
    }
    unsigned short lastItem = 0;
    uint32_t lastValue = 0;
};

TEST_F(ApplicationGtkTest, AChoiceArrivesBeforeThePopupReturnsAndADismissalKeepsTheItem)
{
    Velmo::Application app(Velmo::Application::PlatformParameters{}, UString("Tempolaris", UString::kASCII));
    Velmo::RequestHandler gopher;
    ASSERT_TRUE(ChainOfCommand::Instance().SetGopher(&gopher));
    Velmo::DynamicMenu menu;
    menu.AppendItem(UString("Preset_1", UString::kASCII), 7);
    menu.AppendItem(UString("<b>%s</b>", UString::kASCII), 9);
    menu.SetCurrentItem(1);
    Listener listener;
    menu.AddMenuItemSelectedListener(&listener);

    const struct {
        MenuItemIndex action;
        unsigned short current;
        uint32_t heardValue;
    } cases[] = {{2, 2, 9}, {0, 2, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        PopupUser user{c.action};
        EventLoopTimerRef timer = nullptr;
        // First fires after 0.2 seconds, then every 0.1, from the event loop that runs while the
        // pop-up is open.
        ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0.1, &PopupUser::Act, &user, &timer), noErr);
        menu.PopupSelect(200, 150);
        // The timer holds a pointer to the local user, so it must go before this pass of the loop
        // ends.
        RemoveEventLoopTimer(timer);
        EXPECT_TRUE(user.done) << "the pop-up was up";
        EXPECT_EQ(menu.GetCurrentItem(), c.current);
        EXPECT_EQ(listener.lastValue, c.heardValue);
        EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), &gopher);
    }
    // The handler is a local object, so the chain must let go of it before it is destroyed.
    ChainOfCommand::Instance().SetGopher(nullptr);
}

// Polls from a timer while the alert is up: first asks for a second box (which
// must not show), then presses a key in the alert that is up.
struct AlertUser {
    bool escape;
    std::vector<uint32_t> nestedAnswers;
    bool pressed = false;

    static void Act(EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<AlertUser*>(data);
        // The timer may tick again before the alert has closed; without this check another nested
        // box would be requested.
        if (self->pressed) {
            return;
        }
        // This call has to return at once. A box that really opened would block the callback, and
        // the key press below would never come.
        self->nestedAnswers.push_back(
            Velmo::MessageBox(UString("nested", UString::kASCII), UString("nested", UString::kASCII), 0));
        self->pressed = plat::PressKeyInShownAlert(self->escape);
    }
};

TEST_F(ApplicationGtkTest, KeysAnswerTheRealAlertAndASecondBoxIsNotShown)
{
    // Yes and OK answer 1, No answers 2. 0x104 is the Yes and No type 4 plus 0x100, which makes No
    // the default, so Enter gives 2. 52 is 4 + 48 and still has both buttons, while 48 alone has
    // just OK.
    const struct {
        const char* name;
        uint32_t type;
        bool escape;
        uint32_t answer;
    } cases[] = {
        {"Enter on Yes and No presses Yes", 4, false, 1},
        {"Enter presses No when it is the default", 0x104, false, 2},
        {"Escape presses No", 52, true, 2},
        {"Enter on the one OK button", 48, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertUser user{c.escape, {}};
        EventLoopTimerRef timer = nullptr;
        ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0.1, &AlertUser::Act, &user, &timer), noErr);
        EXPECT_EQ(Velmo::MessageBox(UString("Reset <b>%s</b>?", UString::kASCII),
                                    UString("A_B", UString::kASCII), c.type),
                  c.answer);
        RemoveEventLoopTimer(timer);
        EXPECT_TRUE(user.pressed) << "the alert was up";
        // Without this check an empty list would pass the comparison below, which builds its
        // expected list to the same length because the number of ticks varies.
        ASSERT_FALSE(user.nestedAnswers.empty());
        EXPECT_EQ(user.nestedAnswers, std::vector<uint32_t>(user.nestedAnswers.size(), 2u));
    }
}

} // namespace
