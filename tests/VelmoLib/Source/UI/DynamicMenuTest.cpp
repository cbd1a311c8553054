/*
 * Exercises the identifier pool, the menu built on it and the pop-up path, from single calls up to
 * whole selections. A menu takes one pool identifier for each appended item and stores it as a
 * group-zero command; a chosen command is mapped back to its item, which becomes current before
 * the listeners hear of it. The pool is shared between menus, so some counts depend on what other
 * live menus hold. The pop-up tests script the user's answer first, then call PopupSelect, then
 * check the listener record and the state of the command chain. The gopher is reached through a
 * shared instance and is therefore cleared after each fixture test.
 */
#include "DynamicMenu.h"

#include "ApplicationMac.h"

#include "MenuTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using Velmo::ChainOfCommand;
using Velmo::CommandIDPool;
using Velmo::CommandSpecifier;
using Velmo::DynamicMenu;
using Velmo::RequestHandler;

UString Text(const char* text)
{
    return UString(text, UString::kUTF8);
}

TEST(CommandIDPoolTest, HandsOutFromTheTopAndAReleasedIdentifierFirst)
{
    // The range is 6000 to 6000 + 4096 - 1 = 10095, so the first identifier handed out is 10095.
    CommandIDPool pool(6000, 4096);
    EXPECT_EQ(pool.GetNextID(), 10095u);
    EXPECT_EQ(pool.GetNextID(), 10094u);
    EXPECT_EQ(pool.GetNextID(), 10093u);
    pool.ReleaseID(10094);
    EXPECT_EQ(pool.GetNextID(), 10094u);
    // The released 10094 went out again without disturbing the countdown, which resumes below
    // 10093.
    EXPECT_EQ(pool.GetNextID(), 10092u);
}

TEST(CommandIDPoolTest, ReleasesOutsideThePoolOrOfFreeIdentifiersAreDropped)
{
    CommandIDPool pool(6000, 4096);
    const uint32_t taken = pool.GetNextID();
    // 5999 and 10096 lie just outside the range at either end, while 10094 is inside it but still
    // free. Had one of them been accepted, it would come out of the pool below in place of the
    // expected values.
    for (uint32_t invalid : {5999u, 10096u, 10094u /* never handed out */}) {
        SCOPED_TRACE(invalid);
        pool.ReleaseID(invalid);
    }
    pool.ReleaseID(taken);
    pool.ReleaseID(taken); // a second release must not hand it out twice
    EXPECT_EQ(pool.GetNextID(), taken);
    // Had the second release been stored, 10095 would appear here again and two items could share
    // one command.
    EXPECT_EQ(pool.GetNextID(), 10094u);
}

TEST(CommandIDPoolTest, AnEmptyPoolThrows)
{
    CommandIDPool pool(10, 2);
    pool.GetNextID();
    pool.GetNextID();
    // The thrown type is a plain int, so callers have to catch int and not std::exception. The
    // failed call leaves the pool usable: a released 11 can be taken again.
    EXPECT_THROW(pool.GetNextID(), int);
    pool.ReleaseID(11);
    EXPECT_EQ(pool.GetNextID(), 11u);
    pool.ReleaseID(10);
    pool.ReleaseID(11);
}

// Records what the listeners heard.
struct Selection {
    DynamicMenu* menu;
    unsigned short item;
    uint32_t value;
    // Compares menu pointer, item and value, which lets whole vectors of selections be checked
    // with EXPECT_EQ.
    friend bool operator==(const Selection&, const Selection&) = default;
};

class RecordingListener : public Velmo::MenuItemSelectedListener {
public:
    // Keeps only a reference, so several listeners can write into one vector and the vector must
    // outlive them.
    explicit RecordingListener(std::vector<Selection>& heard) : fHeard(heard) {}
    void ItemSelected(DynamicMenu* menu, unsigned short item, uint32_t value) override
    {
        // The entry is stored before the hook runs, so it is kept even when the hook throws or
        // destroys the menu.
        fHeard.push_back({menu, item, value});
        if (onSelected) {
            onSelected();
        }
    }
    std::function<void()> onSelected;

private:
    std::vector<Selection>& fHeard;
};

// A menu of "A" (value 7) and "B" (value 9).
class DynamicMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(menu->AppendItem(Text("A"), 7), 1);
        ASSERT_EQ(menu->AppendItem(Text("B"), 9), 2);
    }
    // The chain outlives the fixture, so a gopher left in place would point to a member that is
    // about to be destroyed.
    void TearDown() override { ChainOfCommand::Instance().SetGopher(nullptr); }

    MenuRef Raw() const { return menu->GetMenu().GetRawOSMenuRef(); }
    bool Checked(MenuItemIndex item) const { return IsMenuItemChecked(Raw(), item); }
    // Splits the stored identifier into its upper and lower 16 bits: 0x00050003 gives group 5,
    // command 3, and a pool identifier such as 10095 (0x276F) gives group 0, command 10095.
    CommandSpecifier CommandOf(short item) const
    {
        Velmo::OSMenuHandle handle = menu->GetMenu();
        const uint32_t id = handle.GetMenuItemCommandID(item);
        return {static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id & 0xFFFF)};
    }

    // Held by pointer so that a listener can destroy the menu in the middle of a call.
    std::unique_ptr<DynamicMenu> menu = std::make_unique<DynamicMenu>();
};

TEST_F(DynamicMenuTest, ItemsAreFoundByValueAndAnUnknownValueChangesNothing)
{
    EXPECT_EQ(menu->GetNumItems(), 2);
    EXPECT_EQ(menu->GetItemValue(2), 9u);
    EXPECT_EQ(menu->GetItemByValue(9), 2);
    EXPECT_EQ(menu->GetItemByValue(5), 0);

    menu->SetCurrentItemByValue(9);
    EXPECT_EQ(menu->GetCurrentItem(), 2);
    menu->SetCurrentItemByValue(5);
    EXPECT_EQ(menu->GetCurrentItem(), 2);
    EXPECT_EQ(menu->GetCurrentItemStr().utf8_str(), "B");
}

TEST_F(DynamicMenuTest, TheCurrentItemAloneCarriesTheCheckMark)
{
    struct Case {
        unsigned short set;
        unsigned short current;
        bool firstChecked;
        bool secondChecked;
        const char* text;
    };
    const Case cases[] = {
        {2, 2, false, true, "B"},
        {0, 2, false, true, "B"}, // 0 is ignored
        {1, 1, true, false, "A"},
        {5, 5, false, false, ""}, // beyond the last item: no mark, no text
    };
    // The rows run in order on one menu, and each starts from the state the previous one left: the
    // 2 expected after setting 0 comes from the first row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        menu->SetCurrentItem(c.set);
        EXPECT_EQ(menu->GetCurrentItem(), c.current);
        EXPECT_EQ(Checked(1), c.firstChecked);
        EXPECT_EQ(Checked(2), c.secondChecked);
        EXPECT_EQ(menu->GetCurrentItemStr().utf8_str(), c.text);
    }
}

TEST_F(DynamicMenuTest, ItemsCarryPoolIdentifiersAsGroupZeroCommands)
{
    const CommandSpecifier first = CommandOf(1);
    const CommandSpecifier second = CommandOf(2);
    EXPECT_EQ(first.group, 0);
    EXPECT_GE(first.command, 6000);
    EXPECT_LE(first.command, 10095);
    EXPECT_NE(first.command, second.command);
}

TEST_F(DynamicMenuTest, AChosenCommandMakesItsItemCurrentAndTellsEveryListenerInOrder)
{
    std::vector<Selection> heard;
    RecordingListener firstListener(heard);
    RecordingListener secondListener(heard);
    menu->AddMenuItemSelectedListener(&firstListener);
    menu->AddMenuItemSelectedListener(&secondListener);

    EXPECT_TRUE(menu->CanHandle(CommandOf(2)));
    EXPECT_TRUE(menu->HandleCommand(CommandOf(2)));
    EXPECT_EQ(menu->GetCurrentItem(), 2);
    // Both listeners write the same entry, so two equal entries mean one call for each.
    const Selection expected{menu.get(), 2, 9};
    EXPECT_EQ(heard, (std::vector<Selection>{expected, expected}));

    // Any other group, or a command no item carries, is not for this menu.
    const CommandSpecifier otherGroup{5, CommandOf(1).command};
    const CommandSpecifier unknown{0, 42};
    // The first command number belongs to item 1 and only its group is wrong. The second has the
    // right group, but 42 lies below the pool's range.
    for (const CommandSpecifier& spec : {otherGroup, unknown}) {
        EXPECT_FALSE(menu->CanHandle(spec));
        EXPECT_FALSE(menu->HandleCommand(spec));
    }
    EXPECT_EQ(heard.size(), 2u);

    menu->RemoveMenuItemSelectedListener(&firstListener);
    menu->RemoveMenuItemSelectedListener(&firstListener); // not registered: nothing
    menu->HandleCommand(CommandOf(1));
    EXPECT_EQ(heard.back(), (Selection{menu.get(), 1, 7}));
    // Only the second listener is left, so the count grows by one, from 2 to 3.
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(DynamicMenuTest, CanHandleFollowsTheItemsEnabledState)
{
    // The item is disabled directly in the system menu, so CanHandle has to consult that state and
    // cannot rely on a note made at append time.
    DisableMenuItem(Raw(), 1);
    EXPECT_FALSE(menu->CanHandle(CommandOf(1)));
    EXPECT_TRUE(menu->CanHandle(CommandOf(2)));
}

TEST_F(DynamicMenuTest, AListenerThatDestroysTheMenuEndsTheBroadcastSafely)
{
    std::vector<Selection> heard;
    RecordingListener destroyer(heard);
    RecordingListener later(heard);
    destroyer.onSelected = [this] { menu.reset(); };
    menu->AddMenuItemSelectedListener(&destroyer);
    menu->AddMenuItemSelectedListener(&later);

    // The unique_ptr becomes null during the call, so the object is addressed through a plain
    // pointer, which must not be used once HandleCommand returns.
    DynamicMenu* raw = menu.get();
    EXPECT_TRUE(raw->HandleCommand(CommandOf(1)));
    // One entry: the broadcast stopped after the destroyer, and the later listener was not called.
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(DynamicMenuTest, ClearGivesEveryIdentifierBackToThePool)
{
    menu->AppendItem(Text("C"), 11);
    // Sets are compared because the identifiers may come back in another order.
    const std::set<uint16_t> before{CommandOf(1).command, CommandOf(2).command, CommandOf(3).command};
    menu->SetCurrentItem(2);

    menu->Clear();
    EXPECT_EQ(menu->GetNumItems(), 0);
    EXPECT_EQ(menu->GetCurrentItem(), 0);

    // The pool hands the same three out again first.
    for (const char* text : {"x", "y", "z"}) {
        menu->AppendItem(Text(text), 0);
    }
    const std::set<uint16_t> after{CommandOf(1).command, CommandOf(2).command, CommandOf(3).command};
    EXPECT_EQ(after, before);
}

TEST_F(DynamicMenuTest, AnEmptyPoolAppendsNothing)
{
    DynamicMenu big;
    int appended = 0;
    try {
        for (;;) {
            big.AppendItem(Text("item"), 0);
            ++appended;
        }
    } catch (int) {
    }
    // This fixture's two items hold two of the 4096 identifiers.
    EXPECT_EQ(appended, 4096 - 2);
    // The append that threw must not leave an item without an identifier behind. The exact number
    // also requires that menus of earlier tests have returned their identifiers.
    EXPECT_EQ(big.GetNumItems(), 4096 - 2);
    big.Clear();
    EXPECT_EQ(big.AppendItem(Text("again"), 0), 1);
}

// The gopher before a pop-up: a handler with a successor of its own. The
// application's handler carries the chosen item's command to the chain.
class PopupTest : public DynamicMenuTest {
protected:
    // The base fixture fills the menu first. The menu then gets its own successor and the window
    // becomes gopher, which gives the tests two distinct links to find restored.
    void SetUp() override
    {
        DynamicMenuTest::SetUp();
        menu->SetSuccessor(&menuSuccessor);
        ASSERT_TRUE(ChainOfCommand::Instance().SetGopher(window.get()));
        menu->AddMenuItemSelectedListener(&listener);
    }

    struct Window : RequestHandler {
        bool refuse = false;
        bool StopBeingGopher() override { return !refuse; }
    };

    Velmo::Application app{Velmo::Application::PlatformParameters{}, Text("Tempolaris")};
    // Declared before the listener, which binds a reference to it.
    std::vector<Selection> heard;
    RecordingListener listener{heard};
    RequestHandler menuSuccessor;
    std::unique_ptr<Window> window = std::make_unique<Window>();
};

TEST_F(PopupTest, AChoiceIsDeliveredBeforeThePopupReturnsAndTheChainIsRestored)
{
    // Both start with the opposite of the expected value, so the checks fail if the listener is
    // never called.
    RequestHandler* gopherDuringChoice = nullptr;
    RequestHandler* successorDuringChoice = &menuSuccessor;
    listener.onSelected = [&] {
        gopherDuringChoice = ChainOfCommand::Instance().GetGopher();
        successorDuringChoice = menu->GetSuccessor();
    };
    plat::ChooseInNextPopup(2);
    menu->PopupSelect(40, 60);

    EXPECT_EQ(heard, (std::vector<Selection>{{menu.get(), 2, 9}}));
    EXPECT_EQ(gopherDuringChoice, menu.get());
    // While the menu is up it is the gopher and its own successor is detached; both links are back
    // once PopupSelect returns.
    EXPECT_EQ(successorDuringChoice, nullptr);
    EXPECT_EQ(menu->GetCurrentItem(), 2);
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), window.get());
    EXPECT_EQ(menu->GetSuccessor(), &menuSuccessor);
}

TEST_F(PopupTest, ADismissalKeepsThePreviousItem)
{
    // Item 1 is set beforehand, since a dismissal that reset the current item to 0 would otherwise
    // go unnoticed.
    menu->SetCurrentItem(1);
    plat::CancelNextPopup();
    menu->PopupSelect(0, 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(menu->GetCurrentItem(), 1);
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), window.get());
    EXPECT_EQ(menu->GetSuccessor(), &menuSuccessor);
}

TEST_F(PopupTest, AGopherThatRefusesToStepDownKeepsTheMenuFromShowing)
{
    window->refuse = true;
    plat::ChooseInNextPopup(2);
    menu->PopupSelect(0, 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(menu->GetCurrentItem(), 0);
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), window.get());
    EXPECT_EQ(menu->GetSuccessor(), &menuSuccessor);
    // The menu never came up, so the scripted choice is still pending. The window must agree to
    // step down again, or the last call would not show the menu either and the script would reach
    // a later test.
    window->refuse = false;
    plat::CancelNextPopup();
    menu->PopupSelect(0, 0); // uses up the unanswered script
}

TEST_F(PopupTest, AThrowingListenerStillLeavesTheChainRestored)
{
    listener.onSelected = [] { throw std::runtime_error("listener failure"); };
    plat::ChooseInNextPopup(1);
    // The exception must end inside PopupSelect, because GoogleTest reports one that escapes the
    // test body as a failure.
    menu->PopupSelect(0, 0);
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), window.get());
    EXPECT_EQ(menu->GetSuccessor(), &menuSuccessor);
}

TEST_F(PopupTest, HandlersDestroyedWhileTheMenuIsUpAreNotRestored)
{
    listener.onSelected = [this] { window.reset(); };
    plat::ChooseInNextPopup(1);
    menu->PopupSelect(0, 0);
    // The old gopher is gone, so the chain ends up with none instead of a dangling pointer. The
    // menu's successor still exists and is put back.
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), nullptr);
    EXPECT_EQ(menu->GetSuccessor(), &menuSuccessor);
}

TEST_F(PopupTest, AMenuDestroyedWhileItIsUpPutsTheOldGopherBack)
{
    listener.onSelected = [this] { menu.reset(); };
    plat::ChooseInNextPopup(1);
    DynamicMenu* raw = menu.get();
    raw->PopupSelect(0, 0);
    EXPECT_EQ(menu, nullptr);
    // The old gopher returns although the menu no longer exists, so the restoring step cannot rely
    // on the menu's own members.
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), window.get());
}

} // namespace
