#pragma once

// MacRoman conversions through the platform's text encoding converter, with a
// process-wide cache of one converter per encoding and direction.
//
// Thread: any. Each direction holds its own mutex across the converter lookup and
// the whole conversion, so the cache maps and every cached converter are only
// ever used under the mutex of their direction.

#include "UTraits.h"
#include "sorted_vector_map.h"

#include "TextEncodingConverter.h"

#include <cstdint>
#include <mutex>
#include <string>

// Answer the input consumed (bytes, units). An empty input gives an empty output
// without touching the converter. UTF-16 to MacRoman stops before the first unit
// MacRoman cannot hold.
uint32_t MacRoman_to_utf16(const unsigned char* s, uint32_t n, UTF16String& out);
uint32_t utf16_to_MacRoman(const uint16_t* s, uint32_t n, std::string& out);

// Answers the bytes consumed; an output of nothing when no converter can be made.
uint32_t ConvertToUtf16(const unsigned char* s, uint32_t n, UTF16String& out, TextEncoding encoding);
// Answers the units consumed; an output of nothing when no converter can be made.
uint32_t ConvertFromUtf16(const uint16_t* s, uint32_t n, std::string& out, TextEncoding encoding);

// The UTF-16 encoding value (Unicode default, default variant, default format).
TextEncoding GetUTF16Encoding();

// The cached converter of the encoding and direction, reset for a new use; null
// when none can be made. Call it under that direction's mutex.
TECObjectRef GetTECConverter(TextEncoding encoding, bool toUTF16);

// Holds the converters, created on demand and kept until the program ends.
class TECConverterMgr {
public:
    using ConverterMap = sorted_vector_map<TextEncoding, TECObjectRef>;

    TECConverterMgr() = default;
    TECConverterMgr(const TECConverterMgr&) = delete;
    TECConverterMgr& operator=(const TECConverterMgr&) = delete;
    // Disposes every converter of both maps.
    ~TECConverterMgr();

    TECObjectRef GetConverterToUTF16(TextEncoding encoding);
    TECObjectRef GetConverterFromUTF16(TextEncoding encoding);

    // Guard the to-UTF-16 and the from-UTF-16 side respectively.
    static std::mutex kToUTF16Mutex;
    static std::mutex kFromUTF16Mutex;

private:
    static TECObjectRef GetConverter(ConverterMap& map, TextEncoding encoding, bool toUTF16);

    ConverterMap fToUTF16;
    ConverterMap fFromUTF16;
};
