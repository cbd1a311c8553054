/*
 * Guards the one-time set-up of libxml2 and checks whether a string can stand in an XML document.
 * The check decodes the string one character at a time and stops at the first that is ill-formed
 * or not allowed; an empty string passes.
 */
#include "XmlLibrary.h"

#include <libxml/parser.h>

#include <mutex>

void XmlLibraryInitialize()
{
    static std::once_flag sInitialized;
    std::call_once(sInitialized, [] { xmlInitParser(); });
}

namespace {

// The code point of the well-formed UTF-8 sequence at bytes (Unicode's table of
// well-formed sequences: no overlong form, no surrogate, nothing above U+10FFFF),
// or -1; length receives its byte count.
long DecodeWellFormed(const unsigned char* bytes, size_t remaining, size_t& length)
{
    const unsigned char lead = bytes[0];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    long codePoint = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // Only the second byte has a narrower range after certain leads: E0 80 would be overlong,
        // and ED A0 would begin a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    // The length test comes first so that bytes[1] is not read past the end.
    if (length > remaining || bytes[1] < low || bytes[1] > high)
        return -1;
    for (size_t k = 1; k < length; ++k) {
        if (bytes[k] < 0x80 || bytes[k] > 0xBF)
            return -1;
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = codePoint << 6 | (bytes[k] & 0x3F);
    }
    return codePoint;
}

} // namespace

bool XmlIsDocumentText(const std::string& utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t remaining = utf8.size();
    while (remaining > 0) {
        size_t length = 0;
        const long character = DecodeWellFormed(bytes, remaining, length);
        // The -1 of an ill-formed sequence fits none of these ranges, so the loop ends before
        // length is used.
        const bool allowed = character == 0x9 || character == 0xA || character == 0xD ||
                             (character >= 0x20 && character <= 0xD7FF) ||
                             (character >= 0xE000 && character <= 0xFFFD) || character >= 0x10000;
        if (!allowed)
            return false;
        bytes += length;
        remaining -= length;
    }
    return true;
}
