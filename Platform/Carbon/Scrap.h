#pragma once

// The scrap: the desktop's clipboard as flavours of data. Two flavours are
// kept: 'utxt' (Unicode text, UTF-16 code units in native byte order) and
// 'TEXT' (one byte per character, Latin-1). On GTK the scrap is the CLIPBOARD
// selection as text; headless it is kept in memory for the process.
//
// Text from another program is outside input: it is checked as UTF-8 and cut
// at kMaxScrapTextUnits UTF-16 units (never between the two halves of a
// surrogate pair); 'TEXT' of it is its Latin-1 form, with '?' for a character
// that has none. Reading the clipboard of another program may run the main
// loop (a modal run) while the data is fetched.
//
// Thread: main, for every call in this header.

#include "CarbonTypes.h"

#include <cstdint>

struct OpaqueScrapRef;
using ScrapRef = OpaqueScrapRef*;
using ScrapFlavorType = OSType;
using ScrapFlavorFlags = UInt32;

inline constexpr ScrapFlavorType kScrapFlavorTypeUnicode = MakeOSType("utxt");
inline constexpr ScrapFlavorType kScrapFlavorTypeText = MakeOSType("TEXT");
inline constexpr ScrapFlavorFlags kScrapFlavorMaskNone = 0;

// The scrap has no data of the flavour asked for.
inline constexpr OSStatus noTypeErr = -102;

// 64 K units: far beyond any name or value the fields take, small enough
// that a huge paste cannot stall the program.
inline constexpr int32_t kMaxScrapTextUnits = 65536;

// The current scrap; always succeeds but for a null out (paramErr).
OSStatus GetCurrentScrap(ScrapRef* outScrap);

// Empties the scrap, taking the clipboard over for this program.
OSStatus ClearCurrentScrap();

// Adds (or replaces) a flavour of byteCount bytes. Only 'utxt' and 'TEXT' are
// kept; another flavour is noTypeErr. 'utxt' needs an even byte count
// (paramErr otherwise), as do a null scrap, a negative count or null data
// with bytes. Putting one text flavour makes the other one follow from it when
// asked for.
OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavor, ScrapFlavorFlags flags, int32_t byteCount,
                        const void* data);

// The byte size of a flavour; noTypeErr when the scrap has none.
OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavor, int32_t* outByteCount);

// Copies up to *inOutByteCount bytes of the flavour into destination and sets
// *inOutByteCount to the bytes copied. noTypeErr when the scrap has none,
// paramErr for null arguments or a negative count.
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavor, int32_t* inOutByteCount, void* destination);
