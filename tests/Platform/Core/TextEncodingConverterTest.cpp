/*
 * Checks conversion between MacRoman and UTF-16: which pairs get a converter, where a conversion
 * stops and how many bytes it reports as read and written. The tests create converters through a
 * small owner that keeps the creation status and disposes of the converter at the end of its
 * scope. Counters start at 99, so a call that forgets to set them is noticed.
 */
#include "TextEncodingConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TextEncoding MacRoman()
{
    return CreateTextEncoding(kTextEncodingMacRoman, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
}

TextEncoding UTF16()
{
    return CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
}

// Owns a converter for the length of a test.
struct Converter {
    // Keeps the status instead of asserting it, so a row can expect creation to fail. The
    // reference then stays null.
    Converter(TextEncoding from, TextEncoding to) { status = TECCreateConverter(&ref, from, to); }
    // Also runs after a failed creation; disposing of a null converter returns kTECNoErr.
    ~Converter() { TECDisposeConverter(ref); }
    // A copy would dispose of the same converter a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    TECObjectRef ref = nullptr;
    OSStatus status = kTECParamErr;
};

// Copies the units in the machine's own byte order: on a little-endian machine 0x0041 becomes 41
// 00.
std::vector<uint8_t> UnitBytes(const std::vector<uint16_t>& units)
{
    std::vector<uint8_t> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

TEST(TextEncodingConverterTest, OnlyMacRomanAndUtf16ConvertIntoEachOther)
{
    struct Case {
        const char* name;
        TextEncoding from;
        TextEncoding to;
        OSStatus status;
    };
    const Case cases[] = {
        {"MacRoman to UTF-16", MacRoman(), UTF16(), kTECNoErr},
        {"UTF-16 to MacRoman", UTF16(), MacRoman(), kTECNoErr},
        {"MacRoman to itself", MacRoman(), MacRoman(), kTECNoConversionPathErr},
        {"UTF-16 variant", MacRoman(), CreateTextEncoding(kTextEncodingUnicodeDefault, 2, 0), kTECNoConversionPathErr},
        {"unknown base", CreateTextEncoding(0x7E, 0, 0), UTF16(), kTECNoConversionPathErr},
    };
    for (const auto& c : cases) {
        Converter converter(c.from, c.to);
        EXPECT_EQ(converter.status, c.status) << c.name;
        EXPECT_EQ(converter.ref != nullptr, c.status == kTECNoErr) << c.name;
    }
    EXPECT_EQ(TECCreateConverter(nullptr, MacRoman(), UTF16()), kTECParamErr);
}

TEST(TextEncodingConverterTest, DecodingStopsWhenTheOutputIsFullAndReportsWhatWasDone)
{
    Converter converter(MacRoman(), UTF16());
    // Beyond ASCII, 0xDB maps to the euro sign U+20AC and 0xF0 to the private-use unit U+F8FF.
    const uint8_t input[] = {0x41, 0xDB, 0xF0};
    uint16_t output[2] = {};
    ByteCount read = 99;
    ByteCount written = 99;
    // Room for one unit and a half: the half is left empty.
    EXPECT_EQ(TECConvertText(converter.ref, input, 3, &read, reinterpret_cast<uint8_t*>(output), 3, &written),
              kTECOutputBufferFullStatus);
    // Three bytes of room hold one whole unit of two bytes, so one input byte is consumed and two
    // are written.
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(output[0], 0x0041);

    EXPECT_EQ(TECClearConverterContextInfo(converter.ref), kTECNoErr);
    // Resumes at the first byte not yet read. Four bytes of room fit the two remaining units
    // exactly, which counts as success and not as a full output.
    EXPECT_EQ(TECConvertText(converter.ref, input + 1, 2, &read, reinterpret_cast<uint8_t*>(output), 4, &written),
              kTECNoErr);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(output[0], 0x20AC);
    EXPECT_EQ(output[1], 0xF8FF);
}

TEST(TextEncodingConverterTest, EncodingStopsAtUnmappableUnitsOddBytesAndAFullOutput)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        ByteCount room;
        OSStatus status;
        ByteCount read;
        std::vector<uint8_t> output;
    };
    // The read count stops in front of the unit that failed. For 0041 0100 0042 the first unit is
    // written, 0100 has no MacRoman byte, and 0042 is never tried: 2 bytes read, 1 written. A lone
    // trailing byte is treated the same way.
    const Case cases[] = {
        {"all mappable", UnitBytes({0x0041, 0x2122}), 8, kTECNoErr, 4, {0x41, 0xAA}},
        {"unmappable unit", UnitBytes({0x0041, 0x0100, 0x0042}), 8, kTECUnmappableElementErr, 2, {0x41}},
        {"low surrogate", UnitBytes({0xDC00}), 8, kTECUnmappableElementErr, 0, {}},
        {"odd trailing byte", {0x41, 0x00, 0x42}, 8, kTECUnmappableElementErr, 2, {0x41}},
        {"output full", UnitBytes({0x0041, 0x0042}), 1, kTECOutputBufferFullStatus, 2, {0x41}},
    };
    for (const auto& c : cases) {
        Converter converter(UTF16(), MacRoman());
        std::vector<uint8_t> output(c.room);
        ByteCount read = 99;
        ByteCount written = 99;
        EXPECT_EQ(TECConvertText(converter.ref, c.input.data(), c.input.size(), &read, output.data(), c.room, &written),
                  c.status)
            << c.name;
        EXPECT_EQ(read, c.read) << c.name;
        // Cutting the buffer to the reported count makes the comparison check that count as well
        // as the bytes.
        output.resize(written);
        EXPECT_EQ(output, c.output) << c.name;
    }
}

TEST(TextEncodingConverterTest, NullConverterIsRefusedAndDisposingNullIsHarmless)
{
    const uint8_t input[] = {0x41};
    uint8_t output[4] = {};
    ByteCount read = 99;
    ByteCount written = 99;
    EXPECT_EQ(TECConvertText(nullptr, input, 1, &read, output, 4, &written), kTECParamErr);
    // Both counts are set to 0 even when the call is refused, so a caller that adds them up stays
    // correct.
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(TECClearConverterContextInfo(nullptr), kTECParamErr);
    EXPECT_EQ(TECDisposeConverter(nullptr), kTECNoErr);
}

} // namespace
