/*
 * Checks string creation, conversion, comparison and reference counting, plus the host clock. Text
 * goes in as UTF-8, ASCII or raw UTF-16 units and is read back either as units, through UnitsOf,
 * or as UTF-8. Refused input shows up as a null string, a false result or an untouched buffer.
 * Holders release the strings a case creates, except where a case counts references by hand.
 */
#include "CFString.h"
#include "HostTime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The length counts UTF-16 units, not characters, so a character outside the basic plane takes two
// places in the result.
std::u16string UnitsOf(CFStringRef string)
{
    std::u16string units(static_cast<size_t>(CFStringGetLength(string)), u'\0');
    CFStringGetCharacters(string, CFRangeMake(0, CFStringGetLength(string)),
                          reinterpret_cast<UniChar*>(units.data()));
    return units;
}

TEST(CFString, Utf8TextDecodesToUtf16UnitsAndBack)
{
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8 and give five units. The last is
    // U+1F3B5: less 0x10000 it leaves 0xF3B5, whose upper ten bits 0x3C give 0xD83C and lower ten
    // bits 0x3B5 give 0xDFB5.
    CFHolder<CFStringRef> string(CFStringCreateWithCString(nullptr, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
                                                           kCFStringEncodingUTF8));
    ASSERT_TRUE(string);
    EXPECT_EQ(UnitsOf(string), (std::u16string{0x41, 0xE9, 0x20AC, 0xD83C, 0xDFB5}));
    EXPECT_EQ(CFStringToUTF8(string), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
}

TEST(CFString, IllFormedUtf8IsRefused)
{
    const char* const cases[] = {
        "\x80",             // stray continuation byte
        "A\xC0\x80",        // overlong form
        "A\xE2\x82",        // truncated sequence
        "\xED\xA0\x80",     // encoded surrogate
        "\xF5\x80\x80\x80", // beyond U+10FFFF
    };
    for (const char* text : cases)
        EXPECT_EQ(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8), nullptr) << text;
}

TEST(CFString, AsciiRefusesHighBytesAndGetCStringChecksRoom)
{
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingASCII), nullptr);
    CFHolder<CFStringRef> string(CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingASCII));
    char buffer[4];
    // Three letters and the terminator need exactly 4 bytes, so a size of 4 just fits and 3 is
    // refused.
    EXPECT_TRUE(CFStringGetCString(string, buffer, 4, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_FALSE(CFStringGetCString(string, buffer, 3, kCFStringEncodingUTF8));
}

TEST(CFString, UnpairedSurrogateBecomesReplacementCharacterInUtf8)
{
    const UniChar units[] = {0x41, 0xD800, 0x42};
    CFHolder<CFStringRef> string(CFStringCreateWithCharacters(nullptr, units, 3));
    // The lone high surrogate turns into U+FFFD, which is EF BF BD in UTF-8. The literal is split
    // because B is a hex digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(CFStringToUTF8(string), "A\xEF\xBF\xBD" "B");
}

TEST(CFString, GetCharactersIgnoresRangesOutsideTheString)
{
    CFHolder<CFStringRef> string(CFStringCreateWithCString(nullptr, "ab", kCFStringEncodingUTF8));
    UniChar buffer[4] = {7, 7, 7, 7};
    // The range ends at 6 in a string of length 2. It is refused as a whole, not clipped: a
    // clipped copy would put the letter b into the first element.
    CFStringGetCharacters(string, CFRangeMake(1, 5), buffer);
    CFStringGetCharacters(string, CFRangeMake(-1, 1), buffer);
    EXPECT_EQ(buffer[0], 7);
}

TEST(CFString, ConstantStringsAreSharedAndNeverFreed)
{
    CFStringRef first = CFSTR("name");
    EXPECT_EQ(first, CFSTR("name"));
    // Neither release is matched by a retain. For a counted string this would be an error, but a
    // constant one must remain usable afterwards.
    CFRelease(first);
    CFRelease(first);
    EXPECT_TRUE(CFStringEqual(first, CFSTR("name")));
}

TEST(CFString, RetainAndReleaseCountAcrossThreads)
{
    CFStringRef string = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingUTF8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads take no reference for themselves at the start, so the creating reference has
        // to last until they are joined. A count updated without atomicity could lose steps over
        // the 4 times 1000 pairs and end at something other than 1.
        threads.emplace_back([string] {
            for (int i = 0; i < 1000; ++i) {
                CFRetain(string);
                CFRelease(string);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(CFGetRetainCount(string), 1);
    CFRelease(string);
}

TEST(HostTime, IsMonotonicAndCountsNanoseconds)
{
    const UInt64 before = AudioGetCurrentHostTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const UInt64 after = AudioGetCurrentHostTime();
    // Two milliseconds are 2000000 nanoseconds, and sleep_for waits at least the time asked, so
    // only a lower bound can be checked.
    EXPECT_GE(AudioConvertHostTimeToNanos(after - before), 2000000u);
    EXPECT_EQ(AudioConvertNanosToHostTime(AudioConvertHostTimeToNanos(after)), after);
}

TEST(CFString, ComparisonFoldsCaseAndCanonicalFormsOnlyWhenAsked)
{
    const auto make = [](const char* text) {
        // The holders made within a comparison live until the end of that full expression, so the
        // strings outlast the call that uses them.
        return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
    };
    constexpr CFStringCompareFlags kBoth = kCFCompareCaseInsensitive | kCFCompareNonliteral;
    struct Case {
        const char* a;
        const char* b;
        CFStringCompareFlags flags;
        CFComparisonResult expected;
    };
    // Without flags M (0x4D) sorts before m (0x6D). Folding case alone leaves the composed accent
    // a different unit from a plain e, so that pair is unequal until the nonliteral flag is added.
    // The sharp s folds to ss, which makes a six-letter word equal to a seven-letter one. A string
    // that merely continues another sorts after it.
    const Case cases[] = {
        {"MIDI Fennik LQ", "midi fennik lq", kBoth, kCFCompareEqualTo},
        {"MIDI Fennik LQ", "midi fennik lq", 0, kCFCompareLessThan},
        // U+00C9 against E followed by the combining acute accent, in either case.
        {"\xC3\x89" "cole", "e\xCC\x81" "cole", kBoth, kCFCompareEqualTo},
        {"\xC3\x89" "cole", "E\xCC\x81" "cole", kCFCompareCaseInsensitive, kCFCompareGreaterThan},
        {"Stra\xC3\x9F" "e", "STRASSE", kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {"Port 1", "Port 2", kBoth, kCFCompareLessThan},
        {"Box #2", "Box", kBoth, kCFCompareGreaterThan},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFStringCompare(make(c.a), make(c.b), c.flags), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(CFStringCompare(nullptr, make("a"), kBoth), kCFCompareLessThan);
}

} // namespace
