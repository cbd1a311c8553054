#include "XmlLibrary.h"

#include <libxml/parser.h>
#include <libxml/xmlstring.h>

#include <mutex>

void XmlLibraryInitialize()
{
    static std::once_flag sInitialized;
    std::call_once(sInitialized, [] { xmlInitParser(); });
}

bool XmlIsDocumentText(const std::string& utf8)
{
    const auto* bytes = reinterpret_cast<const xmlChar*>(utf8.data());
    size_t remaining = utf8.size();
    while (remaining > 0) {
        int length = remaining > 4 ? 4 : static_cast<int>(remaining);
        const int character = xmlGetUTF8Char(bytes, &length);
        if (character < 0 || length <= 0)
            return false;
        // The library's decoder takes overlong forms; only the shortest one is well formed.
        const int shortest = character < 0x80 ? 1 : character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
        const bool allowed = length == shortest &&
                             (character == 0x9 || character == 0xA || character == 0xD ||
                              (character >= 0x20 && character <= 0xD7FF) ||
                              (character >= 0xE000 && character <= 0xFFFD) ||
                              (character >= 0x10000 && character <= 0x10FFFF));
        if (!allowed)
            return false;
        bytes += length;
        remaining -= static_cast<size_t>(length);
    }
    return true;
}
