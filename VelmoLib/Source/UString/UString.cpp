/*
 * Holds text as UTF-16 units and converts it to and from byte strings. Byte input goes through
 * bytes_to_utf16 and encoded output through utf16_to_bytes, or straight through the UTF
 * converters. Positions and lengths count UTF-16 units, not characters. Formatted output is
 * gathered in a temporary proxy and joins the string when that proxy is destroyed.
 */
#include "UString.h"

#include "UtfConvert.h"
#include "UtfConvertMac.h"

#include <cstring>
#include <locale>
#include <stdexcept>

namespace {

constexpr uint16_t kFirstNonASCII = 0x80;
constexpr const char* kUTF8ByteOrderMark = "\xEF\xBB\xBF";

// Stops at the first zero byte, so text with embedded zeros needs an overload that takes a length.
// The pointer must not be null.
uint32_t ByteLength(const char* s)
{
    return static_cast<uint32_t>(std::strlen(s));
}

// Unsigned bytes matter when they are widened: 0xE9 becomes the unit 0x00E9, where a signed char
// would give 0xFFE9.
const unsigned char* AsBytes(const char* s)
{
    return reinterpret_cast<const unsigned char*>(s);
}

uint32_t UnitLength(const uint16_t* s)
{
    return static_cast<uint32_t>(UTraits<uint16_t>::length(s));
}

} // namespace

const UString UString::kEmptyString;

void UString::bytes_to_utf16(const unsigned char* s, size_type n, UTF16String& out, ByteEncoding e)
{
    switch (e) {
    case kMacRoman:
        MacRoman_to_utf16(s, n, out);
        break;
    case kUTF8:
        utf8_to_utf16(s, n, out);
        break;
    // Any other encoding, kASCII among them, maps each byte to the unit of the same value,
    // including bytes from 0x80 up.
    default:
        out.resize(n);
        for (size_type i = 0; i < n; ++i)
            out[i] = s[i];
        break;
    }
}

// The substitute is used only in the default branch. There each unit gives one byte, so a
// character stored as a surrogate pair comes out as two substitutes.
void UString::utf16_to_bytes(const uint16_t* s, size_type n, std::string& out, ByteEncoding e, char substitute)
{
    switch (e) {
    case kMacRoman:
        utf16_to_MacRoman(s, n, out);
        break;
    case kUTF8:
        utf16_to_utf8(s, n, out);
        break;
    default:
        out.clear();
        out.resize(n);
        for (size_type i = 0; i < n; ++i)
            out[i] = s[i] < kFirstNonASCII ? static_cast<char>(s[i]) : substitute;
        break;
    }
}

UString::UString(const char* s, ByteEncoding e)
{
    bytes_to_utf16(AsBytes(s), ByteLength(s), fString, e);
}

UString::UString(const char* s, size_type n, ByteEncoding e)
{
    bytes_to_utf16(AsBytes(s), n, fString, e);
}

UString::UString(const unsigned char* s, size_type n, ByteEncoding e)
{
    bytes_to_utf16(s, n, fString, e);
}

UString::UString(const std::string& s, ByteEncoding e)
{
    bytes_to_utf16(AsBytes(s.data()), static_cast<size_type>(s.size()), fString, e);
}

UString::UString(const uint16_t* s) : fString(s, UnitLength(s)) {}

UString::UString(const uint16_t* s, size_type n) : fString(s, n) {}

UString::UString(const UTF16String& s) : fString(s) {}

UString::UString(const UString& s, size_type pos, size_type n)
{
    // A position equal to the length is allowed and gives an empty string.
    if (pos > s.length())
        throw std::out_of_range("basic_string::basic_string");
    // The class's own npos is translated, since it need not have the same value as that of the
    // underlying string.
    fString.assign(s.fString, pos, n == npos ? UTF16String::npos : n);
}

UString& UString::assign(const char* s, ByteEncoding e)
{
    bytes_to_utf16(AsBytes(s), ByteLength(s), fString, e);
    return *this;
}

UString& UString::assign(const unsigned char* s, size_type n, ByteEncoding e)
{
    bytes_to_utf16(s, n, fString, e);
    return *this;
}

UString& UString::assign(const std::string& s, ByteEncoding e)
{
    bytes_to_utf16(AsBytes(s.data()), static_cast<size_type>(s.size()), fString, e);
    return *this;
}

UString& UString::assign(const UString& s)
{
    if (this != &s)
        fString = s.fString;
    return *this;
}

UString& UString::append(const UString& s)
{
    fString.append(s.fString);
    return *this;
}

UString& UString::append(const std::string& s, ByteEncoding e)
{
    return append(AsBytes(s.data()), static_cast<size_type>(s.size()), e);
}

UString& UString::append(const unsigned char* s, size_type n, ByteEncoding e)
{
    // Decoded into a separate string because bytes_to_utf16 replaces the content of its output;
    // decoding into fString would lose the existing text.
    UTF16String decoded;
    bytes_to_utf16(s, n, decoded, e);
    fString.append(decoded);
    return *this;
}

UString& UString::erase(size_type pos, size_type n)
{
    if (pos > length())
        throw std::out_of_range("basic_string::erase");
    fString.erase(pos, n == npos ? UTF16String::npos : n);
    return *this;
}

// Growing fills with zero units, which count toward the length.
void UString::resize(size_type n)
{
    fString.resize(n, 0);
}

UString::size_type UString::find(const UString& s, size_type pos) const
{
    const auto found = fString.find(s.fString, pos);
    return found == UTF16String::npos ? npos : static_cast<size_type>(found);
}

std::string UString::utf8_str() const
{
    std::string out;
    utf16_to_utf8(fString.data(), length(), out);
    return out;
}

UTF32String UString::utf32_str() const
{
    UTF32String out;
    utf16_to_utf32(fString.data(), length(), out);
    return out;
}

std::string UString::string(ByteEncoding e, char substitute, bool externalRepresentation) const
{
    std::string out;
    utf16_to_bytes(fString.data(), length(), out, e, substitute);
    // The mark is added even to an empty text, which then gives three bytes. Other encodings
    // ignore the flag.
    if (externalRepresentation && e == kUTF8)
        out.insert(0, kUTF8ByteOrderMark);
    return out;
}

// Lets a manipulator such as std::hex start a formatted sequence. The proxy keeps a reference to
// this string, which must outlive it.
UString::FormattedStreamProxy UString::operator<<(std::ios_base& (*manipulator)(std::ios_base&))
{
    return FormattedStreamProxy(*this, manipulator);
}

UString::FormattedStreamProxy::FormattedStreamProxy(UString& target, std::ios_base& (*manipulator)(std::ios_base&))
    : fStream(std::make_unique<std::ostringstream>()), fTarget(target)
{
    // Numbers must read the same whatever locale the program runs under.
    fStream->imbue(std::locale::classic());
    *fStream << manipulator;
}

// The collected text is appended here, so the target does not change before the proxy goes. A
// proxy without a stream appends nothing.
UString::FormattedStreamProxy::~FormattedStreamProxy()
{
    if (fStream)
        fTarget.append(fStream->str(), kASCII);
}
