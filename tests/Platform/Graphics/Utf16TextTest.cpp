/*
 * Checks the conversion of UTF-16 units to UTF-8 together with the two offset maps between units
 * and bytes. One table gives each input its expected bytes and the byte offset of its unit
 * offsets, and a single loop runs both maps against it. Two smaller tests cover character starts
 * around surrogates and text made from null or from nothing.
 */
#include "Utf16Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf16Text, ConvertsToValidUtf8WithOneCharacterPerUnitOrPair)
{
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
        std::vector<size_t> byteOfUnit; // for every unit offset 0..length
    };
    // Both units of a pair map to the pair's first byte: in the third case units 1 and 2 give byte
    // 1, and the b at unit 3 gives byte 5. An unpaired surrogate or a NUL becomes EF BF BD, three
    // bytes for one unit.
    const Case cases[] = {
        {"ASCII", u"ab", "ab", {0, 1, 2}},
        {"two and three byte forms", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC", {0, 2, 5}},
        {"surrogate pair", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b", {0, 1, 1, 5, 6}},
        {"lone high surrogate", std::u16string{0xD83D, 'x'}, "\xEF\xBF\xBDx", {0, 3, 4}},
        {"lone low surrogate", std::u16string{'x', 0xDE00}, "x\xEF\xBF\xBD", {0, 1, 4}},
        {"pair in the wrong order", std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", {0, 3, 6}},
        {"high surrogate at the end", std::u16string{0xD83D}, "\xEF\xBF\xBD", {0, 3}},
        {"NUL", std::u16string{'a', 0, 'b'}, "a\xEF\xBF\xBD" "b", {0, 1, 4, 5}},
        {"empty", u"", "", {0}},
    };
    for (const Case& c : cases) {
        const plat::Utf16Text text(reinterpret_cast<const uint16_t*>(c.units.data()), c.units.size());
        EXPECT_EQ(text.Utf8(), c.utf8) << c.name;
        EXPECT_EQ(text.Length(), c.units.size()) << c.name;
        for (size_t unit = 0; unit < c.byteOfUnit.size(); ++unit) {
            EXPECT_EQ(text.ByteOfUnit(unit), c.byteOfUnit[unit]) << c.name << " unit " << unit;
            // Each character's bytes all lead back to its first unit.
            if (text.IsCharacterStart(unit)) {
                size_t next = unit + 1;
                while (next < c.units.size() && !text.IsCharacterStart(next))
                    ++next;
                // At the length offset, next is one past the table, so the end of the text stands
                // in and the byte loop has nothing to run over.
                const size_t nextByte = next < c.byteOfUnit.size() ? c.byteOfUnit[next] : c.utf8.size();
                for (size_t byte = c.byteOfUnit[unit]; byte < nextByte; ++byte)
                    EXPECT_EQ(text.UnitOfByte(byte), unit) << c.name << " byte " << byte;
            }
        }
        EXPECT_EQ(text.UnitOfByte(c.utf8.size()), c.units.size()) << c.name;
        EXPECT_EQ(text.ByteOfUnit(c.units.size() + 5), c.utf8.size()) << c.name;
    }
}

TEST(Utf16Text, OnlyTheSecondHalfOfAPairIsNotACharacterStart)
{
    // Units 1 and 2 form a pair. Unit 3 has no high surrogate directly before it, so it starts a
    // character.
    const std::u16string units{'a', 0xD83D, 0xDE00, 0xDE00, 'b'};
    const plat::Utf16Text text(reinterpret_cast<const uint16_t*>(units.data()), units.size());
    const bool expected[] = {true, true, false, true, true, true};
    for (size_t unit = 0; unit <= units.size(); ++unit)
        EXPECT_EQ(text.IsCharacterStart(unit), expected[unit]) << unit;
}

TEST(Utf16Text, NullOrEmptyInputIsAnEmptyText)
{
    const plat::Utf16Text fromNull(nullptr, 4);
    EXPECT_EQ(fromNull.Length(), 0u);
    EXPECT_EQ(fromNull.Utf8(), "");
    const plat::Utf16Text none;
    EXPECT_EQ(none.ByteOfUnit(3), 0u);
    EXPECT_EQ(none.UnitOfByte(3), 0u);
}

} // namespace
