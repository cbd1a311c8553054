#pragma once

// The numbered pop-up items of the accessory pages ("1" .. "16", "In 1" ..
// "In 8"): prefix and number from 1, looked up, with the values 0 .. count - 1.
//
// Thread: main.

#include "ComboMenu.h"

#include <cstddef>

namespace Velmo {

void AddNumberedItems(ComboMenu<unsigned long>& menu, const char* prefix, size_t count);

} // namespace Velmo
