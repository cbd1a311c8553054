// The headless way of showing menus: the bar is the model itself, and pop-ups
// are answered from the scripts of MenuTesting.h.

#include "MenuBackend.h"

namespace {

using namespace plat::menus;

// Shows nothing on screen: the bar view keeps the titles from its last Sync, and choosing or
// opening a menu works on the model alone. Openings and pop-ups send the update-status events
// first, so handlers can enable or disable items before anything is picked.
class HeadlessBarView final : public BarView {
public:
    void Sync(const std::vector<MenuRef>& bar) override
    {
        fTitles.clear();
        for (MenuRef menu : bar) {
            fTitles.push_back(TitleUTF8(menu));
        }
    }

    bool Choose(MenuRef menu, MenuItemIndex item) override { return ChooseFromModel(menu, item); }

    bool Open(MenuRef menu) override
    {
        SendUpdateStatus(menu);
        return true;
    }

    std::vector<std::string> ShownTitles() const override { return fTitles; }

private:
    std::vector<std::string> fTitles;
};

class HeadlessMenuBackend final : public MenuBackend {
public:
    std::unique_ptr<BarView> CreateBarView(WindowRef) override { return std::make_unique<HeadlessBarView>(); }

    MenuItemIndex PopUp(MenuRef menu, short, short, MenuItemIndex) override
    {
        SendUpdateStatus(menu);
        MenuItemIndex chosen = 0;
        // The answer is checked after the status events, so an item they left disabled counts as a
        // cancelled pop-up. A scripted 0 ends here too, because item numbers start at 1.
        if (!TakeScriptedPopupAnswer(&chosen) || !IsChoosable(menu, chosen)) {
            return 0;
        }
        return chosen;
    }
};

} // namespace

namespace plat::menus {

std::unique_ptr<MenuBackend> MakeHeadlessMenuBackend()
{
    return std::make_unique<HeadlessMenuBackend>();
}

} // namespace plat::menus
