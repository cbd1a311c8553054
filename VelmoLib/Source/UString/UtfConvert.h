#pragma once

// Conversions between UTF-8, UTF-16 and UTF-32. Each clears its output first and
// answers how much of its input it consumed; everything from the first ill-formed
// sequence or unpaired surrogate on is left out.
//
// Thread: any; no state.

#include "UTraits.h"

#include <cstdint>
#include <string>

// Number of continuation bytes that follow each lead byte (4 and 5 mark leads that
// can never be legal).
extern const uint8_t kTrailingBytesForUTF8[256];
// What accumulating a sequence of 1 + index bytes adds on top of its code point:
// the lead-byte mark and the continuation marks, subtracted by the decoder.
extern const uint32_t kOffsetsFromUTF8[6];

// Decodes strict UTF-8; answers the bytes consumed. Encoded surrogates (ED A0-BF ..)
// are accepted and give surrogate units.
uint32_t utf8_to_utf16(const unsigned char* s, uint32_t n, UTF16String& out);
// Answers the units consumed.
uint32_t utf16_to_utf8(const uint16_t* s, uint32_t n, std::string& out);
// Answers the units consumed.
uint32_t utf16_to_utf32(const uint16_t* s, uint32_t n, UTF32String& out);

// Appends one code point (at most U+10FFFF) as one unit or a surrogate pair.
void AppendUtf32CharToUtf16(UTF16String& out, uint32_t codePoint);
// Whether the length bytes at s form one legal sequence (length 1 to 4).
bool IsLegalUTF8(const unsigned char* s, uint32_t length);
