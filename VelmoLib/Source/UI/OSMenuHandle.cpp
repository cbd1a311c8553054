/*
 * Wraps a platform menu in a counted handle and keeps track of the menus placed through it. A
 * handle owns one retain: creation adopts it, copying adds another and destruction releases it.
 * Placing a menu stores a copy of the handle in a process-wide list and inserts the menu with the
 * platform, so a placed menu outlives the handle that placed it; removal undoes both. The item
 * methods convert between short indexes and the platform's index type.
 */
#include "OSMenuHandle.h"

#include "FrameworkFailure.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Velmo {

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/UI/OSMenuHandle";
// Marks the program's own commands: setting 5 stores 0x80000005, and reading gives 5 again.
// Identifiers therefore have 31 usable bits.
constexpr uint32_t kOwnCommandBit = 0x80000000u;
constexpr short kHierarchicalListID = -1;
constexpr short kEndOfMenuBar = 0;
constexpr short kFirstHierarchicalID = 4096;
constexpr short kLastMenuID = std::numeric_limits<short>::max();

// Every menu placed through InsertMenuBeforeMenuID, hierarchical ones first.
std::vector<OSMenuHandle>& MenuList()
{
    // Created on first use, so it is ready even when called from another unit's static
    // initialiser. Each entry holds a retain on its menu.
    static std::vector<OSMenuHandle> gMenuList;
    return gMenuList;
}

short& HierarchicalIDCounter()
{
    static short gNextHierarchicalID = kFirstHierarchicalID;
    return gNextHierarchicalID;
}

// Wraps 32767 to 1, which avoids overflowing short and steps past 0 and -1, the values with a
// special meaning for InsertMenuBeforeMenuID.
short FollowingMenuID(short id)
{
    return id >= kLastMenuID ? 1 : static_cast<short>(id + 1);
}

short NextFreeHierarchicalID()
{
    short candidate = HierarchicalIDCounter();
    int taken = 0;
    while (GetMenuHandle(candidate) != nullptr) {
        // The candidates cycle through 1 to 32767, so after that many taken ones each ID has been
        // tried and the search must stop.
        if (++taken >= kLastMenuID) {
            FailNIL(kSourceUnit, __LINE__);
        }
        candidate = FollowingMenuID(candidate);
    }
    // Advances although the new menu is not placed yet: the lookup above would not find it, and a
    // second call would hand out the same ID, for example 4096 twice.
    HierarchicalIDCounter() = FollowingMenuID(candidate);
    return candidate;
}

// A 1-based item index as the platform takes it; 0 (no item) for indexes the
// signed form cannot name.
MenuItemIndex ToItem(short item)
{
    return item > 0 ? static_cast<MenuItemIndex>(item) : 0;
}

// Values beyond 32767 become 0, the answer for no item; a bare cast would turn 40000 into -25536.
short ToShort(MenuItemIndex item)
{
    return item <= static_cast<MenuItemIndex>(kLastMenuID) ? static_cast<short>(item) : 0;
}

// Truncates towards zero within the range of short: 10.9 gives 10, -12.7 gives -12 and 40000 gives
// 32767. Converting an out-of-range float directly would be undefined.
short ClampToShort(float coordinate)
{
    constexpr float kLow = std::numeric_limits<short>::min();
    constexpr float kHigh = std::numeric_limits<short>::max();
    // Written as a negation so that NaN, which fails the comparison, is caught here too and gives
    // -32768.
    if (!(coordinate >= kLow)) {
        return std::numeric_limits<short>::min();
    }
    return static_cast<short>(std::min(coordinate, kHigh));
}

} // namespace

OSMenuHandle::OSMenuHandle() : fMenu(nullptr) {}

// Takes over the caller's retain and adds none, unlike the copy constructor.
OSMenuHandle::OSMenuHandle(MenuRef adoptedMenu) : fMenu(adoptedMenu) {}

OSMenuHandle::OSMenuHandle(const OSMenuHandle& other) : fMenu(other.fMenu)
{
    if (fMenu != nullptr) {
        RetainMenu(fMenu);
    }
}

OSMenuHandle& OSMenuHandle::operator=(const OSMenuHandle& other)
{
    // Two handles on the same menu already hold a retain each, so nothing has to change; this
    // covers self-assignment too.
    if (fMenu != other.fMenu) {
        if (other.fMenu != nullptr) {
            RetainMenu(other.fMenu);
        }
        if (fMenu != nullptr) {
            ReleaseMenu(fMenu);
        }
        fMenu = other.fMenu;
    }
    return *this;
}

OSMenuHandle::~OSMenuHandle()
{
    if (fMenu != nullptr) {
        ReleaseMenu(fMenu);
    }
}

OSMenuHandle OSMenuHandle::CreateNewStandaloneMenu(short menuID)
{
    MenuRef menu = nullptr;
    RequireNoErr(CreateNewMenu(menuID, kMenuAttrAutoDisable, &menu), kSourceUnit, __LINE__);
    // A success status without a menu is reported by its own exception type, so callers have to
    // expect both this and a long.
    if (menu == nullptr) {
        throw Error{2};
    }
    return OSMenuHandle(menu);
}

OSMenuHandle OSMenuHandle::CreateNewHierarchicalMenu()
{
    return CreateNewStandaloneMenu(NextFreeHierarchicalID());
}

// Updates the list first, then the platform. Dropping the old list entry cannot destroy the menu,
// because this handle holds a retain of its own.
void OSMenuHandle::InsertMenuBeforeMenuID(short before)
{
    if (fMenu == nullptr) {
        return;
    }
    std::vector<OSMenuHandle>& list = MenuList();
    // The platform moves a menu placed again; the list follows it.
    std::erase_if(list, [this](const OSMenuHandle& entry) { return entry.fMenu == fMenu; });
    if (before == kHierarchicalListID) {
        list.insert(list.begin(), *this);
    } else if (before == kEndOfMenuBar) {
        list.push_back(*this);
    } else {
        const auto position = std::find_if(list.begin(), list.end(),
                                           [before](const OSMenuHandle& entry) { return entry.GetMenuID() >= before; });
        list.insert(position, *this);
    }
    InsertMenu(fMenu, before);
}

// Finds the entry by ID, not by reference, so a handle on another menu with the same ID takes the
// listed one out as well. When no entry has the ID, the platform is not called.
void OSMenuHandle::RemoveFromMenuList()
{
    if (fMenu == nullptr) {
        return;
    }
    std::vector<OSMenuHandle>& list = MenuList();
    const short id = GetMenuID();
    const auto entry =
        std::find_if(list.begin(), list.end(), [id](const OSMenuHandle& listed) { return listed.GetMenuID() == id; });
    if (entry != list.end()) {
        DeleteMenu(id);
        list.erase(entry);
    }
}

short OSMenuHandle::GetMenuID() const
{
    // The leading :: is needed: inside the class the plain name finds this method, which hides the
    // platform's function.
    return fMenu != nullptr ? ::GetMenuID(fMenu) : 0;
}

short OSMenuHandle::NumMenuItems() const
{
    return ToShort(CountMenuItems(fMenu));
}

// The item starts without attributes and without a command ID (the two zeros); callers use the
// returned index to set the command afterwards.
short OSMenuHandle::AppendItem(UString const& text)
{
    const CFHolder<CFStringRef> cfText = UStringToCF(text);
    MenuItemIndex index = 0;
    if (AppendMenuItemTextWithCFString(fMenu, cfText.get(), 0, 0, &index) != noErr) {
        return 0;
    }
    return ToShort(index);
}

short OSMenuHandle::AppendMenuSeparator()
{
    MenuItemIndex index = 0;
    if (AppendMenuItemTextWithCFString(fMenu, nullptr, kMenuItemAttrSeparator, 0, &index) != noErr) {
        return 0;
    }
    return ToShort(index);
}

// Later items move down by one, so a caller removing items 2 and 4 has to begin with 4.
void OSMenuHandle::DeleteItem(short item)
{
    if (fMenu != nullptr && ToItem(item) != 0) {
        DeleteMenuItem(fMenu, ToItem(item));
    }
}

void OSMenuHandle::SetMenuTitle(UString const& title)
{
    const CFHolder<CFStringRef> cfTitle = UStringToCF(title);
    SetMenuTitleWithCFString(fMenu, cfTitle.get());
}

UString OSMenuHandle::GetMenuItemText(short item) const
{
    CFStringRef text = nullptr;
    if (fMenu == nullptr || CopyMenuItemTextAsCFString(fMenu, ToItem(item), &text) != noErr) {
        return UString();
    }
    // The Copy call hands over ownership of the string; the holder releases it once the text has
    // been converted.
    const CFHolder<CFStringRef> owned(text);
    return CFToUString(owned.get());
}

bool OSMenuHandle::IsItemEnabled(short item)
{
    return fMenu != nullptr && IsMenuItemEnabled(fMenu, ToItem(item));
}

uint32_t OSMenuHandle::GetMenuItemRefCon(short item)
{
    URefCon refCon = 0;
    if (fMenu == nullptr || ::GetMenuItemRefCon(fMenu, ToItem(item), &refCon) != noErr) {
        return 0;
    }
    return refCon;
}

void OSMenuHandle::SetMenuItemRefCon(short item, uint32_t refCon)
{
    if (fMenu != nullptr) {
        ::SetMenuItemRefCon(fMenu, ToItem(item), refCon);
    }
}

uint32_t OSMenuHandle::GetMenuItemCommandID(short item)
{
    MenuCommand commandID = 0;
    if (fMenu == nullptr || ::GetMenuItemCommandID(fMenu, ToItem(item), &commandID) != noErr) {
        return 0;
    }
    return commandID & ~kOwnCommandBit;
}

void OSMenuHandle::SetMenuItemCommandID(short item, uint32_t commandID)
{
    if (fMenu != nullptr) {
        ::SetMenuItemCommandID(fMenu, ToItem(item), commandID | kOwnCommandBit);
    }
}

void OSMenuHandle::SetMenuItemCommandKey(short item, bool virtualKey, short key)
{
    if (fMenu != nullptr) {
        ::SetMenuItemCommandKey(fMenu, ToItem(item), virtualKey, static_cast<UInt16>(key));
    }
}

void OSMenuHandle::SetMenuItemCheck(short item, bool checked)
{
    if (fMenu != nullptr) {
        CheckMenuItem(fMenu, ToItem(item), checked);
    }
}

void OSMenuHandle::PopUpMenuSelect(Point const& where, short item) const
{
    if (fMenu == nullptr) {
        return;
    }
    // The copy keeps the menu alive while it is up, whatever the handlers
    // dispatched meanwhile do with this handle's owner.
    const OSMenuHandle keepAlive(*this);
    ::PopUpMenuSelect(keepAlive.fMenu, ClampToShort(where.y), ClampToShort(where.x), ToItem(item));
}

} // namespace Velmo
