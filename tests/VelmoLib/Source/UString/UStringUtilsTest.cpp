/*
 * Checks the free functions that turn a UString into other forms and back: four-character codes,
 * numbers, doubles, raw bytes, file system names and platform strings. Ascii and FromUnits build
 * the inputs, the latter for units that an ASCII literal cannot hold, such as a lone surrogate.
 * Tables of cases pin the edges where a conversion clips, stops early or falls back to zero, and
 * round trips show which results can be turned back. The tests share no state and can run in any
 * order.
 */
#include "UString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using Units = std::vector<uint16_t>;

UString Ascii(const char* text)
{
    return UString(text, UString::kASCII);
}

// Passes a length along with the pointer, so a 0 unit inside the list reaches the string; the
// constructor that Ascii uses gets no length.
UString FromUnits(const Units& units)
{
    return UString(units.data(), static_cast<uint32_t>(units.size()));
}

TEST(UStringUtilsTest, FourCharacterCodesConvertBothWays)
{
    // The code is read from its high byte down: 0x54 is T, 0x45 is E, 0x58 is X and 0x54 is T
    // again.
    EXPECT_EQ(OSTypeToUString(0x54455854), Ascii("TEXT"));
    EXPECT_EQ(OSTypeToUString(0x41420043), Ascii("AB")) << "the text ends before the first 0 byte";
    EXPECT_TRUE(OSTypeToUString(0).empty());
    EXPECT_EQ(OSTypeToUString(0xA9616263), FromUnits({0x00A9, 'a', 'b', 'c'})) << "high bytes widen unchanged";

    EXPECT_EQ(UStringToOSType(Ascii("enus")), 0x656E7573u);
    // Short text fills the code from the high byte and leaves the rest 0, so "ab" gives 0x6162 and
    // two 0 bytes. Longer text is cut after four units.
    EXPECT_EQ(UStringToOSType(Ascii("ab")), 0x61620000u);
    EXPECT_EQ(UStringToOSType(UString()), 0u);
    EXPECT_EQ(UStringToOSType(Ascii("TEXTmore")), 0x54455854u);
    // 0x20AC keeps 0xAC and 0x0141 keeps 0x41, the same byte as a plain A, so different texts can
    // give the same code.
    EXPECT_EQ(UStringToOSType(FromUnits({0x20AC, 0x0141, 'c', 'd'})), 0xAC416364u) << "low 8 bits of each unit";
}

TEST(UStringUtilsTest, NumbersFormatInDecimalOrLowerCaseHexadecimal)
{
    struct Case {
        int32_t n;
        NumFormat format;
        const char* expected;
    };
    // Hexadecimal shows the 32 bits without a sign, so -1 becomes eight f digits, while decimal
    // keeps the minus. The value 5, cast to the format type, formats as decimal.
    const Case cases[] = {
        {255, kNumFormatHex, "ff"},
        {0, kNumFormatHex, "0"},
        {-1, kNumFormatHex, "ffffffff"},
        {std::numeric_limits<int32_t>::min(), kNumFormatHex, "80000000"},
        {-1, kNumFormatDecimal, "-1"},
        {std::numeric_limits<int32_t>::min(), kNumFormatDecimal, "-2147483648"},
        {1234567, static_cast<NumFormat>(5), "1234567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumToUString(c.n, c.format), Ascii(c.expected)) << c.n << " in format " << int(c.format);
}

TEST(UStringUtilsTest, NumbersReadWhatAStreamExtractsAndZeroOtherwise)
{
    struct Case {
        UString text;
        NumFormat format;
        int32_t expected;
    };
    // Leading blanks and trailing characters that do not fit are tolerated: "  1aZ" reads 1a,
    // which is 26. Decimal text beyond the range clamps to the nearest limit, whereas hexadecimal
    // text fills the 32 bits, so ffffffff is -1. In the last case the unit 0x00E9 in front of the
    // digits does not stop the reading.
    const Case cases[] = {
        {Ascii("ff"), kNumFormatHex, 255},
        {Ascii("FF"), kNumFormatHex, 255},
        {Ascii("  1aZ"), kNumFormatHex, 26},
        {Ascii("ffffffff"), kNumFormatHex, -1},
        {Ascii("80000000"), kNumFormatHex, std::numeric_limits<int32_t>::min()},
        {Ascii("xyz"), kNumFormatDecimal, 0},
        {Ascii("42abc"), kNumFormatDecimal, 42},
        {Ascii("-17"), kNumFormatDecimal, -17},
        {Ascii("2147483648"), kNumFormatDecimal, std::numeric_limits<int32_t>::max()},
        {Ascii("-2147483649"), kNumFormatDecimal, std::numeric_limits<int32_t>::min()},
        {Ascii(""), kNumFormatDecimal, 0},
        {FromUnits({0x00E9, '1', '2'}), kNumFormatDecimal, 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UStringToNum(c.text, c.format), c.expected) << c.text.utf8_str();

    // The minimum is spelled -0x7FFFFFFF - 1 because 0x80000000 would be an unsigned literal, and
    // the braced list needs a single type.
    for (int32_t n : {0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0x1234ABCD}) {
        EXPECT_EQ(UStringToNum(NumToUString(n, kNumFormatHex), kNumFormatHex), n);
        EXPECT_EQ(UStringToNum(NumToUString(n, kNumFormatDecimal), kNumFormatDecimal), n);
    }
}

TEST(UStringUtilsTest, DoublesFormatWithSixDecimalsOnlyWhenTheyHaveAFraction)
{
    struct Case {
        double d;
        const char* expected;
    };
    // A whole value prints without a decimal point, and negative zero keeps its sign. 1e-7 has a
    // fraction, so it gets its six decimals although they round to 0.
    const Case cases[] = {
        {-0.5, "-0.500000"},
        {100.0, "100"},
        {2.5, "2.500000"},
        {-0.0, "-0"},
        {1e-7, "0.000000"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleToUStringPrecise(c.d), Ascii(c.expected)) << c.expected;

    // Doubles this large have no fraction left, so they print as whole numbers written out in
    // full: 1e300 takes 301 digits and no exponent.
    const UString huge = DoubleToUStringPrecise(1e300);
    EXPECT_EQ(huge.length(), 301u);
    EXPECT_EQ(huge[0], '1');
    const UString largest = DoubleToUStringPrecise(-std::numeric_limits<double>::max());
    EXPECT_EQ(largest.length(), 310u) << "sign and all 309 digits";
}

TEST(UStringUtilsTest, DoublesReadLikeStrtodInTheCLocale)
{
    struct Case {
        UString text;
        double expected;
    };
    // The longest readable start counts and the rest is ignored: "1,5" ends at the comma and gives
    // 1. "+-1" has no number after its first sign and gives 0. Overflow gives HUGE_VAL with the
    // sign of the input, underflow gives 0.
    const Case cases[] = {
        {Ascii("2.5"), 2.5},
        {Ascii("  -0.25xyz"), -0.25},
        {Ascii("+1e3"), 1000.0},
        {Ascii("1,5"), 1.0},
        {Ascii("abc"), 0.0},
        {Ascii(""), 0.0},
        {Ascii("+-1"), 0.0},
        {Ascii("0x10"), 16.0},
        {Ascii("1e999"), HUGE_VAL},
        {Ascii("-1e999"), -HUGE_VAL},
        {Ascii("1e-999"), 0.0},
        // Exponents at the limits of the exponent's own type.
        {Ascii("44E9223372036854775807"), HUGE_VAL},
        {Ascii("0.001e-9223372036854775808"), 0.0},
        {FromUnits({'3', 0x00B7, '5'}), 3.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UStringToDouble(c.text), c.expected) << c.text.utf8_str();
    // NaN is unequal to itself, so the equality check of the table cannot cover it.
    EXPECT_TRUE(std::isnan(UStringToDouble(Ascii("nan"))));
}

TEST(UStringUtilsTest, RawDataReadsHexPairsAndSkipsEverythingElse)
{
    // Digits pair up across the blank and the line break: 0a, then 1B. The final 2 has no partner
    // and writes nothing.
    const UString text = Ascii("0a 1B\n2");
    struct Case {
        uint32_t n;
        std::vector<uint8_t> expected;
    };
    // n caps the bytes written and does not promise them: with n = 4 the text yields two bytes,
    // and the other two keep the 0xEE fill.
    const Case cases[] = {{4, {0x0A, 0x1B, 0xEE, 0xEE}}, {1, {0x0A, 0xEE, 0xEE, 0xEE}}, {0, {0xEE, 0xEE, 0xEE, 0xEE}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> out(4, 0xEE);
        UStringToRawData(text, out.data(), c.n);
        EXPECT_EQ(out, c.expected) << "n = " << c.n;
    }
    // 0x0660 and 0xFF10 are decimal digits outside ASCII. Because they are skipped, f pairs with F
    // and 0 with 1.
    std::vector<uint8_t> out(2, 0xEE);
    UStringToRawData(FromUnits({'f', 0x0660, 'F', 0xFF10, '0', '1'}), out.data(), 2);
    EXPECT_EQ(out, std::vector<uint8_t>({0xFF, 0x01})) << "only ASCII digits count";
}

TEST(UStringUtilsTest, FileSystemNamesHoldAtMost255Units)
{
    // Alternating letters expose a copy that is shifted by one unit, which a single repeated
    // letter would hide.
    UString longName;
    for (int i = 0; i < 300; ++i)
        longName.append(UString(i % 2 ? "b" : "a", UString::kASCII));
    const HFSUniStr255 name = UStringToHFS(longName);
    EXPECT_EQ(name.length, 255);
    EXPECT_EQ(HFSToUString(name), UString(longName, 0, 255));

    // The length counts UTF-16 units, so the surrogate pair takes two of the four.
    const UString shortName = FromUnits({'x', 0x00E9, 0xD83C, 0xDFB5});
    const HFSUniStr255 small = UStringToHFS(shortName);
    EXPECT_EQ(small.length, 4);
    EXPECT_EQ(HFSToUString(small), shortName);

    // A corrupt length never reads beyond the 255 units.
    HFSUniStr255 corrupt = UStringToHFS(longName);
    corrupt.length = 0xFFFF;
    EXPECT_EQ(HFSToUString(corrupt).length(), 255u);
}

TEST(UStringUtilsTest, PlatformStringsCarryTheSameUnits)
{
    // The lone surrogate would not survive a detour through well-formed UTF-8, nor the final 0
    // unit one through a terminated C string.
    const UString text = FromUnits({'T', 0x00E9, 0xD800, 0});
    {
        const CFHolder<CFStringRef> platform = UStringToCF(text);
        ASSERT_TRUE(platform);
        // A count of 1 means that the holder has the sole reference and the conversion left no
        // extra retain behind.
        EXPECT_EQ(CFGetRetainCount(platform.get()), 1);
        EXPECT_EQ(CFStringGetLength(platform.get()), 4);
        EXPECT_EQ(CFToUString(platform.get()), text);
    }
    EXPECT_TRUE(CFToUString(nullptr).empty());
    const CFHolder<CFStringRef> empty = UStringToCF(UString());
    EXPECT_TRUE(CFToUString(empty.get()).empty());

    const HFSUniStr255 name = UStringToHFS(text);
    // This result is a bare reference owned by the caller, hence the CFRelease below.
    const CFStringRef fromName = HFSToCFString(name);
    EXPECT_EQ(CFToUString(fromName), text);
    CFRelease(fromName);
}

TEST(UStringUtilsTest, OnlyAsciiLettersChangeCase)
{
    struct Case {
        uint16_t unit;
        bool ascii;
        uint16_t lower;
    };
    // '@' and '[' sit just outside A to Z and catch a bound that is off by one; 0x7F and 0x80 mark
    // the edge of ASCII. 0xC9 and 0x0141 do have lower-case forms in Unicode, yet they stay as
    // they are.
    const Case cases[] = {{'A', true, 'a'},       {'Z', true, 'z'},       {'a', true, 'a'},
                          {'@', true, '@'},       {'[', true, '['},       {0x7F, true, 0x7F},
                          {0x80, false, 0x80},    {0xC9, false, 0xC9},    {0x0141, false, 0x0141}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsASCII(c.unit), c.ascii) << c.unit;
        EXPECT_EQ(ToLower(c.unit), c.lower) << c.unit;
    }
}

} // namespace
