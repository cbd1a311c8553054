/*
 * Builds counted strings out of UTF-16 units and converts them from and to ASCII and UTF-8.
 * Incoming bytes are checked by DecodeUTF8 or the ASCII loop before a string is handed out;
 * outgoing text goes through CFStringToUTF8, on which both the C string export and the comparison
 * rest. Units are written only while a new string is being built, so finished strings need no
 * lock. The table of constants in CFSTR is the one piece of shared state, and it has its own
 * mutex.
 */
#include "CFString.h"

#include <glib.h>

#include <cstring>
#include <map>
#include <mutex>

// fUnits may hold NUL units and unpaired surrogates, because CFStringCreateWithCharacters copies
// its input unchecked; code that reads it must go by its size and not by a terminator.
struct __CFString : __CFType {
    __CFString() : __CFType(kCFStringTypeID) {}
    std::u16string fUnits;
};

namespace {

// Appends to out and returns false at the first malformed sequence, leaving the units decoded so
// far in out. CFStringCreateWithBytes therefore deletes the half-filled string on failure.
bool DecodeUTF8(const char* text, size_t length, std::u16string& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        uint32_t codePoint = 0;
        size_t extra = 0;
        // The lead byte fixes how many continuation bytes follow. C0 and C1 are refused because
        // they could only spell values below 0x80 in two bytes, and F5 upwards because they would
        // pass U+10FFFF.
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1F;
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            // The length test comes first, so a sequence cut off at the end is refused without
            // reading past the buffer.
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        // A value that fits a shorter form is refused: E0 80 AF gives 0x2F, which is below 0x800.
        // Two-byte forms need no test here, since their lead range starts at C2.
        const bool overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        if (codePoint >= 0x10000) {
            // Example: F0 9F 98 80 decodes to 0x1F600. Less 0x10000 that is 0xF600, whose upper
            // ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
        i += extra + 1;
    }
    return true;
}

// Does not check for surrogates; CFStringToUTF8 replaces unpaired ones before it calls. Example:
// 0x20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUTF8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex count)
{
    // Null characters or a count of zero or less give an empty string, not null.
    auto* string = new __CFString;
    if (characters != nullptr && count > 0)
        string->fUnits.assign(reinterpret_cast<const char16_t*>(characters), static_cast<size_t>(count));
    return string;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean)
{
    if (bytes == nullptr || numBytes < 0)
        return nullptr;
    const auto* text = reinterpret_cast<const char*>(bytes);
    const auto length = static_cast<size_t>(numBytes);
    auto* string = new __CFString;
    // Every encoding value other than ASCII takes the UTF-8 path below.
    if (encoding == kCFStringEncodingASCII) {
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] >= 0x80) {
                delete string;
                return nullptr;
            }
            string->fUnits.push_back(static_cast<char16_t>(bytes[i]));
        }
        return string;
    }
    if (!DecodeUTF8(text, length, string->fUnits)) {
        delete string;
        return nullptr;
    }
    return string;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding)
{
    if (text == nullptr)
        return nullptr;
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const uint8_t*>(text),
                                   static_cast<CFIndex>(std::strlen(text)), encoding, false);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef source)
{
    if (source == nullptr)
        return nullptr;
    auto* string = new __CFString;
    string->fUnits = source->fUnits;
    return string;
}

CFIndex CFStringGetLength(CFStringRef string)
{
    return string != nullptr ? static_cast<CFIndex>(string->fUnits.size()) : 0;
}

void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer)
{
    if (string == nullptr || buffer == nullptr || range.location < 0 || range.length <= 0)
        return;
    const auto size = static_cast<CFIndex>(string->fUnits.size());
    // Subtracting instead of adding location and length keeps huge values from overflowing. With
    // size 5 and location 3, a length of 3 exceeds the remaining 2, so nothing is copied; a range
    // is never shortened to fit.
    if (range.location > size || range.length > size - range.location)
        return;
    std::memcpy(buffer, string->fUnits.data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding)
{
    if (string == nullptr || buffer == nullptr || bufferSize <= 0)
        return false;
    std::string bytes;
    if (encoding == kCFStringEncodingASCII) {
        for (char16_t unit : string->fUnits) {
            if (unit >= 0x80)
                return false;
            bytes.push_back(static_cast<char>(unit));
        }
    } else {
        bytes = CFStringToUTF8(string);
    }
    // The terminator counts too: two bytes of text need a bufferSize of at least 3. On failure the
    // buffer stays untouched.
    if (static_cast<CFIndex>(bytes.size()) + 1 > bufferSize)
        return false;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

Boolean CFStringEqual(CFStringRef a, CFStringRef b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // Compares unit by unit, so a precomposed letter differs from the letter with its combining
    // mark. CFStringCompare with kCFCompareNonliteral treats the two as equal.
    return a->fUnits == b->fUnits;
}

namespace {

// The string as UTF-8, transformed as the flags ask; GLib's tables cover all of Unicode.
std::string ComparisonForm(CFStringRef string, CFStringCompareFlags flags)
{
    std::string text = CFStringToUTF8(string);
    if ((flags & kCFCompareNonliteral) != 0) {
        g_autofree gchar* decomposed = g_utf8_normalize(text.c_str(), static_cast<gssize>(text.size()), G_NORMALIZE_NFD);
        if (decomposed != nullptr)
            text = decomposed;
    }
    if ((flags & kCFCompareCaseInsensitive) != 0) {
        g_autofree gchar* folded = g_utf8_casefold(text.c_str(), static_cast<gssize>(text.size()));
        // Folding can compose again; decompose once more so both flags hold together.
        g_autofree gchar* decomposed =
            (flags & kCFCompareNonliteral) != 0 ? g_utf8_normalize(folded, -1, G_NORMALIZE_NFD) : nullptr;
        // The assignment copies the text before g_autofree releases the buffers. Example with both
        // flags: U+00C9 decomposes to E and U+0301, then folds to e and U+0301, the same form
        // U+00E9 reaches.
        text = decomposed != nullptr ? decomposed : folded;
    }
    return text;
}

} // namespace

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags flags)
{
    if (a == nullptr || b == nullptr)
        return a == b ? kCFCompareEqualTo : (a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan);
    // UTF-8 byte order is code point order.
    const int order = ComparisonForm(a, flags).compare(ComparisonForm(b, flags));
    // Only the sign of compare has a meaning, so it is mapped to the three named results.
    return order < 0 ? kCFCompareLessThan : (order > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

CFStringRef CFSTR(const char* text)
{
    static std::mutex sMutex;
    static std::map<std::string, __CFString*>* sConstants = new std::map<std::string, __CFString*>;
    // Held through lookup and insertion, so two threads asking for the same new text get the same
    // object.
    std::lock_guard<std::mutex> lock(sMutex);
    auto found = sConstants->find(text);
    if (found != sConstants->end())
        return found->second;
    auto* string = const_cast<__CFString*>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
    // Text that is not valid UTF-8 yields an empty constant, which is stored under the original
    // bytes.
    if (string == nullptr)
        string = new __CFString;
    // Set before the string is stored or returned, so no caller can release it while it still
    // counts as an ordinary object.
    string->fIsConstant = true;
    sConstants->emplace(text, string);
    return string;
}

std::string CFStringToUTF8(CFStringRef string)
{
    std::string out;
    if (string == nullptr)
        return out;
    const std::u16string& units = string->fUnits;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Reverses the split in DecodeUTF8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i skips the low half just used.
            AppendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUTF8(out, 0xFFFD);
        } else {
            AppendUTF8(out, unit);
        }
    }
    return out;
}
