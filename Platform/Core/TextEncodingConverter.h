#pragma once

// The Text Encoding Converter subset the framework's string unit needs: converters
// between MacRoman and UTF-16 (host byte order), built on our own table of the
// standard MacRoman mapping (0xDB is U+20AC EURO SIGN, 0xF0 is U+F8FF).
//
// MacRoman to UTF-16 maps every byte. UTF-16 to MacRoman stops before the first
// unit it cannot represent: a character outside MacRoman, a surrogate (paired or
// not, since MacRoman holds nothing beyond the BMP) or a trailing odd byte. The
// input consumed up to that point is reported and the call answers
// kTECUnmappableElementErr. Output that does not fit the room stops the
// conversion likewise, answering kTECOutputBufferFullStatus.
//
// Thread: a converter is used by one thread at a time; distinct converters may
// run on different threads at once.

#include <cstddef>
#include <cstdint>

using OSStatus = int32_t;
using ByteCount = std::size_t;

using TextEncoding = uint32_t;
using TextEncodingBase = uint32_t;
using TextEncodingVariant = uint32_t;
using TextEncodingFormat = uint32_t;

enum : TextEncodingBase {
    kTextEncodingMacRoman = 0,
    kTextEncodingUnicodeDefault = 0x0100,
};
enum : TextEncodingVariant { kTextEncodingDefaultVariant = 0 };
enum : TextEncodingFormat { kTextEncodingDefaultFormat = 0 };

enum : OSStatus {
    kTECNoErr = 0,
    kTECUnmappableElementErr = -8738,
    kTECNoConversionPathErr = -8749,
    kTECOutputBufferFullStatus = -8785,
    kTECParamErr = -50,
};

struct OpaqueTECObjectRef;
using TECObjectRef = OpaqueTECObjectRef*;

// Combines base, variant and format into one encoding value.
TextEncoding CreateTextEncoding(TextEncodingBase base, TextEncodingVariant variant, TextEncodingFormat format);

// Creates a converter from inputEncoding to outputEncoding; only MacRoman to
// UTF-16 and UTF-16 to MacRoman exist (others answer kTECNoConversionPathErr and
// leave *converter null). The caller disposes it with TECDisposeConverter.
OSStatus TECCreateConverter(TECObjectRef* converter, TextEncoding inputEncoding, TextEncoding outputEncoding);
// Converts inputLength bytes into at most outputRoom bytes and reports the bytes
// read and written (either report may be null).
OSStatus TECConvertText(TECObjectRef converter, const uint8_t* input, ByteCount inputLength,
                        ByteCount* inputRead, uint8_t* output, ByteCount outputRoom, ByteCount* outputWritten);
// Forgets any state a previous conversion left behind.
OSStatus TECClearConverterContextInfo(TECObjectRef converter);
// Frees the converter; null is ignored.
OSStatus TECDisposeConverter(TECObjectRef converter);
