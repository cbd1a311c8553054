#pragma once

// The UTF-16 units of a platform string as a standard string, for the layers
// that key or convert by the units (dictionaries, preferences, file names).

#include "CFString.h"

#include <string>

inline std::u16string CFStringCopyUnits(CFStringRef string)
{
    std::u16string units(static_cast<size_t>(CFStringGetLength(string)), u'\0');
    CFStringGetCharacters(string, CFRangeMake(0, static_cast<CFIndex>(units.size())),
                          reinterpret_cast<UniChar*>(units.data()));
    return units;
}
