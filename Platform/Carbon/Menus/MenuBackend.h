#pragma once

// The two ways of showing the menu model, shared by the units of this folder:
// GTK widgets, or nothing but records (headless). The generic code (hosts,
// syncing, command keys, dispatch) calls them through this interface.
//
// Thread: main.

#include "MacWindows.h"
#include "MenuModel.h"

#include <memory>
#include <string>
#include <vector>

namespace plat::menus {

// The menu bar as one window shows it.
class BarView {
public:
    virtual ~BarView() = default;
    // Brings the shown bar up to date with the model. While one of its menus is
    // open, changes of structure wait for the menu to close (RequestSync runs
    // again then); texts, enabled states and checks follow at once.
    virtual void Sync(const std::vector<MenuRef>& bar) = 0;
    // Opens the bar menu (update-status round), chooses the item as a click
    // would and closes the menu; false when it is not shown or not choosable.
    virtual bool Choose(MenuRef menu, MenuItemIndex item) = 0;
    // Opens the bar menu as the user would (its update-status round) and
    // closes it again; false when it is not shown.
    virtual bool Open(MenuRef menu) = 0;
    // The titles as the bar shows them.
    virtual std::vector<std::string> ShownTitles() const = 0;
};

class MenuBackend {
public:
    virtual ~MenuBackend() = default;
    virtual std::unique_ptr<BarView> CreateBarView(WindowRef window) = 0;
    // Pops the menu up (after its update-status round) and runs until it
    // closes; the chosen item, 0 for a dismissal.
    virtual MenuItemIndex PopUp(MenuRef menu, short top, short left, MenuItemIndex popUpItem) = 0;
};

// The backend of the process (per CurrentUIBackend); null when the user
// interface cannot run (GTK found no display).
MenuBackend* Backend();
std::unique_ptr<MenuBackend> MakeHeadlessMenuBackend();
std::unique_ptr<MenuBackend> MakeGtkMenuBackend();

// Dispatches the item's command from the main loop, after the menu that
// chose it has closed.
void PostMenuCommand(MenuRef menu, MenuItemIndex item);
// A bar choice on the model alone: the update-status round of the menu, then,
// when the item may be chosen, its command posted. False when it may not.
bool ChooseFromModel(MenuRef menu, MenuItemIndex item);
// Runs the host sync again from the main loop.
void RequestSync();

// Scripted pop-up answers for the headless backend: the item, or 0 to
// dismiss; none when nothing is scripted.
bool TakeScriptedPopupAnswer(MenuItemIndex* outItem);

// The model's item text and title as UTF-8 for a widget (unpaired surrogates
// become U+FFFD).
std::string ItemTextUTF8(const MenuItemRecord& item);
std::string TitleUTF8(MenuRef menu);

} // namespace plat::menus
