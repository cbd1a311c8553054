#pragma once

// What the three sub-pages of the rack pedal page share: the sizes of their
// menus and fields, and the test that a report comes from a pop-up closed
// without a choice (which changes nothing).
//
// Thread: main.

#include "ComboMenu.h"
#include "TextEditBox.h"

#include <cstddef>
#include <initializer_list>

namespace Velmo::PedalSubPages {

inline constexpr size_t kCables = 8;
inline constexpr size_t kChannels = 16;
inline constexpr float kSmallWidth = 60;

// A decimal field of width 60 for a data byte, 0 .. 127.
void InitDataField(View* parent, NumericEditBox& field, const Point& origin);

// True when sender is one of menus and its pop-up was dismissed.
bool Dismissed(const void* sender, std::initializer_list<const ComboMenuView*> menus);

} // namespace Velmo::PedalSubPages
