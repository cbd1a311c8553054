#include "XmlLibrary.h"

#include <libxml/parser.h>

#include <mutex>

void XmlLibraryInitialize()
{
    static std::once_flag sInitialized;
    std::call_once(sInitialized, [] { xmlInitParser(); });
}
