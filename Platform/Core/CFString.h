#pragma once

// Immutable platform strings: a sequence of UTF-16 units, counted like every CF object.

#include "CFBase.h"

#include <cstdint>
#include <string>

struct __CFString;
using CFStringRef = const __CFString*;

using CFStringEncoding = uint32_t;
enum : CFStringEncoding {
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

using CFAllocatorRef = const void*;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

// Thread: any (the strings are immutable).
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* characters, CFIndex count);
// Returns null when bytes are not valid in the encoding. The bytes may hold NUL
// characters; the external-representation flag is ignored (no byte-order mark is read).
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation);
// Returns null when bytes are not valid in the encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string);
CFIndex CFStringGetLength(CFStringRef string);
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
// Writes a NUL-terminated text; false when it does not fit or the encoding cannot hold it.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
Boolean CFStringEqual(CFStringRef a, CFStringRef b);

using CFStringCompareFlags = CFOptionFlags;
enum : CFStringCompareFlags {
    kCFCompareCaseInsensitive = 1,
    // Canonically equivalent sequences (a precomposed letter and the letter with its
    // combining mark) compare equal.
    kCFCompareNonliteral = 16,
};
using CFComparisonResult = CFIndex;
enum : CFComparisonResult { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

// Orders by code point after the transformations the flags ask for (case folding of
// the whole Unicode range, canonical decomposition). A null string sorts first.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags flags);

// A constant string that lives for the whole run; CFRetain and CFRelease leave it alone.
CFStringRef CFSTR(const char* text);

// Convenience for our layers: the string as UTF-8 (unpaired surrogates become U+FFFD).
std::string CFStringToUTF8(CFStringRef string);
