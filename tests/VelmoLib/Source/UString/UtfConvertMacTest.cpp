/*
 * Exercises the conversion between MacRoman bytes and UTF-16 units, and the converter objects
 * behind it. The conversion functions replace an output argument and return how much input they
 * consumed, which tells the caller where unconvertible text begins. Converters are shared, one for
 * an encoding and direction, and a separate mutex guards each direction. The tests hold the
 * matching mutex when they call GetTECConverter themselves, but call the conversion functions
 * without it.
 */
#include "UtfConvertMac.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using Units = std::vector<uint16_t>;

// The index of a byte equals its value here, which the round-trip test relies on when it compares
// units[b] with b. The counter is an int because an 8-bit one would wrap before reaching 256.
std::string AllBytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

uint32_t Decode(const std::string& bytes, UTF16String& out)
{
    return MacRoman_to_utf16(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size()), out);
}

TEST(UtfConvertMacTest, AllMacRomanBytesRoundTripThroughDistinctUnits)
{
    const std::string bytes = AllBytes();
    UTF16String units;
    ASSERT_EQ(Decode(bytes, units), 256u);
    ASSERT_EQ(units.size(), 256u);
    for (uint16_t b = 0; b < 0x80; ++b)
        EXPECT_EQ(units[b], b) << "ASCII byte " << b;
    // A set drops duplicates, so 256 remaining entries mean that no two bytes decode alike and the
    // way back is unambiguous.
    EXPECT_EQ(std::set<uint16_t>(units.begin(), units.end()).size(), 256u) << "two bytes share a unit";

    std::string back;
    EXPECT_EQ(utf16_to_MacRoman(units.data(), 256, back), 256u);
    EXPECT_BYTES_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), std::vector<uint8_t>(back.begin(), back.end()));
}

TEST(UtfConvertMacTest, UsesTheCurrentStandardMappingForTheBytesThatChangedOverTime)
{
    struct Case {
        uint8_t byte;
        uint16_t unit;
    };
    // 0xDB decodes to the euro sign, 0x20AC. The encoding test below checks the other side of
    // this: the currency sign 0x00A4 has no byte.
    const Case cases[] = {
        {0x80, 0x00C4}, {0xA0, 0x2020}, {0xBD, 0x03A9}, {0xC6, 0x2206}, {0xCA, 0x00A0},
        {0xDB, 0x20AC}, {0xDE, 0xFB01}, {0xF0, 0xF8FF}, {0xF5, 0x0131}, {0xFF, 0x02C7},
    };
    for (const auto& c : cases) {
        UTF16String out;
        const std::string in(1, static_cast<char>(c.byte));
        EXPECT_EQ(Decode(in, out), 1u);
        EXPECT_EQ(out, UTF16String(1, c.unit)) << "byte " << int(c.byte);
    }
}

TEST(UtfConvertMacTest, EncodingStopsBeforeTheFirstUnitMacRomanCannotHold)
{
    struct Case {
        const char* name;
        Units input;
        std::string expected;
        uint32_t consumed;
    };
    // The consumed count is also the index of the first unit that failed: in the second case 0x41
    // and 0xE9 convert, and 2 points at the lone surrogate. A supplementary pair fails as a whole.
    // The last literal is split because a hex escape swallows the hex digits after it, so "\xDB1"
    // would be one escape.
    const Case cases[] = {
        {"CJK character", {0x0041, 0x4E00, 0x0042}, "A", 1},
        {"lone high surrogate", {0x0041, 0x00E9, 0xD800}, "A\x8E", 2},
        {"supplementary pair", {0xD83C, 0xDFB5, 0x0041}, "", 0},
        {"currency sign lost its byte to the euro", {0x00A4}, "", 0},
        {"all mappable", {0x20AC, 0x0031}, "\xDB" "1", 2},
    };
    for (const auto& c : cases) {
        // The preset text must be gone afterwards, even where nothing converts.
        std::string out = "stale";
        EXPECT_EQ(utf16_to_MacRoman(c.input.data(), static_cast<uint32_t>(c.input.size()), out), c.consumed) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(UtfConvertMacTest, EmptyInputGivesEmptyOutput)
{
    // A null pointer is accepted with a length of 0, and earlier content is still cleared.
    UTF16String units = {0x41};
    EXPECT_EQ(MacRoman_to_utf16(nullptr, 0, units), 0u);
    EXPECT_TRUE(units.empty());
    std::string bytes = "x";
    EXPECT_EQ(utf16_to_MacRoman(nullptr, 0, bytes), 0u);
    EXPECT_TRUE(bytes.empty());
}

TEST(UtfConvertMacTest, ConvertersAreCreatedOncePerEncodingAndDirection)
{
    const TextEncoding macRoman =
        CreateTextEncoding(kTextEncodingMacRoman, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
    TECObjectRef toUTF16 = nullptr;
    TECObjectRef fromUTF16 = nullptr;
    {
        // The lock goes with the direction asked for: true with kToUTF16Mutex, false with
        // kFromUTF16Mutex. Separate blocks keep the two from being held together.
        const std::lock_guard<std::mutex> lock(TECConverterMgr::kToUTF16Mutex);
        toUTF16 = GetTECConverter(macRoman, true);
        // The same pointer on a second request shows that the converter is kept and not built
        // anew.
        EXPECT_EQ(GetTECConverter(macRoman, true), toUTF16);
    }
    {
        const std::lock_guard<std::mutex> lock(TECConverterMgr::kFromUTF16Mutex);
        fromUTF16 = GetTECConverter(macRoman, false);
        EXPECT_EQ(GetTECConverter(macRoman, false), fromUTF16);
    }
    EXPECT_NE(toUTF16, nullptr);
    EXPECT_NE(fromUTF16, nullptr);
    EXPECT_NE(toUTF16, fromUTF16);
}

TEST(UtfConvertMacTest, AnEncodingWithoutConverterGivesNothingAndIsAskedAgainLater)
{
    const TextEncoding unknown = CreateTextEncoding(0x7E, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
    const unsigned char bytes[] = {0x41, 0x42};
    UTF16String units = {0x41};
    EXPECT_EQ(ConvertToUtf16(bytes, 2, units, unknown), 0u);
    EXPECT_TRUE(units.empty());
    const uint16_t text[] = {0x41};
    std::string out = "x";
    EXPECT_EQ(ConvertFromUtf16(text, 1, out, unknown), 0u);
    EXPECT_TRUE(out.empty());
    // Taken after the two conversions and not before them: std::mutex is not recursive, so a
    // conversion that locks it would hang if this thread already held it.
    const std::lock_guard<std::mutex> lock(TECConverterMgr::kToUTF16Mutex);
    EXPECT_EQ(GetTECConverter(unknown, true), nullptr);
}

TEST(UtfConvertMacTest, ConversionsFromManyThreadsAtOnceGiveTheSameText)
{
    // The threads use the same encoding and so the same two converters; state leaking from one
    // conversion into another would make back differ from bytes.
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const std::string bytes = AllBytes();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The lambda borrows bytes and failures, which holds because the threads are joined before
        // either goes out of scope. bytes is only read, and failures is atomic, so neither needs a
        // lock.
        threads.emplace_back([&bytes, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                UTF16String units;
                std::string back;
                Decode(bytes, units);
                utf16_to_MacRoman(units.data(), static_cast<uint32_t>(units.size()), back);
                if (back != bytes)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
