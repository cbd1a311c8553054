#pragma once

// Small helpers shared by the tests of the XML units.

#include <string>

#include "UString.h"

inline UString Ascii(char const* text)
{
    return UString(text, UString::kASCII);
}

inline UString Utf8(std::string const& text)
{
    return UString(text, UString::kUTF8);
}
