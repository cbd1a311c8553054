/*
 * Exercises the scrap calls that hold copied text as Unicode and as Latin-1. The tests put one
 * form, read it or the other back, and check that unknown flavours and malformed requests are
 * refused and that long text is cut between characters. They share the one current scrap, which is
 * cleared before each test and fetched again for each call. Reading asks for the size first and
 * then for that many bytes.
 */
#include "Scrap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

ScrapRef CurrentScrap()
{
    ScrapRef scrap = nullptr;
    EXPECT_EQ(noErr, GetCurrentScrap(&scrap));
    return scrap;
}

// The scrap counts bytes, not units, and no terminator is included: the 6 units of "abcdef" are
// put as 12 bytes.
void PutUnicode(const std::u16string& text)
{
    EXPECT_EQ(noErr, PutScrapFlavor(CurrentScrap(), kScrapFlavorTypeUnicode, kScrapFlavorMaskNone,
                                    static_cast<int32_t>(text.size() * sizeof(char16_t)), text.data()));
}

// The flavour's bytes read the way the text field reads them: size first.
std::optional<std::string> Read(ScrapFlavorType flavor)
{
    int32_t size = 0;
    if (GetScrapFlavorSize(CurrentScrap(), flavor, &size) != noErr) {
        // No value means that the flavour is absent, which differs from a flavour that is present
        // with zero bytes.
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    // size goes in as the room in the buffer and comes back as the number of bytes written; the
    // two must agree here.
    EXPECT_EQ(noErr, GetScrapFlavorData(CurrentScrap(), flavor, &size, bytes.data()));
    EXPECT_EQ(bytes.size(), static_cast<size_t>(size));
    return bytes;
}

std::optional<std::u16string> ReadUnicode()
{
    const std::optional<std::string> bytes = Read(kScrapFlavorTypeUnicode);
    if (!bytes) {
        return std::nullopt;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / sizeof(char16_t));
}

class ScrapTest : public ::testing::Test {
protected:
    void SetUp() override { ClearCurrentScrap(); }
};

TEST_F(ScrapTest, UnicodeTextComesBackUnitForUnitAndGivesALatin1Form)
{
    // These five characters are six UTF-16 units, since the emoji takes a surrogate pair. In
    // Latin-1 the accented letter is the byte E9, while the pair as a whole and the euro sign each
    // become one question mark, giving five bytes.
    const std::u16string text = u"a\u00E9\U0001F600\u20ACz";
    PutUnicode(text);
    EXPECT_EQ(text, ReadUnicode());
    EXPECT_EQ(std::string("a\xE9??z"), Read(kScrapFlavorTypeText));
}

TEST_F(ScrapTest, PlainTextAloneIsOfferedAsUnicodeTooByteForCharacter)
{
    // Latin-1 codes equal the first 256 Unicode code points, so the byte E9 must become U+00E9.
    // The same lone byte would not be valid UTF-8.
    const std::string latin1 = "caf\xE9";
    ASSERT_EQ(noErr, PutScrapFlavor(CurrentScrap(), kScrapFlavorTypeText, kScrapFlavorMaskNone,
                                    static_cast<int32_t>(latin1.size()), latin1.data()));
    EXPECT_EQ(latin1, Read(kScrapFlavorTypeText));
    EXPECT_EQ(u"caf\u00E9", ReadUnicode());
}

TEST_F(ScrapTest, AnEmptiedScrapHasNoFlavourAndUnknownFlavoursAreRefused)
{
    PutUnicode(u"gone");
    ClearCurrentScrap();
    // The size matches the buffer, so the refusals below come from the flavour and not from a bad
    // argument.
    int32_t size = 7;
    char buffer[7] = {};
    EXPECT_EQ(noTypeErr, GetScrapFlavorSize(CurrentScrap(), kScrapFlavorTypeUnicode, &size));
    EXPECT_EQ(noTypeErr, GetScrapFlavorData(CurrentScrap(), kScrapFlavorTypeText, &size, buffer));
    EXPECT_EQ(noTypeErr, PutScrapFlavor(CurrentScrap(), MakeOSType("PICT"), 0, 1, "x"));
}

TEST_F(ScrapTest, MalformedRequestsAreRefusedWithoutTouchingTheScrap)
{
    PutUnicode(u"keep");
    char buffer[4] = {};
    int32_t size = -1;
    struct Case {
        const char* name;
        OSStatus answer;
    };
    // The requests run while this table is being filled, from top to bottom; the loop below just
    // compares their answers. The size used by the negative read is the -1 set above.
    const Case cases[] = {
        {"odd unicode byte count",
         PutScrapFlavor(CurrentScrap(), kScrapFlavorTypeUnicode, 0, 3, buffer)},
        {"negative count", PutScrapFlavor(CurrentScrap(), kScrapFlavorTypeText, 0, -1, buffer)},
        {"null data with bytes", PutScrapFlavor(CurrentScrap(), kScrapFlavorTypeText, 0, 2, nullptr)},
        {"foreign scrap", PutScrapFlavor(nullptr, kScrapFlavorTypeText, 0, 1, buffer)},
        {"negative read size", GetScrapFlavorData(CurrentScrap(), kScrapFlavorTypeText, &size, buffer)},
        {"null size", GetScrapFlavorData(CurrentScrap(), kScrapFlavorTypeText, nullptr, buffer)},
        {"null out scrap", GetCurrentScrap(nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paramErr, c.answer) << c.name;
    }
    // The text put at the start must survive all the refusals, so a bad put may not clear the
    // scrap before it is rejected.
    EXPECT_EQ(u"keep", ReadUnicode());
}

TEST_F(ScrapTest, ReadsStopAtTheBufferAndLongTextIsCutBetweenCharacters)
{
    PutUnicode(u"abcdef");
    char16_t two[2] = {};
    // There is room for 4 of the 12 bytes. A short buffer is not an error: the call fills it and
    // reports 4.
    int32_t size = sizeof(two);
    EXPECT_EQ(noErr, GetScrapFlavorData(CurrentScrap(), kScrapFlavorTypeUnicode, &size, two));
    EXPECT_EQ(4, size);
    EXPECT_EQ(u"ab", std::u16string(two, 2));

    struct Case {
        const char* name;
        std::u16string text;
        size_t expectedUnits;
    };
    const auto cap = static_cast<size_t>(kMaxScrapTextUnits);
    // In the last case the first half of the pair would still fit as unit number cap. Keeping it
    // would leave half a character, so the text ends at cap - 1, and the "b" after the pair does
    // not move up.
    const Case cases[] = {
        {"exactly at the cap", std::u16string(cap, u'a'), cap},
        {"one past the cap", std::u16string(cap + 1, u'a'), cap},
        {"a pair across the cap loses both halves",
         std::u16string(cap - 1, u'a') + u"\U0001F600" + u"b", cap - 1},
    };
    for (const Case& c : cases) {
        // The scrap is not cleared between cases, so each put has to replace the text before it.
        PutUnicode(c.text);
        const std::optional<std::u16string> read = ReadUnicode();
        ASSERT_TRUE(read.has_value()) << c.name;
        EXPECT_EQ(c.expectedUnits, read->size()) << c.name;
        EXPECT_EQ(c.text.substr(0, c.expectedUnits), *read) << c.name;
    }
}

} // namespace
