/*
 * Appends without clearing the menu, so a second call adds items with the same values again.
 */
#include "NumberedItems.h"

#include <string>

namespace Velmo {

void AddNumberedItems(ComboMenu<unsigned long>& menu, const char* prefix, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        menu.AddString(LookupString((prefix + std::to_string(i + 1)).c_str()), static_cast<unsigned long>(i));
}

} // namespace Velmo
