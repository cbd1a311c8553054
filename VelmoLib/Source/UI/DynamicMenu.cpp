/*
 * Runs pop-up menus whose choices return as commands, and lends their items unique command
 * identifiers from a shared pool. AppendItem ties an identifier and a value to a platform item;
 * Clear, which the destructor also calls, gives the identifiers back. PopupSelect makes the menu
 * the whole command chain while it is up, so a chosen item's command reaches HandleCommand, which
 * finds the item by its identifier, makes it current and tells the listeners. Handlers and
 * listeners may destroy the menu during these calls, so the code checks that it is alive before
 * touching it again.
 */
#include "DynamicMenu.h"

#include "Log.h"

#include <algorithm>

namespace Velmo {

namespace {

constexpr uint32_t kPoolFirstID = 6000;
constexpr int32_t kPoolSize = 4096;
constexpr short kHierarchicalListID = -1;

} // namespace

// A negative count gives an empty pool, so the first GetNextID throws.
CommandIDPool::CommandIDPool(uint32_t first, int32_t count) : fFirst(first), fCount(count > 0 ? count : 0)
{
    fFree.reserve(static_cast<size_t>(fCount));
    for (int32_t offset = 0; offset < fCount; ++offset) {
        // Pushed in ascending order, so GetNextID, which takes from the back, starts with the
        // highest.
        fFree.push_back(first + static_cast<uint32_t>(offset));
    }
}

CommandIDPool::~CommandIDPool()
{
    if (fUsers != 0) {
        Log("CommandIDPool - %d ref not released\n", fUsers);
    }
    const int32_t free = static_cast<int32_t>(fFree.size());
    if (free < fCount) {
        Log("CommandIDPool - %d cmds not released\n", fCount - free);
    }
}

uint32_t CommandIDPool::GetNextID()
{
    if (fFree.empty()) {
        Log("CommandIDPool - cmd pool empty\n");
        throw kPoolEmptyStatus;
    }
    const uint32_t id = fFree.back();
    fFree.pop_back();
    return id;
}

void CommandIDPool::ReleaseID(uint32_t id)
{
    // The subtraction is unsigned and runs only once id is known to be at least fFirst, so it
    // cannot wrap. With first 6000 and count 4096, 10095 gives 4095 and passes, while 10096 gives
    // 4096 and fails.
    const bool inPool = id >= fFirst && id - fFirst < static_cast<uint32_t>(fCount);
    if (!inPool || std::find(fFree.begin(), fFree.end(), id) != fFree.end()) {
        Log("CommandIDPool release invalid cmd %d\n", static_cast<int>(id));
        return;
    }
    fFree.push_back(id);
}

CommandIDPool DynamicMenu::sCmdIDPool(kPoolFirstID, kPoolSize);

DynamicMenu::DynamicMenu() : RequestHandler(nullptr), fMenu(OSMenuHandle::CreateNewHierarchicalMenu())
{
    // A pop-up menu must be in the hierarchical list to be shown and to
    // deliver its commands.
    fMenu.InsertMenuBeforeMenuID(kHierarchicalListID);
    // Counted only after the menu is created and inserted: if either step threw, no destructor
    // would run to take the user off again.
    sCmdIDPool.AddUser();
    fListeners.push_back(this);
}

DynamicMenu::~DynamicMenu()
{
    RemoveMenuItemSelectedListener(this);
    sCmdIDPool.RemoveUser();
    // The identifiers are read from the platform items, so this must happen while the menu still
    // has them.
    Clear();
    fMenu.RemoveFromMenuList();
}

unsigned short DynamicMenu::AppendItem(UString const& text, uint32_t value)
{
    // The identifier first: an empty pool must not leave an item behind that
    // could never be chosen.
    const uint32_t id = sCmdIDPool.GetNextID();
    const short item = fMenu.AppendItem(text);
    // Index 0 means that no item was added, so the identifier goes back to the pool at once.
    if (item == 0) {
        sCmdIDPool.ReleaseID(id);
        return 0;
    }
    fMenu.SetMenuItemCommandID(item, id);
    fMenu.SetMenuItemRefCon(item, value);
    return static_cast<unsigned short>(item);
}

void DynamicMenu::Clear()
{
    fCurrentItem = 0;
    fCurrentValue = 0;
    // Runs from the last item to the first, so a deletion does not shift the items still to be
    // visited. It also releases the first item's identifier last, which makes it the next one
    // handed out.
    for (short item = fMenu.NumMenuItems(); item > 0; --item) {
        const uint32_t id = fMenu.GetMenuItemCommandID(item);
        if (id != 0) {
            sCmdIDPool.ReleaseID(id);
        }
        fMenu.DeleteItem(item);
    }
}

unsigned short DynamicMenu::GetNumItems() const
{
    return static_cast<unsigned short>(fMenu.NumMenuItems());
}

UString DynamicMenu::GetCurrentItemStr() const
{
    if (fCurrentItem == 0 || fCurrentItem > GetNumItems()) {
        return UString();
    }
    return fMenu.GetMenuItemText(static_cast<short>(fCurrentItem));
}

uint32_t DynamicMenu::GetItemValue(unsigned short item)
{
    return fMenu.GetMenuItemRefCon(static_cast<short>(item));
}

unsigned short DynamicMenu::GetItemByValue(uint32_t value)
{
    const unsigned short count = GetNumItems();
    for (unsigned short item = 1; item <= count; ++item) {
        if (GetItemValue(item) == value) {
            return item;
        }
    }
    return 0;
}

void DynamicMenu::SetCurrentItem(unsigned short item)
{
    if (item == 0) {
        return;
    }
    const short count = fMenu.NumMenuItems();
    for (short index = 1; index <= count; ++index) {
        fMenu.SetMenuItemCheck(index, index == item);
    }
    // Stored even when it lies beyond the last item; GetCurrentItemStr checks for that before it
    // asks for the text.
    fCurrentItem = item;
    fCurrentValue = GetItemValue(item);
}

void DynamicMenu::SetCurrentItemByValue(uint32_t value)
{
    SetCurrentItem(GetItemByValue(value));
}

void DynamicMenu::PopupSelect(int32_t x, int32_t y)
{
    ChainOfCommand& chain = ChainOfCommand::Instance();
    RequestHandler* const savedGopher = chain.GetGopher();
    RequestHandler* const savedSuccessor = GetSuccessor();
    SetSuccessor(nullptr);

    // Handlers run while the menu is up; any of them (this menu included) may
    // be destroyed meanwhile, so only live ones are put back.
    const auto restore = [this, &chain, savedGopher, savedSuccessor] {
        // IsAlive only looks the pointer up in the live set, so it can be asked even after this
        // menu has been destroyed. The successor is a member and may be written only if it answers
        // true.
        if (RequestHandler::IsAlive(this)) {
            SetSuccessor(RequestHandler::IsAlive(savedSuccessor) ? savedSuccessor : nullptr);
        }
        chain.SetGopher(RequestHandler::IsAlive(savedGopher) ? savedGopher : nullptr);
    };
    if (!chain.SetGopher(this)) {
        // The gopher did not change, so only the successor has to be put back.
        SetSuccessor(savedSuccessor);
        return;
    }
    try {
        // A local handle, because the member disappears with the menu if a handler destroys it
        // during the call.
        const OSMenuHandle menu = fMenu;
        menu.PopUpMenuSelect(Point{static_cast<float>(x), static_cast<float>(y)},
                             static_cast<short>(fCurrentItem));
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void DynamicMenu::AddMenuItemSelectedListener(MenuItemSelectedListener* listener)
{
    fListeners.push_back(listener);
}

void DynamicMenu::RemoveMenuItemSelectedListener(MenuItemSelectedListener* listener)
{
    const auto found = std::find(fListeners.begin(), fListeners.end(), listener);
    if (found != fListeners.end()) {
        fListeners.erase(found);
    }
}

void DynamicMenu::BroadcastItemSelected(unsigned short item, uint32_t value)
{
    // Walks a copy, since a listener may add or remove entries during its call and so invalidate
    // iterators into fListeners. One added meanwhile is not called in this round.
    const std::vector<MenuItemSelectedListener*> listeners = fListeners;
    for (MenuItemSelectedListener* listener : listeners) {
        // A listener may remove another, or destroy this menu.
        if (!RequestHandler::IsAlive(this)) {
            return;
        }
        if (std::find(fListeners.begin(), fListeners.end(), listener) != fListeners.end()) {
            listener->ItemSelected(this, item, value);
        }
    }
}

short DynamicMenu::FindItemForCommand(CommandSpecifier const& spec)
{
    // Group 0 with command 6000 gives 6000, and group 1 with command 4 gives 65540. Key 0 is
    // turned away below because 0 stands for an item without an identifier.
    const uint32_t key = static_cast<uint32_t>(spec.group) * 65536u + spec.command;
    if (key == 0) {
        return 0;
    }
    const short count = fMenu.NumMenuItems();
    for (short item = 1; item <= count; ++item) {
        if (fMenu.GetMenuItemCommandID(item) == key) {
            return item;
        }
    }
    return 0;
}

bool DynamicMenu::CanHandle(CommandSpecifier const& spec)
{
    const short item = FindItemForCommand(spec);
    return item != 0 && fMenu.IsItemEnabled(item);
}

bool DynamicMenu::HandleCommand(CommandSpecifier const& spec)
{
    const short item = FindItemForCommand(spec);
    if (item == 0) {
        return false;
    }
    const unsigned short current = static_cast<unsigned short>(item);
    // Made current before the broadcast, so listeners already see the new choice in
    // GetCurrentItem. Nothing may touch the menu after the broadcast, as a listener may have
    // destroyed it; answering true also keeps the chain walk from reading its successor.
    SetCurrentItem(current);
    BroadcastItemSelected(current, GetItemValue(current));
    return true;
}

void DynamicMenu::ItemSelected(DynamicMenu*, unsigned short, uint32_t) {}

} // namespace Velmo
