/*
 * Tests the conversions between UTF-8, UTF-16 and UTF-32 at the boundaries of the encoded forms
 * and on ill-formed input. A converter replaces its output, stops before the first sequence it
 * rejects and returns the input it consumed, so a count below the input length marks the place of
 * the fault. The two directions are not symmetric: the decoder accepts an encoded surrogate, while
 * the encoders refuse an unpaired one. The exhaustive round trip at the end therefore leaves the
 * surrogate range out.
 */
#include "UtfConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

Units ToUnits(const UTF16String& s)
{
    return Units(s.begin(), s.end());
}

Bytes ToBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// One decoder input and its outcome: expected holds the units that come before a fault, consumed
// the number of bytes they were read from. In the first table entry 10 bytes give 5 units.
struct DecodeCase {
    const char* name;
    Bytes input;
    Units expected;
    uint32_t consumed;
};

TEST(UtfConvertTest, DecodesUtf8AndStopsAtTheFirstIllFormedSequence)
{
    // Overlong forms spend more bytes than a code point needs: E0 9F BF would be U+07FF, which
    // fits in two. F4 90 80 80 would be 0x110000, one past the last code point. ED A0 80 is
    // accepted and gives the single unit 0xD800, so decoded text can hold something that
    // utf16_to_utf8 will not take back.
    const DecodeCase cases[] = {
        {"one to four byte forms", {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x8E, 0xB5},
         {0x0041, 0x00E9, 0x20AC, 0xD83C, 0xDFB5}, 10},
        {"stray continuation byte", {0x41, 0x80, 0x42}, {0x0041}, 1},
        {"overlong two-byte form", {0x41, 0xC0, 0x80}, {0x0041}, 1},
        {"overlong C1 lead", {0xC1, 0xBF}, {}, 0},
        {"truncated three-byte form", {0x41, 0xE2, 0x82}, {0x0041}, 1},
        {"lead above F4", {0xF5, 0x80, 0x80, 0x80}, {}, 0},
        {"five-byte lead", {0x41, 0xF8, 0x88, 0x80, 0x80, 0x80}, {0x0041}, 1},
        {"encoded surrogate is accepted", {0xED, 0xA0, 0x80}, {0xD800}, 3},
        {"overlong three-byte form", {0xE0, 0x9F, 0xBF}, {}, 0},
        {"overlong four-byte form", {0xF0, 0x8F, 0xBF, 0xBF}, {}, 0},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {}, 0},
        {"highest code point", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}, 4},
        {"boundaries of the 1, 2 and 3 byte forms", {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF},
         {0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}, 11},
        {"first supplementary code point", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}, 4},
        {"continuation byte out of range inside a sequence", {0x41, 0xE2, 0xC2, 0xAC}, {0x0041}, 1},
        // Each lead with its own second-byte range still needs a continuation byte
        // there: the ASCII byte after it is text of its own, never swallowed.
        {"F4 followed by ASCII", {0x47, 0x72, 0x00, 0xF4, 0x6A, 0x84, 0x86, 0x72}, {0x0047, 0x0072, 0x0000}, 3},
        {"F4 followed by a slash", {0xF4, 0x2F, 0x80, 0x80}, {}, 0},
        {"E0 followed by ASCII", {0xE0, 0x41, 0x80}, {}, 0},
        {"F0 followed by ASCII", {0xF0, 0x41, 0x80, 0x80}, {}, 0},
        {"ED followed by ASCII", {0xED, 0x41, 0x80}, {}, 0},
        {"a lead followed by another lead", {0xE1, 0xE1, 0x80, 0x80}, {}, 0},
        {"NUL bytes are text", {0x00, 0x41, 0x00}, {0x0000, 0x0041, 0x0000}, 3},
        {"empty input", {}, {}, 0},
    };
    for (const auto& c : cases) {
        // The preset unit has to vanish even for empty input, since the decoder overwrites and
        // does not append.
        UTF16String out = {0x1234};
        const uint32_t consumed = utf8_to_utf16(c.input.data(), static_cast<uint32_t>(c.input.size()), out);
        EXPECT_EQ(ToUnits(out), c.expected) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }
}

TEST(UtfConvertTest, DecoderNeverReadsPastTheGivenLength)
{
    // The lead byte promises three more bytes that lie beyond n.
    const uint8_t buffer[] = {0x41, 0xF0, 0x9F, 0x8E, 0xB5};
    UTF16String out;
    // With n = 4 the bytes F0 9F 8E are inside and B5 is just outside. Reading B5 would complete a
    // valid sequence, so a decoder that looked past n would return 5 here and not 1.
    EXPECT_EQ(utf8_to_utf16(buffer, 4, out), 1u);
    EXPECT_EQ(ToUnits(out), Units({0x0041}));
}

TEST(UtfConvertTest, IsLegalUTF8JudgesEachSequenceByItsLeadByte)
{
    struct Case {
        Bytes sequence;
        bool legal;
    };
    // The lead byte sets both the length and the range of the second byte: from A0 after E0, from
    // 90 after F0, up to 8F after F4. Otherwise a continuation byte lies between 80 and BF, which
    // 7F and C0 miss by one on either side. ED BF BF encodes a surrogate and counts as legal, in
    // line with the decoder.
    const Case cases[] = {
        {{0x41}, true},
        {{0x80}, false},
        {{0xC2, 0x80}, true},
        {{0xC2, 0x7F}, false},
        {{0xC2, 0xC0}, false},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xE0, 0x9F, 0x80}, false},
        {{0xE1, 0x80, 0x7F}, false},
        {{0xED, 0xBF, 0xBF}, true},
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF0, 0x8F, 0x80, 0x80}, false},
        {{0xF4, 0x8F, 0x80, 0x80}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF4, 0x6A, 0x84, 0x86}, false},
        {{0xF4, 0x7F, 0x80, 0x80}, false},
        {{0xE0, 0x7F, 0x80}, false},
        {{0xF0, 0x7F, 0x80, 0x80}, false},
        {{0xEF, 0xBF, 0x7F}, false},
        {{0xF1, 0x80, 0x80, 0xC0}, false},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLegalUTF8(c.sequence.data(), static_cast<uint32_t>(c.sequence.size())), c.legal)
            << "sequence of " << c.sequence.size() << " bytes starting " << int(c.sequence[0]);
    }
}

// One UTF-16 input with both of its encodings. A single consumed count, in UTF-16 units, serves
// for both because the two encoders must stop at the same unit.
struct EncodeCase {
    const char* name;
    Units input;
    Bytes utf8;
    std::vector<uint32_t> utf32;
    uint32_t consumed;
};

TEST(UtfConvertTest, EncodesUtf16AndStopsAtTheFirstUnpairedSurrogate)
{
    // A pair combines as 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00): D83C DFB5 gives
    // 0x10000 + 0xF000 + 0x3B5 = 0x1F3B5. With two high surrogates the first has no partner, so
    // nothing is consumed although the next two units would form a valid pair.
    const EncodeCase cases[] = {
        {"one to four byte forms", {0x0041, 0x00E9, 0x20AC, 0xD83C, 0xDFB5},
         {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x8E, 0xB5}, {0x41, 0xE9, 0x20AC, 0x1F3B5}, 5},
        {"boundaries", {0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF, 0xDBFF, 0xDFFF},
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF},
         {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10FFFF}, 7},
        {"lone high surrogate at the end", {0x0041, 0xD800}, {0x41}, {0x41}, 1},
        {"high surrogate alone", {0xD800}, {}, {}, 0},
        {"lone low surrogate", {0x0041, 0xDC00, 0x0042}, {0x41}, {0x41}, 1},
        {"high surrogate followed by no low one", {0x0041, 0xD800, 0x0042}, {0x41}, {0x41}, 1},
        {"two high surrogates", {0xD800, 0xD800, 0xDC00}, {}, {}, 0},
        {"NUL units are text", {0x0000, 0x0041}, {0x00, 0x41}, {0x0, 0x41}, 2},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<uint32_t>(c.input.size());
        // Both outputs start with content that must not survive the call.
        std::string utf8 = "stale";
        UTF32String utf32 = {7};
        EXPECT_EQ(utf16_to_utf8(c.input.data(), n, utf8), c.consumed) << c.name;
        EXPECT_EQ(utf16_to_utf32(c.input.data(), n, utf32), c.consumed) << c.name;
        EXPECT_EQ(ToBytes(utf8), c.utf8) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(utf32.begin(), utf32.end()), c.utf32) << c.name;
    }
}

TEST(UtfConvertTest, EveryScalarValueRoundTripsThroughUtf8)
{
    // Without the 2048 surrogates this covers 1,112,064 code points. Surrogates are no scalar
    // values, and utf16_to_utf8 stops at one that stands alone.
    for (uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            continue;
        // The code point becomes one or two units, which must come back unchanged from UTF-8, and
        // UTF-32 must return the code point itself. ASSERT ends the test at the first mismatch, so
        // a systematic fault does not report itself a million times.
        UTF16String units;
        AppendUtf32CharToUtf16(units, codePoint);
        std::string utf8;
        ASSERT_EQ(utf16_to_utf8(units.data(), static_cast<uint32_t>(units.size()), utf8), units.size());
        UTF16String decoded;
        ASSERT_EQ(utf8_to_utf16(reinterpret_cast<const unsigned char*>(utf8.data()),
                                static_cast<uint32_t>(utf8.size()), decoded),
                  utf8.size());
        ASSERT_EQ(decoded, units) << "code point " << codePoint;
        UTF32String utf32;
        // The count is not checked here; comparing with a string of exactly one code point already
        // catches a conversion that stopped short.
        utf16_to_utf32(units.data(), static_cast<uint32_t>(units.size()), utf32);
        ASSERT_EQ(utf32, UTF32String(1, codePoint));
    }
}

} // namespace
