#pragma once

// Velmo::OSMenuHandle: a shared, counted handle on one platform menu, with the
// operations on its items and its placement in the menu bar or in the list of
// hierarchical (pop-up and sub-) menus.
//
// Copies share the menu (each holds one platform retain). Placing a menu with
// InsertMenuBeforeMenuID keeps a copy of the handle in the process-wide menu
// list until RemoveFromMenuList; destroying a handle only releases its retain.
//
// Item indexes are 1-based; an index outside the menu reads as empty, 0 or
// false and changes nothing. Item texts are shown literally.
//
// Thread: main, for everything here, the process-wide menu list and the
// hierarchical-menu ID counter included.

#include "CarbonMenus.h"
#include "Geometry.h"
#include "UString.h"

#include <cstdint>

namespace Velmo {

class OSMenuHandle {
public:
    // Thrown by menu creation; code 2: the platform created no menu.
    struct Error {
        int code;
    };

    // An empty handle (no menu).
    OSMenuHandle();
    OSMenuHandle(const OSMenuHandle& other);
    OSMenuHandle& operator=(const OSMenuHandle& other);
    virtual ~OSMenuHandle();

    // A handle on a new menu with that ID and the auto-disable attribute; the
    // handle holds the menu's only retain. A platform status is logged and
    // thrown as a long; no menu throws Error{2}.
    static OSMenuHandle CreateNewStandaloneMenu(short menuID);
    // CreateNewStandaloneMenu with the next hierarchical-menu ID that no placed
    // menu uses, counting up from 4096 (32767 wraps to 1). When every ID is
    // taken, logs "FailNIL" and throws the int -50.
    static OSMenuHandle CreateNewHierarchicalMenu();

    // Places the menu: before the menu of that ID in the menu bar, 0 at the
    // end of the bar, -1 into the hierarchical-menu list. A menu placed again
    // moves, keeping one entry in the menu list.
    void InsertMenuBeforeMenuID(short before);
    // Takes the menu of this handle's ID out again; nothing when not placed.
    void RemoveFromMenuList();

    MenuRef GetRawOSMenuRef() const { return fMenu; }
    // 0 for an empty handle.
    short GetMenuID() const;
    short NumMenuItems() const;

    // Appends an item with the literal text; answers its index (0 when the
    // platform refused it).
    short AppendItem(UString const& text);
    short AppendMenuSeparator();
    void DeleteItem(short item);
    void SetMenuTitle(UString const& title);
    UString GetMenuItemText(short item) const;
    bool IsItemEnabled(short item);
    // 0 when it cannot be read.
    uint32_t GetMenuItemRefCon(short item);
    void SetMenuItemRefCon(short item, uint32_t refCon);
    // The identifier with bit 31 cleared; 0 when it cannot be read.
    uint32_t GetMenuItemCommandID(short item);
    // Stores the identifier with bit 31 set: the program's own commands.
    void SetMenuItemCommandID(short item, uint32_t commandID);
    // A virtual key code when virtualKey is true, else a character.
    void SetMenuItemCommandKey(short item, bool virtualKey, short key);
    void SetMenuItemCheck(short item, bool checked);

    // Pops the menu up with its top-left corner at the global point (x and y
    // truncated to whole pixels) and item under the mouse; returns when the
    // menu closes, after a chosen item's command has been dispatched.
    void PopUpMenuSelect(Point const& where, short item) const;

private:
    explicit OSMenuHandle(MenuRef adoptedMenu);

    MenuRef fMenu;
};

} // namespace Velmo
