// The menu model: counted menu records, their items, the menu bar and the
// hierarchical-menu list. Widgets are views of it, built by the backends.

#include "MenuModel.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The registries outlive every static of the program (they are never destroyed),
// so menus released by other statics at exit still find them.
std::unordered_set<MenuRef>& LiveMenus()
{
    static auto* menus = new std::unordered_set<MenuRef>;
    return *menus;
}

std::vector<MenuRef>& Bar()
{
    static auto* bar = new std::vector<MenuRef>;
    return *bar;
}

std::vector<MenuRef>& Hierarchical()
{
    static auto* list = new std::vector<MenuRef>;
    return *list;
}

// Takes the menu out of a placement list; true when it was there.
bool Unplace(std::vector<MenuRef>& list, MenuRef menu)
{
    const auto found = std::find(list.begin(), list.end(), menu);
    if (found == list.end()) {
        return false;
    }
    // The entry goes before the release, which may free the menu, so the list does not hold a
    // dangling reference.
    list.erase(found);
    ReleaseMenu(menu);
    return true;
}

// Several placed menus may share an ID; the first in list order wins.
MenuRef FindPlaced(const std::vector<MenuRef>& list, MenuID menuID)
{
    const auto found = std::find_if(list.begin(), list.end(), [menuID](MenuRef menu) { return menu->id == menuID; });
    return found == list.end() ? nullptr : *found;
}

} // namespace

namespace plat::menus {

bool IsLiveMenu(MenuRef menu)
{
    // Compares the reference itself and does not read through it, so a reference to a freed menu
    // can be tested.
    return menu != nullptr && LiveMenus().count(menu) != 0;
}

// Items count from 1: with three items, 1 to 3 are valid. The pointer goes stale as soon as an
// item is added to or deleted from the menu.
MenuItemRecord* FindItem(MenuRef menu, MenuItemIndex item)
{
    if (!IsLiveMenu(menu) || item == 0 || item > menu->items.size()) {
        return nullptr;
    }
    return &menu->items[item - 1U];
}

const std::vector<MenuRef>& BarMenus()
{
    return Bar();
}

bool IsChoosable(MenuRef menu, MenuItemIndex item)
{
    const MenuItemRecord* record = FindItem(menu, item);
    return record != nullptr && !record->separator && record->enabled;
}

void ClearPlacedMenus()
{
    for (std::vector<MenuRef>* list : {&Bar(), &Hierarchical()}) {
        std::vector<MenuRef> placed;
        // The list is emptied before the first release, so it never shows a menu that has been
        // freed.
        placed.swap(*list);
        for (MenuRef menu : placed) {
            ReleaseMenu(menu);
        }
    }
    MenusChanged();
}

} // namespace plat::menus

using plat::menus::FindItem;
using plat::menus::IsLiveMenu;

// The new menu carries one retain, which belongs to the caller. It is in neither list until
// InsertMenu places it.
OSStatus CreateNewMenu(MenuID menuID, MenuAttributes attributes, MenuRef* outMenu)
{
    if (outMenu == nullptr) {
        return paramErr;
    }
    auto* menu = new OpaqueMenuRef;
    menu->id = menuID;
    menu->attributes = attributes;
    LiveMenus().insert(menu);
    *outMenu = menu;
    return noErr;
}

OSStatus RetainMenu(MenuRef menu)
{
    if (!IsLiveMenu(menu)) {
        return paramErr;
    }
    ++menu->retainCount;
    return noErr;
}

// A menu created and then inserted has a count of 2; the creator's release leaves 1, and taking it
// out of the bar frees it.
OSStatus ReleaseMenu(MenuRef menu)
{
    if (!IsLiveMenu(menu)) {
        return paramErr;
    }
    if (--menu->retainCount == 0) {
        // Taken out of the registry before the delete, so IsLiveMenu does not vouch for a freed
        // record.
        LiveMenus().erase(menu);
        delete menu;
    }
    return noErr;
}

void InsertMenu(MenuRef menu, MenuID beforeID)
{
    if (!IsLiveMenu(menu)) {
        return;
    }
    // The new placement's retain comes first, so unplacing cannot free the menu.
    RetainMenu(menu);
    // A menu is in one place at most: inserting it again moves it, and the retain of the old
    // placement is dropped.
    Unplace(Bar(), menu);
    Unplace(Hierarchical(), menu);
    if (beforeID == kInsertHierarchicalMenu) {
        Hierarchical().push_back(menu);
    } else {
        std::vector<MenuRef>& bar = Bar();
        auto position = bar.end();
        if (beforeID != 0) {
            // Looked up after the unplacing, which would have made an earlier iterator invalid.
            // With 1 and 128 in the bar, inserting 200 before 128 gives 1, 200, 128. An unknown ID
            // makes FindPlaced answer null, which is not in the bar, so the menu goes to the end.
            position = std::find(bar.begin(), bar.end(), FindPlaced(bar, beforeID));
        }
        bar.insert(position, menu);
    }
    plat::menus::MenusChanged();
}

// Removes one placement only, looking in the bar first. The menu itself survives if someone else
// still retains it; an unknown ID changes nothing.
void DeleteMenu(MenuID menuID)
{
    for (std::vector<MenuRef>* list : {&Bar(), &Hierarchical()}) {
        if (MenuRef menu = FindPlaced(*list, menuID)) {
            Unplace(*list, menu);
            plat::menus::MenusChanged();
            return;
        }
    }
}

// The reference comes without a retain, so a caller that keeps it has to take one.
MenuRef GetMenuHandle(MenuID menuID)
{
    if (MenuRef menu = FindPlaced(Bar(), menuID)) {
        return menu;
    }
    return FindPlaced(Hierarchical(), menuID);
}

// A separator may come without text, and any text given for it is dropped. Other items need a
// text, which is copied so that later changes to the caller's string do not show.
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text, MenuItemAttributes attributes,
                                        MenuCommand commandID, MenuItemIndex* outIndex)
{
    const bool separator = (attributes & kMenuItemAttrSeparator) != 0;
    if (!IsLiveMenu(menu) || (text == nullptr && !separator)) {
        return paramErr;
    }
    // Keeps the count within the 16 bits that CountMenuItems returns.
    if (menu->items.size() >= 0xFFFFU) {
        return paramErr;
    }
    MenuItemRecord record;
    record.separator = separator;
    record.command = commandID;
    record.text = CFHolder<CFStringRef>(separator ? CFSTR("") : CFStringCreateCopy(kCFAllocatorDefault, text));
    menu->items.push_back(std::move(record));
    if (outIndex != nullptr) {
        *outIndex = static_cast<MenuItemIndex>(menu->items.size());
    }
    plat::menus::MenusChanged();
    return noErr;
}

// Later items move up, so their numbers drop by one: after deleting item 2, the former item 3 is
// item 2.
void DeleteMenuItem(MenuRef menu, MenuItemIndex item)
{
    if (FindItem(menu, item) == nullptr) {
        return;
    }
    menu->items.erase(menu->items.begin() + (item - 1));
    plat::menus::MenusChanged();
}

OSStatus SetMenuTitleWithCFString(MenuRef menu, CFStringRef title)
{
    if (!IsLiveMenu(menu) || title == nullptr) {
        return paramErr;
    }
    menu->title = CFHolder<CFStringRef>(CFStringCreateCopy(kCFAllocatorDefault, title));
    plat::menus::MenusChanged();
    return noErr;
}

// The caller owns the copy. A menu that was never titled gives an empty string rather than null.
OSStatus CopyMenuTitleAsCFString(MenuRef menu, CFStringRef* outTitle)
{
    if (outTitle == nullptr || !IsLiveMenu(menu)) {
        return paramErr;
    }
    *outTitle = CFStringCreateCopy(kCFAllocatorDefault, menu->title ? menu->title.get() : CFSTR(""));
    return noErr;
}

// A dead menu counts as empty, so loops up to this count simply do not run.
UInt16 CountMenuItems(MenuRef menu)
{
    return IsLiveMenu(menu) ? static_cast<UInt16>(menu->items.size()) : 0;
}

// 0 is the answer for a dead menu.
MenuID GetMenuID(MenuRef menu)
{
    return IsLiveMenu(menu) ? menu->id : 0;
}

namespace {

// Runs action on the item's record: paramErr for a menu that does not exist
// (or a null out pointer, given as missing), menuItemNotFoundErr for an index
// out of range.
template <typename Action>
OSStatus OnItem(MenuRef menu, MenuItemIndex item, bool missing, Action action)
{
    // The null out pointer has to be caught here, because the action writes through it unchecked.
    if (missing || !IsLiveMenu(menu)) {
        return paramErr;
    }
    MenuItemRecord* record = FindItem(menu, item);
    if (record == nullptr) {
        return menuItemNotFoundErr;
    }
    action(*record);
    return noErr;
}

void SetEnabled(MenuRef menu, MenuItemIndex item, bool enabled)
{
    MenuItemRecord* record = FindItem(menu, item);
    // Only a real change asks for a sync. Handlers of the update-status events may set the same
    // state over and over, and this keeps them from posting passes for nothing.
    if (record != nullptr && record->enabled != enabled) {
        record->enabled = enabled;
        plat::menus::MenusChanged();
    }
}

} // namespace

void EnableMenuItem(MenuRef menu, MenuItemIndex item)
{
    SetEnabled(menu, item, true);
}

void DisableMenuItem(MenuRef menu, MenuItemIndex item)
{
    SetEnabled(menu, item, false);
}

// Tells only the flag: a separator has it set by default, so use IsChoosable to decide whether an
// item can be picked.
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item)
{
    const MenuItemRecord* record = FindItem(menu, item);
    return record != nullptr && record->enabled;
}


OSStatus GetMenuItemRefCon(MenuRef menu, MenuItemIndex item, URefCon* outRefCon)
{
    return OnItem(menu, item, outRefCon == nullptr,
                  [outRefCon](MenuItemRecord& record) { *outRefCon = record.refCon; });
}

// Asks for no sync, as the value is not displayed.
OSStatus SetMenuItemRefCon(MenuRef menu, MenuItemIndex item, URefCon refCon)
{
    return OnItem(menu, item, false, [refCon](MenuItemRecord& record) { record.refCon = refCon; });
}

OSStatus GetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand* outCommandID)
{
    return OnItem(menu, item, outCommandID == nullptr,
                  [outCommandID](MenuItemRecord& record) { *outCommandID = record.command; });
}

// No sync here either: the command ID is read from the record at the moment an event is sent.
OSStatus SetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand commandID)
{
    return OnItem(menu, item, false, [commandID](MenuItemRecord& record) { record.command = commandID; });
}

OSStatus SetMenuItemCommandKey(MenuRef menu, MenuItemIndex item, Boolean virtualKey, UInt16 key)
{
    const OSStatus status = OnItem(menu, item, false, [virtualKey, key](MenuItemRecord& record) {
        record.virtualKey = virtualKey != 0;
        record.key = key;
    });
    // A refused call has changed nothing, so only success asks for a sync.
    if (status == noErr) {
        plat::menus::MenusChanged();
    }
    return status;
}

void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked)
{
    MenuItemRecord* record = FindItem(menu, item);
    // Both sides are reduced to bool first, so a Boolean of 2 counts as checked and equals a
    // stored true.
    if (record != nullptr && record->checked != (checked != 0)) {
        record->checked = checked != 0;
        plat::menus::MenusChanged();
    }
}

// The caller owns the copy and has to release it; on an error outText is not written.
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* outText)
{
    return OnItem(menu, item, outText == nullptr, [outText](MenuItemRecord& record) {
        *outText = CFStringCreateCopy(kCFAllocatorDefault, record.text);
    });
}

Boolean IsMenuItemChecked(MenuRef menu, MenuItemIndex item)
{
    const MenuItemRecord* record = FindItem(menu, item);
    return record != nullptr && record->checked;
}
