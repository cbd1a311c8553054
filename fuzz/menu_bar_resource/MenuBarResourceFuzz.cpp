// The menu-bar resource, read from the bundle's resources as the application
// reads it. Whatever bar a resource yields is put up whole: menu IDs unique, every
// item's command a printable four-character code or none, every command key
// printable or none. A refused resource changes nothing in the bar.

#include "CarbonMenus.h"
#include "FuzzSupport.h"
#include "MenuModel.h"
#include "MenuTesting.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

std::filesystem::path sResources;

bool IsPrintable(uint32_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

void CheckBar()
{
    std::set<MenuID> ids;
    for (MenuRef menu : plat::menus::BarMenus()) {
        FUZZ_CHECK(ids.insert(GetMenuID(menu)).second);
        for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
            MenuCommand command = 0;
            GetMenuItemCommandID(menu, item, &command);
            FUZZ_CHECK(command == 0 || (IsPrintable(command >> 24) && IsPrintable(command >> 16 & 0xFF) &&
                                        IsPrintable(command >> 8 & 0xFF) && IsPrintable(command & 0xFF)));
            const MenuItemRecord* record = plat::menus::FindItem(menu, item);
            FUZZ_CHECK(record != nullptr);
            FUZZ_CHECK(record->key == 0 || (record->key > 0x20 && record->key <= 0x7E));
            FUZZ_CHECK(!record->separator || record->command == 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sResources = std::filesystem::path(fuzz::UseScratchHome()) / "resources";
    std::filesystem::create_directories(sResources);
    setenv("TEMPOLARIS_RESOURCES", sResources.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(sResources / "Fuzz.interface.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    plat::ResetMenusForTesting();
    IBNibRef nib = nullptr;
    if (CreateNibReference(CFSTR("Fuzz"), &nib) != noErr) {
        FUZZ_CHECK(nib == nullptr);
        return 0;
    }
    FUZZ_CHECK(nib != nullptr);
    if (SetMenuBarFromNib(nib, CFSTR("MenuBar")) != noErr)
        FUZZ_CHECK(plat::menus::BarMenus().empty());
    CheckBar();
    DisposeNibReference(nib);
    plat::ResetMenusForTesting();
    return 0;
}
