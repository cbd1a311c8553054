#pragma once

// Pop-up menus of (text, value) items whose choices come back through the
// command chain, and the pool of command identifiers their items draw from.
//
// Thread: main, for everything here; the pool is unguarded process-wide state.

#include "CommandRouting.h"
#include "OSMenuHandle.h"
#include "UString.h"

#include <cstdint>
#include <vector>

namespace Velmo {

// A pool of command identifiers first .. first + count - 1 for menu items
// created and destroyed at run time. Identifiers are handed out from a stack:
// the highest first, a released one again before any other.
class CommandIDPool {
public:
    CommandIDPool(uint32_t first, int32_t count);
    // Logs the users still registered and the identifiers not released.
    virtual ~CommandIDPool();
    CommandIDPool(const CommandIDPool&) = delete;
    CommandIDPool& operator=(const CommandIDPool&) = delete;

    // An empty pool logs "CommandIDPool - cmd pool empty\n" and throws the
    // int kPoolEmptyStatus.
    uint32_t GetNextID();
    // Takes an identifier back. One outside the pool, or one already free
    // (which would otherwise be handed out twice), is logged and dropped.
    void ReleaseID(uint32_t id);

    // The live menus that draw from the pool.
    void AddUser() { ++fUsers; }
    void RemoveUser() { --fUsers; }

    static constexpr int kPoolEmptyStatus = -108;

private:
    std::vector<uint32_t> fFree;
    uint32_t fFirst;
    int32_t fCount;
    int32_t fUsers = 0;
};

class DynamicMenu;

// Told about a chosen item: the menu, the item (from 1) and the item's value.
class MenuItemSelectedListener {
public:
    virtual ~MenuItemSelectedListener() = default;
    virtual void ItemSelected(DynamicMenu* menu, unsigned short item, uint32_t value) = 0;
};

// A pop-up menu of (text, value) items, numbered from 1 in the order of
// AppendItem, with at most one current item (shown with a check mark). Each
// item carries a pool identifier as its command (group 0) and the value as its
// reference value. The menu is the gopher only while it is up.
class DynamicMenu : public RequestHandler, public MenuItemSelectedListener {
public:
    // The one pool of the program: identifiers 6000 to 10095.
    static CommandIDPool sCmdIDPool;

    // An empty pop-up menu in the hierarchical-menu list. Menu creation
    // failures are thrown as OSMenuHandle's.
    DynamicMenu();
    ~DynamicMenu() override;

    // Appends an item; answers its index. An empty pool throws the pool's
    // exception and appends nothing.
    unsigned short AppendItem(UString const& text, uint32_t value);
    // Removes every item; no current item afterwards.
    void Clear();
    unsigned short GetNumItems() const;
    // 0 for none.
    unsigned short GetCurrentItem() const { return fCurrentItem; }
    // Empty when there is no current item or it lies beyond the last item.
    UString GetCurrentItemStr() const;
    uint32_t GetItemValue(unsigned short item);
    // The first item holding the value; 0 when none does.
    unsigned short GetItemByValue(uint32_t value);
    // Marks the item alone and makes it current; 0 is ignored. An item beyond
    // the last removes every mark.
    void SetCurrentItem(unsigned short item);
    // Nothing changes when no item holds the value.
    void SetCurrentItemByValue(uint32_t value);

    // Pops the menu up at the global point with the current item under the
    // mouse and returns when it closes; a choice makes its item current and
    // is broadcast before this returns. While up, the menu alone is the
    // command chain; the previous gopher and successor are restored afterwards
    // (also on an exception), each only if it is still alive. When the old
    // gopher refuses to step down, nothing is shown.
    void PopupSelect(int32_t x, int32_t y);

    // Adding the same listener again adds it again; removing one that is not
    // registered does nothing.
    void AddMenuItemSelectedListener(MenuItemSelectedListener* listener);
    void RemoveMenuItemSelectedListener(MenuItemSelectedListener* listener);
    // Calls every listener in order; a listener removed by an earlier one's
    // call is skipped.
    void BroadcastItemSelected(unsigned short item, uint32_t value);

    // The item whose command identifier is group * 65536 + command: enabled
    // (CanHandle); made current and broadcast (HandleCommand).
    bool CanHandle(CommandSpecifier const& spec) override;
    bool HandleCommand(CommandSpecifier const& spec) override;
    // The menu's own listener: nothing.
    void ItemSelected(DynamicMenu* menu, unsigned short item, uint32_t value) override;

    // The platform menu, for placing and for tests.
    OSMenuHandle const& GetMenu() const { return fMenu; }

private:
    // 0 when no item carries the command.
    short FindItemForCommand(CommandSpecifier const& spec);

    OSMenuHandle fMenu;
    std::vector<MenuItemSelectedListener*> fListeners;
    unsigned short fCurrentItem = 0;
    uint32_t fCurrentValue = 0;
};

} // namespace Velmo
