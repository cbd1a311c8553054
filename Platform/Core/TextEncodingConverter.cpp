/*
 * Converts text between MacRoman and UTF-16 by table lookup, one character at a time. A converter
 * holds only its direction; TECConvertText checks the buffers, picks the loop for that direction
 * and reports how far it came. Both loops advance their counts only after a character is stored,
 * so the counts describe whole characters even when a call stops early. The reverse table is
 * derived from the forward one, which keeps the two directions consistent.
 */
#include "TextEncodingConverter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

// Unicode of the MacRoman bytes 0x80-0xFF, as the current standard mapping gives
// them; bytes below 0x80 are ASCII.
constexpr std::array<uint16_t, 128> kMacRomanHighHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

constexpr uint16_t kFirstNonASCII = 0x80;

// (unit, byte) for the upper half, in unit order, for the reverse lookup.
using ReverseEntry = std::pair<uint16_t, uint8_t>;

// Built on first use; the language makes the initialization of a local static thread-safe, so
// converters on different threads can share the table.
const std::array<ReverseEntry, 128>& ReverseTable()
{
    static const std::array<ReverseEntry, 128> kTable = [] {
        std::array<ReverseEntry, 128> table{};
        for (size_t i = 0; i < kMacRomanHighHalf.size(); ++i)
            table[i] = {kMacRomanHighHalf[i], static_cast<uint8_t>(kFirstNonASCII + i)};
        std::sort(table.begin(), table.end());
        return table;
    }();
    return kTable;
}

// Answers false when MacRoman has no byte for the unit.
bool UnitToMacRoman(uint16_t unit, uint8_t& byte)
{
    if (unit < kFirstNonASCII) {
        byte = static_cast<uint8_t>(unit);
        return true;
    }
    const auto& table = ReverseTable();
    // Pairs compare by unit, then by byte. Byte 0 is below every byte in the table, so the search
    // lands on the entry of this unit if there is one. For 0x20AC it finds {0x20AC, 0xDB}; for a
    // unit without an entry it lands on a larger one or the end, hence the check that follows.
    const auto found = std::lower_bound(table.begin(), table.end(), ReverseEntry{unit, 0});
    if (found == table.end() || found->first != unit)
        return false;
    byte = found->second;
    return true;
}

uint16_t MacRomanToUnit(uint8_t byte)
{
    return byte < kFirstNonASCII ? byte : kMacRomanHighHalf[byte - kFirstNonASCII];
}

} // namespace

// The table converters keep no context between calls, so a converter is only its direction.
struct OpaqueTECObjectRef {
    bool toUTF16;
};

namespace {

OSStatus ConvertToUTF16(const uint8_t* input, ByteCount inputLength, ByteCount& read, uint8_t* output,
                        ByteCount outputRoom, ByteCount& written)
{
    while (read < inputLength) {
        // The subtraction cannot wrap, since written never passes outputRoom. With 3 input bytes
        // and room for 5, two units go out, 1 byte of room is left, and the call stops with read 2
        // and written 4.
        if (outputRoom - written < sizeof(uint16_t))
            return kTECOutputBufferFullStatus;
        const uint16_t unit = MacRomanToUnit(input[read]);
        // Copied bytewise because the output is a byte buffer that need not be aligned for 16-bit
        // access.
        std::memcpy(output + written, &unit, sizeof unit);
        written += sizeof unit;
        ++read;
    }
    return kTECNoErr;
}

OSStatus ConvertFromUTF16(const uint8_t* input, ByteCount inputLength, ByteCount& read, uint8_t* output,
                          ByteCount outputRoom, ByteCount& written)
{
    while (read < inputLength) {
        if (inputLength - read < sizeof(uint16_t))
            return kTECUnmappableElementErr;
        uint16_t unit = 0;
        std::memcpy(&unit, input + read, sizeof unit);
        uint8_t byte = 0;
        // Tested before the room, so a unit without a MacRoman byte is reported as unmappable even
        // when the output is already full.
        if (!UnitToMacRoman(unit, byte))
            return kTECUnmappableElementErr;
        if (written == outputRoom)
            return kTECOutputBufferFullStatus;
        output[written++] = byte;
        read += sizeof unit;
    }
    return kTECNoErr;
}

} // namespace

TextEncoding CreateTextEncoding(TextEncodingBase base, TextEncodingVariant variant, TextEncodingFormat format)
{
    // The base takes bits 0-15, the variant bits 16-25 and the format bits 26-31; the masks keep
    // an oversized field out of its neighbours. Base 0x0100, variant 2 and format 1 give
    // 0x04020100.
    return (base & 0xFFFFu) | ((variant & 0x3FFu) << 16) | ((format & 0x3Fu) << 26);
}

OSStatus TECCreateConverter(TECObjectRef* converter, TextEncoding inputEncoding, TextEncoding outputEncoding)
{
    if (converter == nullptr)
        return kTECParamErr;
    *converter = nullptr;
    const TextEncoding kMacRoman =
        CreateTextEncoding(kTextEncodingMacRoman, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
    const TextEncoding kUTF16 =
        CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
    // Whole encoding values are compared, so a variant or format other than the default finds no
    // path, and neither does a pair of equal encodings.
    if (inputEncoding == kMacRoman && outputEncoding == kUTF16)
        *converter = new OpaqueTECObjectRef{true};
    else if (inputEncoding == kUTF16 && outputEncoding == kMacRoman)
        *converter = new OpaqueTECObjectRef{false};
    else
        return kTECNoConversionPathErr;
    return kTECNoErr;
}

OSStatus TECConvertText(TECObjectRef converter, const uint8_t* input, ByteCount inputLength,
                        ByteCount* inputRead, uint8_t* output, ByteCount outputRoom, ByteCount* outputWritten)
{
    ByteCount read = 0;
    ByteCount written = 0;
    OSStatus status = kTECParamErr;
    if (converter != nullptr && (input != nullptr || inputLength == 0) && (output != nullptr || outputRoom == 0)) {
        status = converter->toUTF16 ? ConvertToUTF16(input, inputLength, read, output, outputRoom, written)
                                    : ConvertFromUTF16(input, inputLength, read, output, outputRoom, written);
    }
    // Reported on failure too: a caller whose output filled up resumes at input + inputRead with
    // fresh room. Refused parameters report 0 for both.
    if (inputRead != nullptr)
        *inputRead = read;
    if (outputWritten != nullptr)
        *outputWritten = written;
    return status;
}

OSStatus TECClearConverterContextInfo(TECObjectRef converter)
{
    return converter == nullptr ? kTECParamErr : kTECNoErr;
}

OSStatus TECDisposeConverter(TECObjectRef converter)
{
    delete converter;
    return kTECNoErr;
}
