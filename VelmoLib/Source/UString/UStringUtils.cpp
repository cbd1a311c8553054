/*
 * Free functions that turn a UString into other forms and back: file-system names, platform
 * strings, four-character codes, numbers and raw bytes. The number readers first reduce the text
 * to kASCII bytes and parse those, so the substitute they pass decides what a non-ASCII unit does
 * to a number. Doubles go through to_chars and from_chars, which ignore the locale, and integers
 * through text streams. The number readers report no error: text without a number yields zero, and
 * a number out of range yields zero, infinity or a clamped limit.
 */
#include "UString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <vector>

namespace {

constexpr uint32_t kMaxHFSNameUnits = 255;
constexpr int kFractionDigits = 6;

// std::from_chars skips no white space, so UStringToDouble uses this to start where strtod would.
// The range covers tab, line feed, vertical tab, form feed and carriage return.
bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether a number text that std::from_chars found out of range overflowed (true)
// or underflowed. The position of the first significant digit, in digits of the
// text's radix, plus its explicit exponent tells them apart: decimal texts give a
// power of ten, hexadecimal ones (after "0x") digits of four bits and a power of two.
bool OutOfRangeTextOverflows(const char* first, const char* last, bool hexadecimal)
{
    const auto isDigit = [hexadecimal](char c) {
        return (c >= '0' && c <= '9') || (hexadecimal && HexDigitValue(static_cast<uint8_t>(c)) >= 0);
    };
    // Ends up as the power p when the number is written 0.d times radix to the p, with d starting
    // at a non-zero digit: "123.4" gives 3, "0.5" gives 0 and "0.05" gives -1.
    long digitsBeforeSignificant = 0;
    bool seenPoint = false;
    bool seenSignificant = false;
    const char* p = first;
    for (; p != last && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.')
            seenPoint = true;
        else if (!seenSignificant && *p != '0')
            seenSignificant = true;
        // The flags differ in just the two cases that count. Leading zeros (neither set) and
        // fraction digits after a significant one (both set) leave the power alone.
        if (*p == '.' || seenSignificant == seenPoint)
            continue;
        // Integer digits from the first significant one raise the magnitude; zeros
        // after the point before any significant digit lower it.
        digitsBeforeSignificant += seenSignificant ? 1 : -1;
    }
    // A p exponent counts bits, so hexadecimal digits are scaled to bits before the two are added:
    // "1p2000" gives 4 + 2000.
    long magnitude = digitsBeforeSignificant * (hexadecimal ? 4 : 1);
    const char exponentMark = hexadecimal ? 'p' : 'e';
    if (p != last && (*p == exponentMark || *p == exponentMark - ('a' - 'A'))) {
        const char* digits = p + 1;
        // std::from_chars reads a minus sign itself but rejects a plus sign.
        if (digits != last && *digits == '+')
            ++digits;
        long exponent = 0;
        const auto parsed = std::from_chars(digits, last, exponent);
        // The parse leaves exponent at 0 in this case, so the sign has to come from the text.
        if (parsed.ec == std::errc::result_out_of_range)
            return *digits != '-';
        // An exponent near the limit of long decides the sign on its own.
        if (__builtin_add_overflow(magnitude, exponent, &magnitude))
            return exponent > 0;
    }
    // The number is already known to be out of range, so the sign is enough: "1e400" gives 401 and
    // overflows, "0.001e-400" gives -402 and underflows.
    return magnitude > 0;
}

} // namespace

UString HFSToUString(const HFSUniStr255& name)
{
    // The length field can hold more than the 255 units of the array, so the clamp keeps the read
    // inside it.
    return UString(name.unicode, std::min<uint32_t>(name.length, kMaxHFSNameUnits));
}

CFStringRef HFSToCFString(const HFSUniStr255& name)
{
    return CFStringCreateWithCharacters(kCFAllocatorDefault, name.unicode,
                                        std::min<CFIndex>(name.length, kMaxHFSNameUnits));
}

UString CFToUString(CFStringRef string)
{
    if (string == nullptr)
        return UString();
    const CFIndex length = CFStringGetLength(string);
    if (length <= 0)
        return UString();
    // CFStringGetCharacters fills the caller's memory and adds no terminator, so the count is
    // passed on with the units; a 0 unit inside the text is kept.
    std::vector<UniChar> units(static_cast<std::size_t>(length));
    CFStringGetCharacters(string, CFRangeMake(0, length), units.data());
    return UString(units.data(), static_cast<uint32_t>(units.size()));
}

HFSUniStr255 UStringToHFS(const UString& text)
{
    // Value initialization leaves the units past the copied ones 0 instead of indeterminate.
    HFSUniStr255 name{};
    name.length = static_cast<uint16_t>(std::min(text.length(), kMaxHFSNameUnits));
    std::copy(text.begin(), text.begin() + name.length, name.unicode);
    return name;
}

CFHolder<CFStringRef> UStringToCF(const UString& text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCharacters(kCFAllocatorDefault, text.data(), text.length()));
}

int HexDigitValue(uint16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    return -1;
}

bool IsASCII(uint16_t unit)
{
    return unit < 128;
}

uint16_t ToLower(uint16_t unit)
{
    return (unit >= 'A' && unit <= 'Z') ? static_cast<uint16_t>(unit - 'A' + 'a') : unit;
}

UString OSTypeToUString(uint32_t code)
{
    // The fifth byte ends the text when no byte of the code is 0: 0x54455854 gives "TEXT",
    // 0x41420000 gives "AB".
    const char bytes[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                           static_cast<char>(code), '\0'};
    return UString(bytes, UString::kASCII);
}

uint32_t UStringToOSType(const UString& text)
{
    uint32_t code = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        // The mask keeps a wide unit from spilling into the bytes already placed: U+0141 counts as
        // 0x41. "AB" gives 0x41420000.
        const uint32_t unit = k < text.length() ? (text[k] & 0xFFu) : 0;
        code = (code << 8) + unit;
    }
    return code;
}

UString DoubleToUStringPrecise(double d)
{
    // 3.0 gives "3" and 2.5 gives "2.500000". An infinity equals its own truncation and a NaN
    // equals nothing, but the precision does not affect their text.
    const int precision = d == std::trunc(d) ? 0 : kFractionDigits;
    // Enough for the longest fixed text of a double: 309 integer digits, the point,
    // the fraction and the sign.
    char text[std::numeric_limits<double>::max_exponent10 + kFractionDigits + 8];
    // to_chars writes no terminating NUL, so the length comes from the returned pointer.
    const auto result = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, precision);
    return UString(text, static_cast<uint32_t>(result.ptr - text), UString::kASCII);
}

double UStringToDouble(const UString& text)
{
    // An 'x' ends a decimal number, while a blank in front would be skipped: "12é" reads as 12,
    // "é12" as 0.
    const std::string bytes = text.string(UString::kASCII, 'x');
    const char* first = bytes.data();
    const char* const last = bytes.data() + bytes.size();
    while (first != last && IsCSpace(*first))
        ++first;
    // The sign is taken off by hand because from_chars does not accept a plus sign; it is applied
    // to the result at the end.
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
        // A second sign is no number.
        if (first != last && (*first == '+' || *first == '-'))
            return 0.0;
    }
    std::chars_format format = std::chars_format::general;
    // from_chars wants hexadecimal digits without their prefix. A bare "0x" has nothing after it,
    // stays in the general format and reads as 0.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        format = std::chars_format::hex;
        first += 2;
    }
    double value = 0.0;
    // On an error value stays unmodified, so both error branches set it. For a number out of range
    // the returned pointer still marks its end, which keeps trailing text out of the overflow
    // test.
    const auto result = std::from_chars(first, last, value, format);
    if (result.ec == std::errc::invalid_argument)
        value = 0.0;
    else if (result.ec == std::errc::result_out_of_range)
        value = OutOfRangeTextOverflows(first, result.ptr, format == std::chars_format::hex) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

UString NumToUString(int32_t n, NumFormat f)
{
    UString text;
    if (f == kNumFormatHex)
        text << std::hex << static_cast<uint32_t>(n);
    else
        text << std::dec << n;
    // The proxy of either branch died at the end of its statement, so the digits are already
    // appended here.
    return text;
}

int32_t UStringToNum(const UString& text, NumFormat f)
{
    // Blanks in front are skipped by the extraction, so "é42" gives 42 here, although
    // UStringToDouble gives 0 for it.
    std::istringstream stream(text.string(UString::kASCII, ' '));
    stream.imbue(std::locale::classic());
    if (f == kNumFormatHex) {
        uint32_t value = 0;
        stream >> std::hex >> value;
        return static_cast<int32_t>(value);
    }
    int32_t value = 0;
    stream >> std::dec >> value;
    return value;
}

void UStringToRawData(const UString& text, unsigned char* out, uint32_t n)
{
    uint32_t written = 0;
    // The first digit of a pair waits here, with -1 for none. It survives skipped units, so "1-23"
    // gives 0x12 and drops the 3.
    int high = -1;
    for (auto unit = text.begin(); unit != text.end() && written < n; ++unit) {
        const int digit = HexDigitValue(*unit);
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out[written++] = static_cast<unsigned char>((high << 4) + digit);
            high = -1;
        }
    }
}
