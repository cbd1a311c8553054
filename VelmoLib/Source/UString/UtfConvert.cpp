/*
 * Converts between UTF-8, UTF-16 and UTF-32 in one pass and returns how much input was used, which
 * is less than the input length when the text is cut short. The decoder takes a sequence length
 * from the lead byte, checks the bytes, sums them, subtracts the marks and hands the code point to
 * AppendUtf32CharToUtf16. Both encoders share WalkUtf16, which joins surrogate pairs, so their
 * sinks receive only whole code points and need no checks of their own.
 */
#include "UtfConvert.h"

namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;
constexpr uint32_t kSurrogateShift = 10;
constexpr uint32_t kSurrogateMask = 0x3FF;

// Lead-byte marks of the encoder, indexed by the sequence length.
constexpr uint8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
constexpr uint8_t kContinuationMark = 0x80;
constexpr uint8_t kContinuationBits = 0x3F;
constexpr uint32_t kBitsPerContinuation = 6;

bool IsContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}

// Walks the units, calling sink with each code point; stops at a lone low
// surrogate and before a high surrogate without its low half. Answers the units consumed.
template <typename Sink>
uint32_t WalkUtf16(const uint16_t* s, uint32_t n, Sink&& sink)
{
    uint32_t i = 0;
    while (i < n) {
        const uint32_t unit = s[i];
        if (IsLowSurrogate(unit))
            break;
        if (IsHighSurrogate(unit)) {
            // The bound is tested first, so a high surrogate in the last position does not cause a
            // read past the end.
            if (i + 1 >= n || !IsLowSurrogate(s[i + 1]))
                break;
            const uint32_t low = s[i + 1];
            // Each half carries ten bits of the value above 0x10000: D83D DE00 gives (0x3D << 10)
            // + 0x200 + 0x10000 = 0x1F600.
            sink(((unit - kHighSurrogateFirst) << kSurrogateShift) + (low - kLowSurrogateFirst) + kFirstSupplementary);
            i += 2;
        } else {
            sink(unit);
            ++i;
        }
    }
    return i;
}

} // namespace

// Bytes 0x80-0xBF count as 0 here, the same as ASCII, so the table alone does not reject a stray
// continuation byte; IsLegalUTF8 does.
const uint8_t kTrailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xC0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,  // 0xE0
};

// For two bytes the marks add (0xC0 << 6) + 0x80 = 0x3080. The last two entries belong to lengths
// that IsLegalUTF8 refuses, so the decoder does not reach them.
const uint32_t kOffsetsFromUTF8[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

// Does not compare the lead with the length: utf8_to_utf16 takes the length from
// kTrailingBytesForUTF8, which ties the two together. All length bytes must be readable.
bool IsLegalUTF8(const unsigned char* s, uint32_t length)
{
    if (length < 1 || length > 4)
        return false;
    const unsigned char lead = s[0];
    for (uint32_t k = 1; k < length; ++k) {
        if (!IsContinuation(s[k]))
            return false;
    }
    if (length >= 2) {
        // The leads at the ends of a length's range allow only part of the
        // continuation range as second byte: no overlong forms, nothing above U+10FFFF.
        const unsigned char second = s[1];
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
    }
    // 0x80-0xBF cannot lead, 0xC0 and 0xC1 could only start overlong forms of ASCII, and leads
    // above 0xF4 would pass U+10FFFF.
    return !(lead >= 0x80 && lead <= 0xC1) && lead <= 0xF4;
}

void AppendUtf32CharToUtf16(UTF16String& out, uint32_t codePoint)
{
    if (codePoint < kFirstSupplementary) {
        out.push_back(static_cast<uint16_t>(codePoint));
        return;
    }
    // For 0x1F600 v is 0xF600: the upper bits 0x3D give D83D and the lower ten bits 0x200 give
    // DE00. Up to U+10FFFF v fits in twenty bits; a larger value would push the first unit out of
    // the high-surrogate range.
    const uint32_t v = codePoint - kFirstSupplementary;
    out.push_back(static_cast<uint16_t>(kHighSurrogateFirst + (v >> kSurrogateShift)));
    out.push_back(static_cast<uint16_t>(kLowSurrogateFirst + (v & kSurrogateMask)));
}

uint32_t utf8_to_utf16(const unsigned char* s, uint32_t n, UTF16String& out)
{
    out.clear();
    // Only a first guess; ASCII text needs n units and makes the string grow.
    out.reserve(n / 2);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t extra = kTrailingBytesForUTF8[s[i]];
        // The sequence needs extra + 1 bytes, so extra must be below what is left. This has to
        // come before IsLegalUTF8, which reads all of them.
        if (extra >= n - i)
            break;
        if (!IsLegalUTF8(s + i, extra + 1))
            break;
        uint32_t value = 0;
        for (uint32_t k = 0; k <= extra; ++k) {
            value += s[i + k];
            if (k < extra)
                value <<= kBitsPerContinuation;
        }
        // C3 A9 sums to (0xC3 << 6) + 0xA9 = 0x3169; minus 0x3080 that is 0xE9.
        value -= kOffsetsFromUTF8[extra];
        AppendUtf32CharToUtf16(out, value);
        i += extra + 1;
    }
    return i;
}

uint32_t utf16_to_utf8(const uint16_t* s, uint32_t n, std::string& out)
{
    out.clear();
    out.reserve(2 * static_cast<std::size_t>(n));
    return WalkUtf16(s, n, [&out](uint32_t codePoint) {
        const uint32_t length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        char bytes[4];
        uint32_t rest = codePoint;
        // Fills from the last byte back, six bits at a time, so what remains fits beside the lead
        // mark: 0x20AC gives AC, then 82, then E2.
        for (uint32_t k = length - 1; k > 0; --k) {
            bytes[k] = static_cast<char>(kContinuationMark | (rest & kContinuationBits));
            rest >>= kBitsPerContinuation;
        }
        bytes[0] = static_cast<char>(kFirstByteMark[length] | rest);
        out.append(bytes, length);
    });
}

uint32_t utf16_to_utf32(const uint16_t* s, uint32_t n, UTF32String& out)
{
    out.clear();
    // Enough for any text, since a code point takes at least one unit.
    out.reserve(n);
    return WalkUtf16(s, n, [&out](uint32_t codePoint) { out.push_back(codePoint); });
}
