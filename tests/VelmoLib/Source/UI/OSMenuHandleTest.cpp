/*
 * Checks the handle around a system menu: shared ownership, item data, the process-wide menu list
 * and the choice of free menu IDs. Copies refer to one menu and each holds its own retain, while
 * placing a menu in the list is a separate step that must be undone explicitly. Items are counted
 * from 1, and 0 doubles as the result for nothing found or added. Tests that place menus remove
 * them again, because what stays in the list can be found by later tests.
 */
#include "OSMenuHandle.h"

#include <gtest/gtest.h>

namespace {

using Velmo::OSMenuHandle;

UString Text(const char* text)
{
    return UString(text, UString::kUTF8);
}

TEST(OSMenuHandleTest, CopiesShareOneMenuAndKeepItAlive)
{
    OSMenuHandle copy;
    EXPECT_EQ(copy.GetRawOSMenuRef(), nullptr);
    {
        OSMenuHandle original = OSMenuHandle::CreateNewStandaloneMenu(300);
        copy = original;
        EXPECT_EQ(copy.GetRawOSMenuRef(), original.GetRawOSMenuRef());
        copy.AppendItem(Text("Shared"));
        EXPECT_EQ(original.NumMenuItems(), 1);
        copy = original; // the same menu: nothing changes
        EXPECT_EQ(copy.GetRawOSMenuRef(), original.GetRawOSMenuRef());
    }
    // The original's release left the copy's retain.
    EXPECT_EQ(copy.GetMenuID(), 300);
    EXPECT_EQ(copy.GetMenuItemText(1).utf8_str(), "Shared");
}

TEST(OSMenuHandleTest, ItemsKeepTextValuesAndCommandIdentifiers)
{
    OSMenuHandle menu = OSMenuHandle::CreateNewStandaloneMenu(301);
    // The text must be kept literally, although the Menu Manager's older AppendMenu call treats
    // characters such as '<' and '/' as codes. The results are item positions, and the separator
    // takes one as well.
    EXPECT_EQ(menu.AppendItem(Text("A_B <b>%s</b>")), 1);
    EXPECT_EQ(menu.AppendMenuSeparator(), 2);
    EXPECT_EQ(menu.AppendItem(Text("Third")), 3);
    EXPECT_EQ(menu.NumMenuItems(), 3);
    EXPECT_EQ(menu.GetMenuItemText(1).utf8_str(), "A_B <b>%s</b>");

    menu.SetMenuItemRefCon(3, 0xDEADBEEF);
    EXPECT_EQ(menu.GetMenuItemRefCon(3), 0xDEADBEEFu);

    // Stored with bit 31 (the program's own commands), read without it.
    menu.SetMenuItemCommandID(3, (5u << 16) | 3u);
    MenuCommand raw = 0;
    ASSERT_EQ(GetMenuItemCommandID(menu.GetRawOSMenuRef(), 3, &raw), noErr);
    EXPECT_EQ(raw, 0x80050003u);
    // (5 << 16) | 3 is 0x00050003; setting bit 31 stores 0x80050003, and reading through the
    // handle masks that bit off again.
    EXPECT_EQ(menu.GetMenuItemCommandID(3), 0x00050003u);

    menu.SetMenuItemCheck(3, true);
    EXPECT_TRUE(IsMenuItemChecked(menu.GetRawOSMenuRef(), 3));
    menu.SetMenuItemCheck(3, false);
    EXPECT_FALSE(IsMenuItemChecked(menu.GetRawOSMenuRef(), 3));

    menu.DeleteItem(1);
    EXPECT_EQ(menu.NumMenuItems(), 2);
    // Items move up after a deletion, so "Third" is now at position 2 and positions saved earlier
    // are out of date.
    EXPECT_EQ(menu.GetMenuItemText(2).utf8_str(), "Third");
}

TEST(OSMenuHandleTest, ItemsOutsideTheMenuReadAsEmptyAndChangeNothing)
{
    OSMenuHandle menu = OSMenuHandle::CreateNewStandaloneMenu(302);
    menu.AppendItem(Text("Only"));
    // With one item, 0 lies before the first and 2 just past the last. Position 0 needs care
    // because several Menu Manager calls take it to mean the menu itself.
    for (short item : {short{0}, short{2}, short{-1}}) {
        SCOPED_TRACE(item);
        menu.SetMenuItemRefCon(item, 7);
        menu.SetMenuItemCommandID(item, 7);
        menu.DeleteItem(item);
        EXPECT_EQ(menu.GetMenuItemRefCon(item), 0u);
        EXPECT_EQ(menu.GetMenuItemCommandID(item), 0u);
        EXPECT_TRUE(menu.GetMenuItemText(item).empty());
        EXPECT_FALSE(menu.IsItemEnabled(item));
    }
    EXPECT_EQ(menu.NumMenuItems(), 1);

    OSMenuHandle empty;
    EXPECT_EQ(empty.GetMenuID(), 0);
    EXPECT_EQ(empty.NumMenuItems(), 0);
    // A handle without a menu answers 0 and ignores placing and removing, so callers need no check
    // of their own.
    EXPECT_EQ(empty.AppendItem(Text("x")), 0);
    empty.InsertMenuBeforeMenuID(0);
    empty.RemoveFromMenuList();
}

TEST(OSMenuHandleTest, PlacedMenusStayUntilRemovedAndRemovingTwiceIsHarmless)
{
    OSMenuHandle bar = OSMenuHandle::CreateNewStandaloneMenu(303);
    OSMenuHandle popup = OSMenuHandle::CreateNewStandaloneMenu(304);
    // 0 places the menu at the end of the menu bar, and -1 places it as a hierarchical or pop-up
    // menu. GetMenuHandle finds both kinds by ID.
    bar.InsertMenuBeforeMenuID(0);
    popup.InsertMenuBeforeMenuID(-1);
    EXPECT_EQ(GetMenuHandle(303), bar.GetRawOSMenuRef());
    EXPECT_EQ(GetMenuHandle(304), popup.GetRawOSMenuRef());

    {
        // Destroying a copy only releases its retain; the menu stays placed.
        OSMenuHandle copy = bar;
    }
    EXPECT_EQ(GetMenuHandle(303), bar.GetRawOSMenuRef());

    bar.RemoveFromMenuList();
    EXPECT_EQ(GetMenuHandle(303), nullptr);
    bar.RemoveFromMenuList();
    popup.RemoveFromMenuList();
    EXPECT_EQ(GetMenuHandle(304), nullptr);

    // A menu that was never placed: nothing happens, and a placed menu of
    // another ID is left alone.
    OSMenuHandle unplaced = OSMenuHandle::CreateNewStandaloneMenu(305);
    // The bar is placed again so that removing the unplaced menu has something it could wrongly
    // take out.
    bar.InsertMenuBeforeMenuID(0);
    unplaced.RemoveFromMenuList();
    EXPECT_EQ(GetMenuHandle(303), bar.GetRawOSMenuRef());
    bar.RemoveFromMenuList();
}

TEST(OSMenuHandleTest, AMenuPlacedTwiceIsRemovedByOneRemoval)
{
    OSMenuHandle menu = OSMenuHandle::CreateNewStandaloneMenu(306);
    menu.InsertMenuBeforeMenuID(0);
    menu.InsertMenuBeforeMenuID(128);
    // Placements are not counted: however often the menu was inserted, one removal takes it out of
    // the list.
    menu.RemoveFromMenuList();
    EXPECT_EQ(GetMenuHandle(306), nullptr);
}

TEST(OSMenuHandleTest, HierarchicalMenusGetConsecutiveFreeIDsAndSkipTakenOnes)
{
    OSMenuHandle first = OSMenuHandle::CreateNewHierarchicalMenu();
    OSMenuHandle second = OSMenuHandle::CreateNewHierarchicalMenu();
    // A lower bound, because earlier calls in the same process may already have used the first
    // IDs.
    EXPECT_GE(first.GetMenuID(), 4096);
    EXPECT_EQ(second.GetMenuID(), first.GetMenuID() + 1);

    const short taken = static_cast<short>(second.GetMenuID() + 1);
    OSMenuHandle occupant = OSMenuHandle::CreateNewStandaloneMenu(taken);
    // Creating the occupant is not enough: its ID counts as taken once it is in the menu list. If
    // the first two menus got 4096 and 4097, the occupant has 4098 and the third gets 4099.
    occupant.InsertMenuBeforeMenuID(-1);
    OSMenuHandle third = OSMenuHandle::CreateNewHierarchicalMenu();
    EXPECT_EQ(third.GetMenuID(), taken + 1);
    occupant.RemoveFromMenuList();
}

} // namespace
