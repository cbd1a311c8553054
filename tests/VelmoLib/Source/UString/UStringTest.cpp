/*
 * Checks a string of 16-bit units: how bytes become units and units become bytes in each encoding,
 * how editing, searching and ordering treat positions and odd units, and how stream formatting
 * appends to it. The helpers turn strings into plain vectors of units or bytes, so that
 * comparisons show zero units, unpaired surrogates and replacement bytes that printed text would
 * hide. Counts and positions are 32-bit, and a position equal to the length is accepted where one
 * beyond it is refused. The formatting tests depend on object lifetime, because text arrives when
 * the proxy that owns it is destroyed.
 */
#include "UString.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Units = std::vector<uint16_t>;

Units ToUnits(const UString& s)
{
    // Goes by the iterators and not by a terminator, so zero units inside the string are kept.
    return Units(s.begin(), s.end());
}

UString FromUnits(const Units& units)
{
    // Passes the count along, so a vector may hold zeros or unpaired surrogates, or be empty.
    return UString(units.data(), static_cast<uint32_t>(units.size()));
}

std::vector<uint8_t> ToBytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(UStringTest, EveryByteFormDecodesByItsEncoding)
{
    const std::string utf8 = "A\xC3\xA9";
    const Units expectedUTF8 = {0x0041, 0x00E9};
    const Units expectedASCII = {0x0041, 0x00C3, 0x00A9};
    // The same three bytes 41 C3 A9 give two units as UTF-8 and three in the other encodings; in
    // MacRoman C3 is U+221A and A9 is U+00A9.
    const Units expectedMacRoman = {0x0041, 0x221A, 0x00A9};
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());

    struct Case {
        UString::ByteEncoding encoding;
        Units expected;
    };
    // Any encoding value but UTF-8 and MacRoman widens the bytes like kASCII.
    const Case cases[] = {{UString::kUTF8, expectedUTF8},
                          {UString::kASCII, expectedASCII},
                          {UString::kMacRoman, expectedMacRoman},
                          {static_cast<UString::ByteEncoding>(7), expectedASCII}};
    for (const auto& c : cases) {
        const int e = c.encoding;
        EXPECT_EQ(ToUnits(UString(utf8.c_str(), c.encoding)), c.expected) << "char* of encoding " << e;
        EXPECT_EQ(ToUnits(UString(utf8.c_str(), 3, c.encoding)), c.expected) << "char*, n of encoding " << e;
        EXPECT_EQ(ToUnits(UString(bytes, 3, c.encoding)), c.expected) << "bytes of encoding " << e;
        EXPECT_EQ(ToUnits(UString(utf8, c.encoding)), c.expected) << "std::string of encoding " << e;
        // Starts with other text so that an assign that appended, or left a longer tail behind,
        // would be noticed.
        UString assigned("stale", UString::kASCII);
        EXPECT_EQ(ToUnits(assigned.assign(utf8.c_str(), c.encoding)), c.expected) << "assign char* " << e;
        EXPECT_EQ(ToUnits(assigned.assign(bytes, 3, c.encoding)), c.expected) << "assign bytes " << e;
        EXPECT_EQ(ToUnits(assigned.assign(utf8, c.encoding)), c.expected) << "assign std::string " << e;
    }
}

TEST(UStringTest, ByteCountsIncludeEmbeddedNulBytes)
{
    // The explicit length is needed: built from the literal alone, the std::string would end at
    // the zero byte.
    const std::string bytes("A\0B", 3);
    EXPECT_EQ(ToUnits(UString(bytes, UString::kASCII)), Units({0x41, 0x00, 0x42}));
    EXPECT_EQ(ToUnits(UString(bytes.data(), 3, UString::kUTF8)), Units({0x41, 0x00, 0x42}));
    // Without a count the zero byte ends the input, so just the A remains.
    EXPECT_EQ(ToUnits(UString(bytes.c_str(), UString::kUTF8)), Units({0x41}));
}

TEST(UStringTest, UnitFormsCopyTheUnits)
{
    const uint16_t units[] = {0x0041, 0xD800, 0x0000, 0x0042};
    // The form without a count stops at the zero unit, and the unpaired D800 is copied as it is.
    // With a count of 4 the zero and what follows are kept too.
    EXPECT_EQ(ToUnits(UString(units)), Units({0x0041, 0xD800}));
    EXPECT_EQ(ToUnits(UString(units, 4)), Units({0x0041, 0xD800, 0x0000, 0x0042}));
    const UTF16String copied(units, 4);
    const UString s(copied);
    EXPECT_EQ(s.utf16_str(), copied);
    EXPECT_EQ(s.length(), 4u);
}

TEST(UStringTest, SubstringConstructorClampsTheCountAndRefusesAPositionBeyondTheEnd)
{
    const UString abc("abc", UString::kASCII);
    struct Case {
        uint32_t pos;
        uint32_t n;
        const char* expected;
    };
    // The count is cut to what is left: from position 1 of "abc", 1000 units give "bc". Position 3
    // is the end itself and gives an empty string; position 4 throws.
    const Case cases[] = {{0, UString::npos, "abc"}, {1, 1, "b"}, {1, 1000, "bc"}, {3, 1, ""}, {0, 0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(UString(abc, c.pos, c.n), UString(c.expected, UString::kASCII)) << c.pos << "," << c.n;
    EXPECT_THROW(UString(abc, 4, 1), std::out_of_range);
}

TEST(UStringTest, AssignToItselfKeepsTheText)
{
    UString s("keep", UString::kASCII);
    UString& same = s;
    // Also checks that assign returns the string itself, which chained calls need.
    EXPECT_EQ(&s.assign(same), &s);
    EXPECT_EQ(s, UString("keep", UString::kASCII));
}

TEST(UStringTest, AppendDecodesFirstAndKeepsOnlyTheWellFormedPart)
{
    UString s("A", UString::kASCII);
    s.append(UString("B", UString::kASCII));
    // The byte 80 cannot start a UTF-8 sequence, so decoding stops there and the D is lost as
    // well. The literal is split because \x80D would be read as one hex escape.
    s.append(std::string("C\x80" "D"), UString::kUTF8);
    const unsigned char bytes[] = {0x45, 0xC3, 0xA9};
    s.append(bytes, 3, UString::kUTF8);
    // DB is the euro sign in MacRoman, hence the unit 20AC.
    s.append(std::string("\xDB"), UString::kMacRoman);
    EXPECT_EQ(ToUnits(s), Units({0x41, 0x42, 0x43, 0x45, 0xE9, 0x20AC}));
}

TEST(UStringTest, EraseRemovesWhatIsThereAndRefusesAPositionBeyondTheEnd)
{
    UString s("abc", UString::kASCII);
    EXPECT_EQ(s.erase(1, 1000), UString("a", UString::kASCII));
    // Position 1 is now the end of "a", so nothing is removed and nothing is thrown.
    EXPECT_EQ(s.erase(1, 1), UString("a", UString::kASCII));
    try {
        s.erase(s.length() + 1, 1);
        FAIL() << "erase beyond the end did not throw";
    } catch (const std::out_of_range& error) {
        // The message is compared exactly, so the exception's wording is part of what must stay
        // the same.
        EXPECT_STREQ(error.what(), "basic_string::erase");
    }
    UString t("abcd", UString::kASCII);
    EXPECT_EQ(t.erase(1, 2), UString("ad", UString::kASCII));
}

TEST(UStringTest, ResizeCutsOrPadsWithZeroUnits)
{
    UString s("abc", UString::kASCII);
    s.resize(5);
    // Growing adds real zero units that count towards the length, not spaces.
    EXPECT_EQ(ToUnits(s), Units({'a', 'b', 'c', 0, 0}));
    s.resize(1);
    EXPECT_EQ(ToUnits(s), Units({'a'}));
}

TEST(UStringTest, IndexingAndIteratorsReachEveryUnit)
{
    UString s("abc", UString::kASCII);
    // The non-const index gives access to the stored unit, so the assignment changes the string.
    s[1] = 0xE000;
    const UString& constant = s;
    EXPECT_EQ(constant[1], 0xE000);
    EXPECT_EQ(Units(constant.rbegin(), constant.rend()), Units({'c', 0xE000, 'a'}));
    std::reverse(s.begin(), s.end());
    EXPECT_EQ(ToUnits(s), Units({'c', 0xE000, 'a'}));
    *s.rbegin() = 'z';
    EXPECT_EQ(ToUnits(s), Units({'c', 0xE000, 'z'}));
}

TEST(UStringTest, DataIsAlwaysFollowedByAZeroUnit)
{
    const UString empty;
    // Even a default-constructed string has a buffer that can be read, holding the zero unit.
    ASSERT_NE(empty.data(), nullptr);
    EXPECT_EQ(empty.data()[0], 0);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(UString::kEmptyString.empty());
    const UString ab("ab", UString::kASCII);
    EXPECT_EQ(ab.data()[2], 0);
}

TEST(UStringTest, FindAnswersTheFirstOccurrenceAtOrAfterThePosition)
{
    const UString text("abcabc", UString::kASCII);
    struct Case {
        const char* needle;
        uint32_t pos;
        uint32_t expected;
    };
    // A match may start at the position itself or later. An empty needle is found at any position
    // up to the length, 6, and not at 7; a needle longer than the text is not found.
    const Case cases[] = {
        {"bc", 0, 1}, {"bc", 2, 4}, {"bc", 5, UString::npos}, {"x", 0, UString::npos},
        {"", 3, 3},   {"", 6, 6},   {"", 7, UString::npos},   {"abcabcd", 0, UString::npos},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text.find(UString(c.needle, UString::kASCII), c.pos), c.expected) << c.needle << " at " << c.pos;
    // Written as a number to pin the "not found" value to 32 bits.
    EXPECT_EQ(text.find(UString("B", UString::kASCII), 0), 0xFFFFFFFFu) << "case matters";
}

TEST(UStringTest, OrderIsByUnsignedUnitValueWithPrefixesFirst)
{
    // The pair 7FFF and 8000 would come out reversed if units were compared as signed. The last
    // pair shows that a zero unit counts: an empty string sorts before one holding a single zero.
    const std::pair<Units, Units> lessThan[] = {
        {{'a', 'b'}, {'a', 'b', 'c'}}, {{'a', 'b', 'c'}, {'a', 'b', 'd'}}, {{0x5A}, {0x61}},
        {{0x42}, {0xE9}},             {{0x41}, {0xE000}},                 {{0x7FFF}, {0x8000}},
        {{}, {0x00}},
    };
    for (const auto& [smaller, larger] : lessThan) {
        // Each pair is tried both ways, so an operator that answers true too often is caught as
        // well.
        EXPECT_TRUE(FromUnits(smaller) < FromUnits(larger)) << smaller.size() << " vs " << larger.size();
        EXPECT_FALSE(FromUnits(larger) < FromUnits(smaller));
        EXPECT_FALSE(FromUnits(smaller) == FromUnits(larger));
    }
    EXPECT_TRUE(FromUnits({'a', 0xE9}) == FromUnits({'a', 0xE9}));
    EXPECT_FALSE(FromUnits({'a'}) < FromUnits({'a'}));
    EXPECT_FALSE(UString("A", UString::kASCII) == UString("a", UString::kASCII));
}

TEST(UStringTest, EncodesToEveryByteEncoding)
{
    const UString text = FromUnits({0x0047, 0x0072, 0x00F6, 0x00DF, 0x0065});
    // F6 and DF lie outside 7-bit ASCII, so each becomes the replacement character given by the
    // caller.
    EXPECT_BYTES_EQ(ToBytes(text.string(UString::kASCII, '?')), std::vector<uint8_t>({0x47, 0x72, 0x3F, 0x3F, 0x65}));
    // An encoding value outside the named ones is treated as ASCII, here with a blank as
    // replacement.
    EXPECT_BYTES_EQ(ToBytes(text.string(static_cast<UString::ByteEncoding>(9), ' ')),
                    std::vector<uint8_t>({0x47, 0x72, 0x20, 0x20, 0x65}));
    // MacRoman has both letters, as 9A and A7, so the replacement is not used.
    EXPECT_BYTES_EQ(ToBytes(text.string(UString::kMacRoman, '?')), std::vector<uint8_t>({0x47, 0x72, 0x9A, 0xA7, 0x65}));
    EXPECT_BYTES_EQ(ToBytes(text.string(UString::kUTF8, '?')),
                    std::vector<uint8_t>({0x47, 0x72, 0xC3, 0xB6, 0xC3, 0x9F, 0x65}));
    EXPECT_EQ(text.utf8_str(), text.string(UString::kUTF8, '?'));
}

TEST(UStringTest, TheExternalRepresentationMarksUtf8AndLeavesTheEightBitEncodings)
{
    const UString text = FromUnits({0x0041, 0x00E9});
    const struct {
        UString::ByteEncoding encoding;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {UString::kUTF8, {0xEF, 0xBB, 0xBF, 0x41, 0xC3, 0xA9}},
        {UString::kASCII, {0x41, 0x20}},
        {UString::kMacRoman, {0x41, 0x8E}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        EXPECT_BYTES_EQ(ToBytes(text.string(c.encoding, ' ', true)), c.bytes);
    }
    EXPECT_EQ(text.string(UString::kUTF8, ' ', false), text.string(UString::kUTF8, ' '));
    EXPECT_EQ(text.string(UString::kUTF8, ' ', false), text.utf8_str());
    // The mark is written even when there is no text to follow it.
    EXPECT_EQ(UString().string(UString::kUTF8, ' ', true), "\xEF\xBB\xBF");
}

TEST(UStringTest, UnpairedSurrogatesEndTheUtfForms)
{
    EXPECT_EQ(FromUnits({0xD800}).utf8_str(), "");
    // The output ends at the lone DC00; it is not skipped or replaced, so the B after it is
    // missing too.
    EXPECT_EQ(FromUnits({0x0041, 0xDC00, 0x0042}).utf8_str(), "A");
    EXPECT_EQ(FromUnits({0x0041, 0xDC00, 0x0042}).utf32_str(), UTF32String(1, 0x41));
    const UString music("A\xF0\x9F\x8E\xB5", UString::kUTF8);
    // U+1F3B5 becomes a surrogate pair: less 10000 it is F3B5, whose upper ten bits 3C give D83C
    // and lower ten bits 3B5 give DFB5.
    EXPECT_EQ(ToUnits(music), Units({0x0041, 0xD83C, 0xDFB5}));
    EXPECT_EQ(music.utf32_str(), (UTF32String{0x41, 0x1F3B5}));
    // Decoding is more lenient than encoding: the three-byte form of a surrogate is accepted and
    // yields the unit D800, which utf8_str would not write out again.
    EXPECT_EQ(UString("\xED\xA0\x80", UString::kUTF8), FromUnits({0xD800}));
}

TEST(UStringTest, FormattedStreamProxyAppendsItsTextOnceAtTheEndOfTheStatement)
{
    UString s("n=", UString::kASCII);
    // The temporary proxy lives to the end of the statement and then appends "ff/10" as a whole.
    // The hex setting lasts until std::dec, so without that the 10 would be written as a.
    s << std::hex << 255u << "/" << std::dec << 10;
    EXPECT_EQ(s, UString("n=ff/10", UString::kASCII));

    UString t;
    {
        auto proxy = t << std::dec;
        proxy << 42;
        // The text collected so far moves along with the ownership. Both proxies die at the end of
        // the block, but just the new owner appends, so the result is "427" and not a repeat of
        // 42.
        auto handedOn = std::move(proxy);
        handedOn << 7;
        EXPECT_TRUE(t.empty()) << "text arrives only when the owner dies";
    }
    EXPECT_EQ(t, UString("427", UString::kASCII));
}

// A locale that groups thousands and writes a comma for the decimal point.
struct CommaPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3 means groups of three digits, the last one repeating.
    std::string do_grouping() const override { return "\3"; }
};

TEST(UStringTest, FormattingIgnoresTheGlobalLocale)
{
    // The new locale takes over the facet and deletes it when the last copy goes, so there is no
    // delete here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
    UString s;
    s << std::dec << 1234567 << ' ' << 2.5;
    // Put back before the comparison, so neither the check nor later tests run under the changed
    // locale.
    std::locale::global(previous);
    EXPECT_EQ(s, UString("1234567 2.5", UString::kASCII));
}

} // namespace
