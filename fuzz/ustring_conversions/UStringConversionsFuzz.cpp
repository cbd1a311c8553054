// UString's conversions on arbitrary bytes and units. The first input byte picks
// the conversion; the rest is the text. Each conversion is checked against an
// independent decoder or by a round trip.

#include "FuzzSupport.h"
#include "UString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

enum class Conversion : uint8_t { kUtf8, kUtf16, kASCII, kMacRoman, kNumbers, kCount };

bool IsContinuation(uint8_t byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// The UTF-16 units of the longest well-formed UTF-8 prefix, written from the
// Unicode tables of well-formed byte sequences; encoded surrogates (ED A0-BF ..)
// count, as the framework's decoder documents.
UTF16String IndependentUtf8Decode(const std::vector<uint8_t>& bytes)
{
    UTF16String units;
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        size_t length = 0;
        uint8_t secondLow = 0x80;
        uint8_t secondHigh = 0xBF;
        uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                secondLow = 0xA0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                secondLow = 0x90;
            if (lead == 0xF4)
                secondHigh = 0x8F;
        } else {
            break;
        }
        if (i + length > bytes.size())
            break;
        if (length > 1 && (bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh))
            break;
        bool wellFormed = true;
        for (size_t k = 1; k < length; ++k) {
            wellFormed = wellFormed && IsContinuation(bytes[i + k]);
            codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
        }
        if (!wellFormed)
            break;
        if (codePoint >= 0x10000) {
            units.push_back(static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(codePoint));
        }
        i += length;
    }
    return units;
}

// The units up to the first unpaired surrogate.
UTF16String PairedPrefix(const UTF16String& units)
{
    size_t i = 0;
    while (i < units.size()) {
        const uint16_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                break;
            i += 2;
        } else {
            ++i;
        }
    }
    return units.substr(0, i);
}

void CheckUtf8(const std::vector<uint8_t>& bytes)
{
    const UString decoded(bytes.data(), static_cast<UString::size_type>(bytes.size()), UString::kUTF8);
    FUZZ_CHECK(decoded.utf16_str() == IndependentUtf8Decode(bytes));
    // Encoding gives back the input's bytes up to the first unpaired surrogate,
    // unless the input spelt a pair as two encoded surrogates (written back as one
    // four-byte sequence).
    const std::string encoded = decoded.utf8_str();
    bool encodesSurrogates = false;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        encodesSurrogates = encodesSurrogates || (bytes[i] == 0xED && bytes[i + 1] >= 0xA0);
    if (!encodesSurrogates) {
        FUZZ_CHECK(encoded.size() <= bytes.size());
        FUZZ_CHECK(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(encoded.size())) == encoded);
    }
    FUZZ_CHECK(UString(encoded, UString::kUTF8).utf16_str() == PairedPrefix(decoded.utf16_str()));
}

void CheckUtf16(const std::vector<uint8_t>& bytes)
{
    UTF16String units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    const UString text(units);
    const UTF16String paired = PairedPrefix(units);
    FUZZ_CHECK(UString(text.utf8_str(), UString::kUTF8).utf16_str() == paired);
    // One UTF-32 value per unit, less one per surrogate pair.
    size_t pairs = 0;
    for (uint16_t unit : paired)
        pairs += unit >= 0xD800 && unit <= 0xDBFF ? 1 : 0;
    FUZZ_CHECK(text.utf32_str().size() == paired.size() - pairs);
}

void CheckASCII(const std::vector<uint8_t>& bytes)
{
    const UString widened(bytes.data(), static_cast<UString::size_type>(bytes.size()), UString::kASCII);
    FUZZ_CHECK(widened.length() == bytes.size());
    const std::string narrowed = widened.string(UString::kASCII, '?');
    FUZZ_CHECK(narrowed.size() == bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        FUZZ_CHECK(widened[static_cast<UString::size_type>(i)] == bytes[i]);
        FUZZ_CHECK(static_cast<uint8_t>(narrowed[i]) == (bytes[i] < 0x80 ? bytes[i] : '?'));
    }
}

void CheckMacRoman(const std::vector<uint8_t>& bytes)
{
    // Every MacRoman byte has a character, so a MacRoman text comes back unchanged.
    const UString decoded(bytes.data(), static_cast<UString::size_type>(bytes.size()), UString::kMacRoman);
    const std::string encoded = decoded.string(UString::kMacRoman, '?');
    FUZZ_CHECK(encoded == std::string(bytes.begin(), bytes.end()));
}

void CheckNumbers(const std::vector<uint8_t>& bytes)
{
    int32_t value = 0;
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i)
        value = static_cast<int32_t>(static_cast<uint32_t>(value) << 8 | bytes[i]);
    FUZZ_CHECK(UStringToNum(NumToUString(value, kNumFormatDecimal), kNumFormatDecimal) == value);
    FUZZ_CHECK(UStringToNum(NumToUString(value, kNumFormatHex), kNumFormatHex) == value);
    const auto code = static_cast<uint32_t>(value);
    const bool hasZeroByte = (code & 0xFF000000u) == 0 || (code & 0xFF0000u) == 0 || (code & 0xFF00u) == 0 ||
                             (code & 0xFFu) == 0;
    if (!hasZeroByte)
        FUZZ_CHECK(UStringToOSType(OSTypeToUString(code)) == code);
    // Reading any text as a number never fails loudly.
    const UString text(bytes.data(), static_cast<UString::size_type>(bytes.size()), UString::kASCII);
    UStringToNum(text, kNumFormatDecimal);
    UStringToNum(text, kNumFormatHex);
    UStringToDouble(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto conversion = static_cast<Conversion>(data[0] % static_cast<uint8_t>(Conversion::kCount));
    const std::vector<uint8_t> text(data + 1, data + size);
    switch (conversion) {
    case Conversion::kUtf8: CheckUtf8(text); break;
    case Conversion::kUtf16: CheckUtf16(text); break;
    case Conversion::kASCII: CheckASCII(text); break;
    case Conversion::kMacRoman: CheckMacRoman(text); break;
    case Conversion::kNumbers: CheckNumbers(text); break;
    case Conversion::kCount: break;
    }
    return 0;
}
