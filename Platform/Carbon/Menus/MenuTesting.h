#pragma once

// What tests use to drive the menus of the headless backend as a user would,
// and to see what the menu bar shows. On the GTK backend the scripted answers
// are not consulted (a real user, or synthesized input, answers there); the
// views of the model work on both.
//
// Thread: main.

#include "CarbonMenus.h"

#include <string>
#include <vector>

namespace plat {

// The next PopUpMenuSelect on the headless backend chooses that item (as a
// click on it would: a disabled item or a separator closes the menu with no
// choice), or is dismissed. Without a scripted answer a pop-up is dismissed.
void ChooseInNextPopup(MenuItemIndex item);
void CancelNextPopup();

// GTK backend: acts on the innermost pop-up that is up as the user would:
// chooses the item (as a click or Enter on it), or with 0 dismisses it (as
// Escape). False when no pop-up is up (always so headless) or the item is out
// of range.
bool ActivateInShownPopup(MenuItemIndex item);

// The menu IDs the menu bar hosts show, in order, as last synchronised from the
// model (the sync runs from the main loop, after a bar change).
std::vector<MenuID> VisibleBar();
// Whether the application window (shown while no document window is visible)
// is up, as last synchronised.
bool ApplicationWindowVisible();

// Opens the bar menu of that ID (the update-status round for its items) and
// chooses the item as a click would; the command is dispatched from the main
// loop after the menu has closed, as with a real menu bar. Answers false when
// the menu is not in the bar, or the item is out of range, disabled after the
// update or a separator (nothing is dispatched then).
bool ChooseMenuBarItem(MenuID menuID, MenuItemIndex item);
// The menu titles as a visible window's bar shows them (the widgets' labels on
// GTK); empty when no window shows the bar.
std::vector<std::string> ShownMenuBarTitles();

// Opens the bar menu of that ID and closes it again (update-status only).
bool OpenMenuBarMenu(MenuID menuID);

// Takes every menu out of the bar and the hierarchical list and forgets the
// scripted answers, so that each test starts from an empty model.
void ResetMenusForTesting();

} // namespace plat
