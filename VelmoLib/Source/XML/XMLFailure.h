#pragma once

// Shared by the XML units only: how they report a failure of the XML library,
// and the byte-type bridges to it.

#include <libxml/xmlstring.h>

#include "Log.h"
#include "XMLParser.h"

namespace Velmo {

// Logs the failure with the unit and line it was found at, then throws -50.
[[noreturn]] inline void FailString(char const* sourceUnit, int line)
{
    Log("FailString %s at file:%s line:%d\n", ErrType(), sourceUnit, line);
    throw -50;
}

inline char const* AsChars(xmlChar const* text)
{
    return reinterpret_cast<char const*>(text);
}

inline xmlChar const* AsXmlChars(char const* text)
{
    return reinterpret_cast<xmlChar const*>(text);
}

} // namespace Velmo
