/*
 * Exercises the menu calls against the menu model: item texts and values, error answers, lifetime
 * by retain count, and the order of menus in the bar. The tests build menus through helpers that
 * record a failure when creating or appending goes wrong, then read the result back through the
 * getters or as the list of IDs in the bar. Menu state outlives a single test, so it is reset
 * before and after each one. Where a test compares the bar, it first lets the event loop run
 * briefly after the last change.
 */
#include "CarbonMenus.h"
#include "MainLoopFixture.h"
#include "MenuTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MenuModelTest : public MainLoopFixture {
protected:
    void SetUp() override { plat::ResetMenusForTesting(); }
    void TearDown() override
    {
        // The menus are reset while the base fixture is still up; its own teardown runs last.
        plat::ResetMenusForTesting();
        MainLoopFixture::TearDown();
    }

    // The caller owns the retain that creation gives and balances it with ReleaseMenu. A failure
    // is recorded but does not stop the test, because the ASSERT macros cannot be used in a
    // function that returns a value.
    static MenuRef NewMenu(MenuID id)
    {
        MenuRef menu = nullptr;
        EXPECT_EQ(noErr, CreateNewMenu(id, kMenuAttrAutoDisable, &menu));
        return menu;
    }

    // Returns the position of the new item, counted from 1. The starting value 0 names no item, so
    // it cannot be mistaken for a successful append.
    static MenuItemIndex Append(MenuRef menu, const char* text, MenuCommand command = 0)
    {
        MenuItemIndex index = 0;
        EXPECT_EQ(noErr, AppendMenuItemTextWithCFString(menu, CFSTR(text), 0, command, &index));
        return index;
    }

    // A refused read becomes a visible marker, so a comparison fails with a readable text and no
    // null string is converted. The holder takes over the copied string.
    static std::string ItemText(MenuRef menu, MenuItemIndex item)
    {
        CFStringRef text = nullptr;
        if (CopyMenuItemTextAsCFString(menu, item, &text) != noErr) {
            return "<none>";
        }
        const CFHolder<CFStringRef> held(text);
        return CFStringToUTF8(held);
    }

    static std::vector<MenuID> BarIDs() { return plat::VisibleBar(); }
};

TEST_F(MenuModelTest, ItemsKeepTheirTextLiterallyAndTheirValuesPerItem)
{
    MenuRef menu = NewMenu(300);
    EXPECT_EQ(300, GetMenuID(menu));
    EXPECT_EQ(paramErr, SetMenuTitleWithCFString(menu, nullptr));
    ASSERT_EQ(noErr, SetMenuTitleWithCFString(menu, CFSTR("File_1")));
    CFStringRef title = nullptr;
    ASSERT_EQ(noErr, CopyMenuTitleAsCFString(menu, &title));
    const CFHolder<CFStringRef> heldTitle(title);
    EXPECT_EQ("File_1", CFStringToUTF8(heldTitle));
    // Each text has characters that a toolkit, a markup parser or a format function could
    // interpret: an underscore, tags, percent signs, an ampersand. They must come back unchanged.
    const char* texts[] = {"A_B", "<b>x</b>", "%s%n", "Studio & Co"};
    for (const char* text : texts) {
        Append(menu, text);
    }
    MenuItemIndex separator = 0;
    // The separator attribute is what makes a null text acceptable. The separator still counts as
    // an item, so after four texts it is number 5.
    ASSERT_EQ(noErr, AppendMenuItemTextWithCFString(menu, nullptr, kMenuItemAttrSeparator, 0, &separator));
    EXPECT_EQ(5, separator);
    ASSERT_EQ(5, CountMenuItems(menu));
    for (MenuItemIndex item = 1; item <= 4; ++item) {
        EXPECT_EQ(texts[item - 1], ItemText(menu, item));
    }

    // Both values have their top bit set, so a detour through a signed 32-bit type would show once
    // the value is widened.
    ASSERT_EQ(noErr, SetMenuItemRefCon(menu, 2, 0xFEEDBEEF));
    ASSERT_EQ(noErr, SetMenuItemCommandID(menu, 3, 0x80001234));
    URefCon refCon = 0;
    MenuCommand command = 0;
    EXPECT_EQ(noErr, GetMenuItemRefCon(menu, 2, &refCon));
    EXPECT_EQ(0xFEEDBEEFU, refCon);
    // refCon still holds the value read from item 2, so the zero below shows that the getter
    // really wrote it.
    EXPECT_EQ(noErr, GetMenuItemRefCon(menu, 1, &refCon));
    EXPECT_EQ(0U, refCon) << "items start with no value";
    EXPECT_EQ(noErr, GetMenuItemCommandID(menu, 3, &command));
    EXPECT_EQ(0x80001234U, command) << "the model keeps the identifier as given";

    EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
    DisableMenuItem(menu, 1);
    EXPECT_FALSE(IsMenuItemEnabled(menu, 1));
    EnableMenuItem(menu, 1);
    EXPECT_TRUE(IsMenuItemEnabled(menu, 1));
    CheckMenuItem(menu, 4, true);
    EXPECT_TRUE(IsMenuItemChecked(menu, 4));
    EXPECT_FALSE(IsMenuItemChecked(menu, 3));

    // Removing "<b>x</b>" leaves "A_B", "%s%n", "Studio & Co" and the separator, so the former
    // item 3 answers as item 2 with its command.
    DeleteMenuItem(menu, 2);
    ASSERT_EQ(4, CountMenuItems(menu));
    EXPECT_EQ("%s%n", ItemText(menu, 2)) << "later items move up";
    EXPECT_EQ(noErr, GetMenuItemCommandID(menu, 2, &command));
    EXPECT_EQ(0x80001234U, command) << "and keep their values";
    ReleaseMenu(menu);
}

TEST_F(MenuModelTest, OutOfRangeItemsAndStaleMenusAreRefused)
{
    MenuRef menu = NewMenu(301);
    Append(menu, "only");
    URefCon refCon = 7;
    CFStringRef text = nullptr;
    // With one item in the menu, 0 lies just below the valid range, 2 just above it, and 0xFFFF is
    // the largest 16-bit index.
    for (const MenuItemIndex item : {MenuItemIndex{0}, MenuItemIndex{2}, MenuItemIndex{0xFFFF}}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(menuItemNotFoundErr, GetMenuItemRefCon(menu, item, &refCon));
        EXPECT_EQ(menuItemNotFoundErr, SetMenuItemRefCon(menu, item, 1));
        EXPECT_EQ(menuItemNotFoundErr, CopyMenuItemTextAsCFString(menu, item, &text));
        EXPECT_EQ(menuItemNotFoundErr, SetMenuItemCommandKey(menu, item, false, 'X'));
        EXPECT_FALSE(IsMenuItemEnabled(menu, item));
        // This call gives no status to compare; the item count after the loop shows that it
        // removed nothing.
        DeleteMenuItem(menu, item);
        CheckMenuItem(menu, item, true);
    }
    EXPECT_EQ(7U, refCon) << "nothing is read from a missing item";
    EXPECT_EQ(1, CountMenuItems(menu));
    EXPECT_EQ(paramErr, AppendMenuItemTextWithCFString(menu, nullptr, 0, 0, nullptr)) << "an item needs a text";
    EXPECT_EQ(paramErr, GetMenuItemRefCon(menu, 1, nullptr));

    ReleaseMenu(menu);
    // The menu is gone: every call refuses the reference instead of reading freed memory.
    EXPECT_EQ(0, CountMenuItems(menu));
    EXPECT_EQ(0, GetMenuID(menu));
    EXPECT_EQ(paramErr, RetainMenu(menu));
    EXPECT_EQ(paramErr, ReleaseMenu(menu));
    EXPECT_EQ(paramErr, AppendMenuItemTextWithCFString(menu, CFSTR("late"), 0, 0, nullptr));
    EXPECT_EQ(paramErr, CreateNewMenu(1, 0, nullptr));
}

TEST_F(MenuModelTest, MenusLiveWhileRetainedOrPlaced)
{
    // Retains held from here on: 1 after creation, 2 after RetainMenu, 1 after the release, 2 once
    // inserted, 1 after the second release, 0 after DeleteMenu.
    MenuRef menu = NewMenu(302);
    ASSERT_EQ(noErr, RetainMenu(menu));
    ReleaseMenu(menu);
    EXPECT_EQ(302, GetMenuID(menu)) << "one retain is left";

    InsertMenu(menu, 0);
    ReleaseMenu(menu);
    EXPECT_EQ(menu, GetMenuHandle(302)) << "the bar holds its own retain";
    EXPECT_EQ(302, GetMenuID(menu));
    // The placement now holds the last retain. Dropping it before the new placement has taken its
    // own would destroy the menu in the middle of the move.
    InsertMenu(menu, kInsertHierarchicalMenu);
    EXPECT_EQ(menu, GetMenuHandle(302)) << "moving the menu keeps it alive";
    DeleteMenu(302);
    EXPECT_EQ(nullptr, GetMenuHandle(302));
    EXPECT_EQ(0, GetMenuID(menu)) << "the last retain went with the placement";
    // Deleting an ID that is no longer placed must be harmless.
    DeleteMenu(302);
}

// The menus in placedFirst are appended in order, then one more is inserted before the menu with
// the ID in "before"; 0 there means at the end.
struct PlacementCase {
    const char* name;
    std::vector<MenuID> placedFirst;
    MenuID inserted;
    MenuID before;
    std::vector<MenuID> expectedBar;
};

TEST_F(MenuModelTest, InsertPlacesBeforeTheNamedMenuOrAtTheEnd)
{
    const PlacementCase cases[] = {
        {"empty bar", {}, 5, 0, {5}},
        {"at the end", {1, 128}, 5, 0, {1, 128, 5}},
        {"before 128", {1, 128}, 5, 128, {1, 5, 128}},
        {"before the first", {1, 128}, 5, 1, {5, 1, 128}},
        {"unknown ID appends", {1, 128}, 5, 77, {1, 128, 5}},
        {"hierarchical stays out of the bar", {1, 128}, 5, kInsertHierarchicalMenu, {1, 128}},
    };
    for (const PlacementCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases reuse the same IDs, so menus left from the previous case would distort the
        // bar.
        plat::ResetMenusForTesting();
        for (const MenuID id : test.placedFirst) {
            MenuRef placed = NewMenu(id);
            InsertMenu(placed, 0);
            ReleaseMenu(placed);
        }
        MenuRef menu = NewMenu(test.inserted);
        InsertMenu(menu, test.before);
        // From here the placement alone keeps the menu alive; the pointer is used below just for
        // comparison.
        ReleaseMenu(menu);
        RunCurrentEventLoop(0.02);
        EXPECT_EQ(test.expectedBar, BarIDs());
        EXPECT_EQ(menu, GetMenuHandle(test.inserted)) << "placed either way";
    }
}

TEST_F(MenuModelTest, ReinsertingAMenuMovesItInsteadOfShowingItTwice)
{
    MenuRef app = NewMenu(1);
    MenuRef edit = NewMenu(128);
    MenuRef file = NewMenu(2);
    InsertMenu(app, 0);
    InsertMenu(edit, 0);
    for (int round = 0; round < 3; ++round) {
        // In the first round menu 2 is not placed yet. In later rounds this drops the bar's
        // retain, and the test's own retain keeps the menu usable for the next insert.
        DeleteMenu(2);
        InsertMenu(file, 128);
    }
    RunCurrentEventLoop(0.02);
    EXPECT_EQ((std::vector<MenuID>{1, 2, 128}), BarIDs());
    // No DeleteMenu comes first this time: the insert itself has to take the menu out of its old
    // place before 128.
    InsertMenu(file, 0);
    RunCurrentEventLoop(0.02);
    EXPECT_EQ((std::vector<MenuID>{1, 128, 2}), BarIDs());
    for (MenuRef menu : {app, edit, file}) {
        ReleaseMenu(menu);
    }
}

} // namespace
