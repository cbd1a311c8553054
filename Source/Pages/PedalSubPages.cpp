/*
 * Sets up the sub-pages' data byte fields and recognises menus closed without a choice.
 */
#include "PedalSubPages.h"

namespace Velmo::PedalSubPages {

namespace {

constexpr long kHighestDataByte = 127;

} // namespace

void InitDataField(View* parent, NumericEditBox& field, const Point& origin)
{
    field.Init(parent, origin, kSmallWidth, 0, kHighestDataByte, false, false);
}

bool Dismissed(const void* sender, std::initializer_list<const ComboMenuView*> menus)
{
    for (const ComboMenuView* menu : menus) {
        if (sender == menu)
            return menu->WasDismissed();
    }
    // Any other sender, such as a text field, counts as a real change.
    return false;
}

} // namespace Velmo::PedalSubPages
