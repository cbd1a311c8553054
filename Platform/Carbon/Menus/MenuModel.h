#pragma once

// The menu model behind CarbonMenus.h, shared by the units of this folder only:
// the menu records, the menu bar and the hierarchical list, and the hooks that
// tell the bar hosts to re-sync.
//
// Thread: main.

#include "CarbonMenus.h"

#include <vector>

struct MenuItemRecord {
    CFHolder<CFStringRef> text;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    URefCon refCon = 0;
    MenuCommand command = 0;
    // A character (virtualKey false) or key code; 0 for none.
    UInt16 key = 0;
    bool virtualKey = false;
};

struct OpaqueMenuRef {
    MenuID id = 0;
    MenuAttributes attributes = 0;
    long retainCount = 1;
    CFHolder<CFStringRef> title;
    std::vector<MenuItemRecord> items;
};

namespace plat::menus {

// True for a menu that exists (created and not yet freed); every call of the
// model refuses other references.
bool IsLiveMenu(MenuRef menu);
// The item record of a live menu, or null when the menu or index is invalid.
MenuItemRecord* FindItem(MenuRef menu, MenuItemIndex item);

// The menus of the menu bar, in order (each holds a retain of the bar).
const std::vector<MenuRef>& BarMenus();

// Called by the model after any change that a bar host shows; schedules a
// re-sync of the hosts from the main loop. Defined with the hosts.
void MenusChanged();

// Sends kEventCommandUpdateStatus for every item with a command ID, in order.
void SendUpdateStatus(MenuRef menu);
// The item as a process-command event to the application target: answers the
// status of the send.
OSStatus SendProcessCommand(MenuRef menu, MenuItemIndex item);
// Whether the item may be chosen: it exists, is no separator and is enabled.
bool IsChoosable(MenuRef menu, MenuItemIndex item);

// Keeps the menu alive across a call that can run the event loop.
class MenuRetainer {
public:
    explicit MenuRetainer(MenuRef menu) : fMenu(menu) { RetainMenu(fMenu); }
    ~MenuRetainer() { ReleaseMenu(fMenu); }
    MenuRetainer(const MenuRetainer&) = delete;
    MenuRetainer& operator=(const MenuRetainer&) = delete;

private:
    MenuRef fMenu;
};

// The application has its menu bar: from now on the application window shows
// it while no document window is visible.
void WantApplicationWindow();

// Clears the bar and the hierarchical list (the reset for tests).
void ClearPlacedMenus();

} // namespace plat::menus
