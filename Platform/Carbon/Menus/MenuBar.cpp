// The menu bar hosts (one per document window, plus the application window
// shown while no document window is), their syncing from the main loop, the
// command keys, pop-ups, and the command events that menus send.

#include "EventLoop.h"
#include "MenuBackend.h"
#include "MenuBarHost.h"
#include "MenuTesting.h"
#include "UserInterface.h"
#include "WindowSurface.h"

#include <algorithm>
#include <map>

namespace {

using plat::menus::BarView;

// The application window's content: just room for the bar above it.
constexpr int32_t kAppWindowWidth = 360;
constexpr int32_t kAppWindowHeight = 40;

// The view is owned here, so erasing the map entry destroys it; the event handler is not, and has
// to be removed by hand first.
struct Host {
    std::unique_ptr<BarView> view;
    EventHandlerRef visibilityHandler = nullptr;
};

struct MenuBarState {
    std::map<WindowRef, Host> hosts;
    WindowRef appWindow = nullptr;
    // Set once the application has a menu bar (SetMenuBarFromNib): only then is
    // the application window needed.
    bool appWindowWanted = false;
    // True from a RequestSync until SyncHosts starts, which folds a burst of changes into one
    // posted pass.
    bool syncPending = false;
    // The menu IDs as of the last sync. It lags behind the model until the main loop has run
    // SyncHosts.
    std::vector<MenuID> visibleBar;
    bool appWindowVisible = false;
    // Answers for coming pop-ups, oldest first; 0 stands for a cancelled one.
    std::vector<MenuItemIndex> scriptedPopups;
};

class HostObserver;
HostObserver& Observer();
void RegisterObserver();

// The state of the bar hosts. Its first use registers the menu layer with the
// window layer, which then reports the windows that exist already.
MenuBarState& State()
{
    static auto* state = new MenuBarState;
    static bool registered = false;
    // The flag is set before registering, because the registration reports existing windows at
    // once and MenuBarHostCreated calls State again. Set afterwards, that inner call would
    // register once more, and so on without end.
    if (!registered) {
        registered = true;
        RegisterObserver();
    }
    return *state;
}

// Common path of the status and process events. An item without a command ID sends nothing and
// answers as if no handler had taken it. The record is read before the send and not touched
// afterwards, since a handler may change the item list.
OSStatus SendCommandEvent(UInt32 kind, MenuRef menu, MenuItemIndex item)
{
    const MenuItemRecord* record = plat::menus::FindItem(menu, item);
    if (record == nullptr || record->command == 0) {
        return eventNotHandledErr;
    }
    HICommand command;
    command.attributes = kHICommandFromMenu;
    command.commandID = record->command;
    command.menu.menuRef = menu;
    command.menu.menuItemIndex = item;
    const EventHolder event(CreateCommandEvent(kind, command));
    return SendEventToEventTarget(event.get(), GetApplicationEventTarget());
}

OSStatus OnHostVisibility(EventRef, void*)
{
    plat::menus::RequestSync();
    // Only observes: the not-handled status lets other handlers see the event too.
    return eventNotHandledErr;
}

OSStatus OnAppWindowClose(EventRef, void*)
{
    // Closing the application window is the quit command, on the same path
    // as the menu item.
    HICommand quit;
    quit.commandID = kHICommandQuit;
    ProcessHICommand(quit);
    return noErr;
}

bool AnyDocumentWindowVisible()
{
    // The application window has a bar host as well, so it must be left out; otherwise showing it
    // would at once count as a reason to hide it.
    const MenuBarState& state = State();
    return std::any_of(state.hosts.begin(), state.hosts.end(), [&state](const auto& host) {
        return host.first != state.appWindow && IsWindowVisible(host.first);
    });
}

CFHolder<CFStringRef> AppWindowTitle()
{
    const std::vector<MenuRef>& bar = plat::menus::BarMenus();
    CFStringRef title = nullptr;
    if (!bar.empty()) {
        // The title is a copy that the caller must release, which the returned holder does. With
        // an empty bar the holder stays null and the window keeps its present title.
        CopyMenuTitleAsCFString(bar.front(), &title);
    }
    return CFHolder<CFStringRef>(title);
}

// Creates the window on the first show and afterwards only shows or hides it. A failed creation
// leaves appWindow null, so the next sync tries again.
void ShowAppWindow(bool show)
{
    MenuBarState& state = State();
    if (show && state.appWindow == nullptr) {
        const MacRect bounds{0, 0, kAppWindowHeight, kAppWindowWidth};
        WindowRef window = nullptr;
        if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window) != noErr) {
            return;
        }
        state.appWindow = window;
        const EventTypeSpec close{kEventClassWindow, kEventWindowClose};
        InstallEventHandler(GetWindowEventTarget(window), OnAppWindowClose, 1, &close, nullptr, nullptr);
        RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
    }
    if (state.appWindow == nullptr) {
        return;
    }
    if (show) {
        const CFHolder<CFStringRef> title = AppWindowTitle();
        if (title) {
            SetWindowTitleWithCFString(state.appWindow, title);
        }
        // Showing an already visible window is avoided because the visibility event asks for
        // another sync; the follow-up pass then finds nothing to do and the cycle ends.
        if (!IsWindowVisible(state.appWindow)) {
            ShowWindow(state.appWindow);
        }
    } else if (IsWindowVisible(state.appWindow)) {
        HideWindow(state.appWindow);
    }
}

void SyncHosts()
{
    MenuBarState& state = State();
    // Cleared before the work, so that a change made while the hosts are being synced posts a
    // further pass instead of being lost.
    state.syncPending = false;
    const bool appWindowNeeded = state.appWindowWanted && !AnyDocumentWindowVisible();
    // Comes before the loop over the hosts, so that a bar host created together with the window is
    // filled in this same pass.
    ShowAppWindow(appWindowNeeded);
    state.appWindowVisible = state.appWindow != nullptr && IsWindowVisible(state.appWindow);
    const std::vector<MenuRef>& bar = plat::menus::BarMenus();
    for (auto& host : state.hosts) {
        host.second.view->Sync(bar);
    }
    state.visibleBar.clear();
    for (MenuRef menu : bar) {
        state.visibleBar.push_back(GetMenuID(menu));
    }
}

class HostObserver final : public plat::MenuBarHostObserver, public plat::KeyEquivalentHandler {
public:
    // Without a backend the window gets no host, and every later lookup simply does not find it. A
    // new view starts out unfilled; the requested sync gives it its menus.
    void MenuBarHostCreated(WindowRef window) override
    {
        plat::menus::MenuBackend* backend = plat::menus::Backend();
        if (backend == nullptr) {
            return;
        }
        Host host;
        host.view = backend->CreateBarView(window);
        const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowShown}, {kEventClassWindow, kEventWindowHidden}};
        InstallEventHandler(GetWindowEventTarget(window), OnHostVisibility, 2, kinds, nullptr,
                            &host.visibilityHandler);
        State().hosts[window] = std::move(host);
        plat::menus::RequestSync();
    }

    void MenuBarHostDisposing(WindowRef window) override
    {
        MenuBarState& state = State();
        const auto found = state.hosts.find(window);
        if (found != state.hosts.end()) {
            // Removed before the entry goes, as the handler reference is stored only there.
            RemoveEventHandler(found->second.visibilityHandler);
            state.hosts.erase(found);
        }
        if (window == state.appWindow) {
            // Forgetting the window lets ShowAppWindow create a new one when it is needed again.
            state.appWindow = nullptr;
        }
        plat::menus::RequestSync();
    }

    bool HandleKeyEquivalent(WindowRef, const plat::KeyInput& key) override
    {
        UniChar character = key.charCode;
        // A control code says little about the key pressed, so the typed text is preferred where
        // there is any.
        if (character < 0x20 && !key.text.empty()) {
            character = key.text.front();
        }
        // With Ctrl held a letter may arrive as its control character.
        if (character >= 1 && character <= 26) {
            // For example 17 becomes 'Q': 65 + 17 - 1 = 81.
            character = static_cast<UniChar>('A' + character - 1);
        }
        return HandleMenuCommandKey(character, key.modifiers);
    }
};

HostObserver& Observer()
{
    static auto* observer = new HostObserver;
    return *observer;
}

void RegisterObserver()
{
    plat::SetMenuBarHostObserver(&Observer());
    plat::SetKeyEquivalentHandler(&Observer());
}

// Folds ASCII letters only, so 'q' and 'Q' match while other characters must be equal as they are.
UniChar FoldCase(UniChar character)
{
    return (character >= 'a' && character <= 'z') ? static_cast<UniChar>(character - 'a' + 'A') : character;
}

} // namespace

namespace plat::menus {

MenuBackend* Backend()
{
    // Decided once, on the first call. If the user interface cannot be initialised the result
    // stays null for the rest of the run, and callers have to check for it.
    static const std::unique_ptr<MenuBackend> backend = !InitUserInterface() ? nullptr
        : CurrentUIBackend() == UIBackendKind::gtk                             ? MakeGtkMenuBackend()
                                                                               : MakeHeadlessMenuBackend();
    return backend.get();
}

void MenusChanged()
{
    RequestSync();
}

void RequestSync()
{
    MenuBarState& state = State();
    // A pass is already queued and will read the model as it is when it runs, so this change is
    // covered.
    if (state.syncPending) {
        return;
    }
    state.syncPending = true;
    PostToMainEventLoop(SyncHosts);
}

void SendUpdateStatus(MenuRef menu)
{
    // A handler may release the menu while the loop still needs it.
    const MenuRetainer keep(menu);
    // The count is read anew for each item because handlers may add or delete items on the way.
    for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
        SendCommandEvent(kEventCommandUpdateStatus, menu, item);
    }
}

OSStatus SendProcessCommand(MenuRef menu, MenuItemIndex item)
{
    const MenuRetainer keep(menu);
    return SendCommandEvent(kEventCommandProcess, menu, item);
}

void PostMenuCommand(MenuRef menu, MenuItemIndex item)
{
    // MenuRetainer cannot be copied, so the closure shares one through the pointer. The menu then
    // lives until the queued task is gone. The item is looked up again when the task runs, by its
    // number.
    auto keep = std::make_shared<MenuRetainer>(menu);
    PostToMainEventLoop([menu, item, keep] { SendProcessCommand(menu, item); });
}

// Handlers get to update the items before the check, so the decision rests on fresh state. True
// means that the command was queued, not that anyone handled it.
bool ChooseFromModel(MenuRef menu, MenuItemIndex item)
{
    SendUpdateStatus(menu);
    if (!IsChoosable(menu, item)) {
        return false;
    }
    PostMenuCommand(menu, item);
    return true;
}

// Answers are used up in the order they were scripted. With none left, outItem is not written.
bool TakeScriptedPopupAnswer(MenuItemIndex* outItem)
{
    std::vector<MenuItemIndex>& scripted = State().scriptedPopups;
    if (scripted.empty()) {
        return false;
    }
    *outItem = scripted.front();
    scripted.erase(scripted.begin());
    return true;
}

std::string ItemTextUTF8(const MenuItemRecord& item)
{
    return CFStringToUTF8(item.text);
}

std::string TitleUTF8(MenuRef menu)
{
    return menu->title ? CFStringToUTF8(menu->title) : std::string();
}

} // namespace plat::menus

// Answers 0 for a dead or empty menu, a missing backend or a cancelled pop-up. Otherwise the
// command is sent before returning, and the result names the choice even when the item has no
// command ID.
int32_t PopUpMenuSelect(MenuRef menu, short top, short left, MenuItemIndex popUpItem)
{
    plat::menus::MenuBackend* backend = plat::menus::Backend();
    if (!plat::menus::IsLiveMenu(menu) || CountMenuItems(menu) == 0 || backend == nullptr) {
        return 0;
    }
    const plat::menus::MenuRetainer keep(menu);
    const MenuItemIndex chosen = backend->PopUp(menu, top, left, popUpItem);
    // Also catches a cancelled pop-up, since item 0 never exists.
    if (!plat::menus::IsChoosable(menu, chosen)) {
        return 0;
    }
    const MenuID menuID = GetMenuID(menu);
    plat::menus::SendProcessCommand(menu, chosen);
    // Menu ID in the high half, item in the low half: menu 128, item 3 gives 0x00800003. The step
    // through uint16_t keeps a negative ID from spreading its sign bits.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(menuID)) << 16) | chosen);
}

// Searches the bar in order and stops at the first item with the key; hierarchical menus are not
// searched. Modifiers besides the command key are not compared.
bool HandleMenuCommandKey(UniChar character, UInt32 modifiers)
{
    if ((modifiers & cmdKey) == 0 || character == 0) {
        return false;
    }
    const UniChar wanted = FoldCase(character);
    const std::vector<MenuRef> bar = plat::menus::BarMenus();
    for (MenuRef menu : bar) {
        for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
            const MenuItemRecord* record = plat::menus::FindItem(menu, item);
            // FindItem cannot give null here, as the index is within the count just read. Virtual
            // key codes are skipped because they are not characters and could match one by
            // accident.
            if (record->separator || record->virtualKey || record->key == 0 || FoldCase(record->key) != wanted) {
                continue;
            }
            const plat::menus::MenuRetainer keep(menu);
            // The menu was not opened, so the item's state may be stale; its handler gets to
            // update it before the check.
            SendCommandEvent(kEventCommandUpdateStatus, menu, item);
            if (plat::menus::IsChoosable(menu, item)) {
                SendCommandEvent(kEventCommandProcess, menu, item);
            }
            // The key counts as used even when the item is disabled, so a later item with the same
            // key is not tried.
            return true;
        }
    }
    return false;
}

namespace plat {

void ChooseInNextPopup(MenuItemIndex item)
{
    State().scriptedPopups.push_back(item);
}

void CancelNextPopup()
{
    State().scriptedPopups.push_back(0);
}

std::vector<MenuID> VisibleBar()
{
    // Read from the last sync, so a test has to let the main loop run before it sees a change.
    return State().visibleBar;
}

bool ApplicationWindowVisible()
{
    return State().appWindowVisible;
}

namespace {

// Any visible host will do, because SyncHosts gives all of them the same bar. The view still
// belongs to its host and must not be kept.
BarView* AnyShowingView()
{
    MenuBarState& state = State();
    for (auto& host : state.hosts) {
        if (IsWindowVisible(host.first)) {
            return host.second.view.get();
        }
    }
    return nullptr;
}

// Looks at the bar alone, unlike GetMenuHandle, which falls back to the hierarchical list.
MenuRef BarMenu(MenuID menuID)
{
    const std::vector<MenuRef>& bar = menus::BarMenus();
    const auto found = std::find_if(bar.begin(), bar.end(), [menuID](MenuRef menu) { return menu->id == menuID; });
    return found == bar.end() ? nullptr : *found;
}

} // namespace

bool ChooseMenuBarItem(MenuID menuID, MenuItemIndex item)
{
    MenuRef menu = BarMenu(menuID);
    if (menu == nullptr) {
        return false;
    }
    if (BarView* view = AnyShowingView()) {
        return view->Choose(menu, item);
    }
    // No window shows the bar: the model alone, as a headless bar would.
    return menus::ChooseFromModel(menu, item);
}

// False only when the bar has no such menu or the view refuses to open it.
bool OpenMenuBarMenu(MenuID menuID)
{
    MenuRef menu = BarMenu(menuID);
    if (menu == nullptr) {
        return false;
    }
    if (BarView* view = AnyShowingView()) {
        return view->Open(menu);
    }
    menus::SendUpdateStatus(menu);
    return true;
}

std::vector<std::string> ShownMenuBarTitles()
{
    if (const BarView* view = AnyShowingView()) {
        return view->ShownTitles();
    }
    return {};
}

// Leaves an empty bar, no application window and no scripted answers.
void ResetMenusForTesting()
{
    MenuBarState& state = State();
    state.scriptedPopups.clear();
    // Cleared before the sync below, which would otherwise create the window again.
    state.appWindowWanted = false;
    if (state.appWindow != nullptr) {
        DisposeWindow(state.appWindow);
        state.appWindow = nullptr;
    }
    menus::ClearPlacedMenus();
    // Run directly, so the snapshots are current on return without a turn of the main loop.
    SyncHosts();
}

} // namespace plat

namespace plat::menus {

void WantApplicationWindow()
{
    State().appWindowWanted = true;
    RequestSync();
}

} // namespace plat::menus
