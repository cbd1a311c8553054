#pragma once

// UString: the console's one text type, a value sequence of UTF-16 code units,
// plus the conversions between it and byte strings, platform strings, file-system
// names, four-character codes, numbers and raw bytes.
//
// Thread: a UString is used by one thread at a time; the free functions keep no
// state. Decoding and encoding never throw on ill-formed text: they stop at the
// first bad sequence or unpaired surrogate and keep what came before it.

#include "UTraits.h"

#include "CFBase.h"
#include "CFString.h"
#include "FileTypes.h"

#include <cstdint>
#include <ios>
#include <memory>
#include <sstream>
#include <string>

class UString {
public:
    // The encoding of every byte-string argument or result. Any value other than
    // kUTF8 and kMacRoman behaves as kASCII.
    enum ByteEncoding : uint32_t {
        // Strict UTF-8: decoding stops at the first ill-formed or truncated
        // sequence, encoding at the first unpaired surrogate.
        kUTF8 = 0,
        // Decoding widens each byte to one unit of the same value (0x80-0xFF give
        // U+0080-U+00FF); encoding keeps units below 0x80 and replaces every other
        // unit with the caller's substitute character.
        kASCII = 1,
        // MacRoman through the platform's text encoding converter; encoding stops
        // at the first unit MacRoman cannot hold.
        kMacRoman = 2,
    };

    using size_type = uint32_t;
    using iterator = UTF16String::iterator;
    using const_iterator = UTF16String::const_iterator;
    using reverse_iterator = UTF16String::reverse_iterator;
    using const_reverse_iterator = UTF16String::const_reverse_iterator;

    static constexpr size_type npos = 0xFFFFFFFFu;

    // A static empty string, alive from program start to exit.
    static const UString kEmptyString;

    class FormattedStreamProxy;

    UString() = default;
    // The bytes of s up to its terminating NUL.
    UString(const char* s, ByteEncoding e);
    // The first n bytes of s.
    UString(const char* s, size_type n, ByteEncoding e);
    UString(const unsigned char* s, size_type n, ByteEncoding e);
    UString(const std::string& s, ByteEncoding e);
    // UTF-16 units up to the first 0 unit.
    explicit UString(const uint16_t* s);
    // The first n units.
    UString(const uint16_t* s, size_type n);
    explicit UString(const UTF16String& s);
    // The n units of s from pos (npos or too many: to the end).
    // Throws std::out_of_range when pos is beyond the length of s.
    UString(const UString& s, size_type pos, size_type n);

    // Each assign replaces the whole content and returns the string.
    UString& assign(const char* s, ByteEncoding e);
    UString& assign(const unsigned char* s, size_type n, ByteEncoding e);
    UString& assign(const std::string& s, ByteEncoding e);
    UString& assign(const UString& s);

    UString& append(const UString& s);
    // Decodes the bytes first (stopping where the decoder stops), then appends them.
    UString& append(const std::string& s, ByteEncoding e);
    UString& append(const unsigned char* s, size_type n, ByteEncoding e);
    // Removes min(n, length - pos) units at pos.
    // Throws std::out_of_range ("basic_string::erase") when pos is beyond the length.
    UString& erase(size_type pos, size_type n);
    // Cuts to n units or pads with 0 units.
    void resize(size_type n);

    bool empty() const { return fString.empty(); }
    size_type length() const { return static_cast<size_type>(fString.length()); }
    // The units, followed by a 0 unit; valid until the string changes.
    const uint16_t* data() const { return fString.c_str(); }

    // Unit i; no bound check.
    uint16_t& operator[](size_type i) { return fString[i]; }
    const uint16_t& operator[](size_type i) const { return fString[i]; }

    iterator begin() { return fString.begin(); }
    iterator end() { return fString.end(); }
    const_iterator begin() const { return fString.begin(); }
    const_iterator end() const { return fString.end(); }
    reverse_iterator rbegin() { return fString.rbegin(); }
    reverse_iterator rend() { return fString.rend(); }
    const_reverse_iterator rbegin() const { return fString.rbegin(); }
    const_reverse_iterator rend() const { return fString.rend(); }

    // Position of the first occurrence of s at or after pos; npos when there is none.
    size_type find(const UString& s, size_type pos = 0) const;

    // The text in UTF-8, up to the first unpaired surrogate.
    std::string utf8_str() const;
    UTF16String utf16_str() const { return fString; }
    // The text in UTF-32, up to the first unpaired surrogate.
    UTF32String utf32_str() const;
    // The text in the encoding e; substitute replaces every unit kASCII cannot
    // hold. With externalRepresentation the bytes are the text's external
    // representation, as a file holds it: UTF-8 then begins with its byte-order
    // mark (EF BB BF); the 8-bit encodings have none.
    std::string string(ByteEncoding e, char substitute, bool externalRepresentation = false) const;

    // Starts formatting into this string: `s << std::hex << 255u;` appends "ff".
    // The manipulator applies to the proxy's stream; the text is appended, decoded
    // as kASCII, when the proxy dies at the end of the statement.
    FormattedStreamProxy operator<<(std::ios_base& (*manipulator)(std::ios_base&));

    friend bool operator==(const UString& a, const UString& b) { return a.fString == b.fString; }
    // Lexicographic by unsigned unit value; a prefix sorts before the longer string.
    friend bool operator<(const UString& a, const UString& b) { return a.fString < b.fString; }

private:
    static void bytes_to_utf16(const unsigned char* s, size_type n, UTF16String& out, ByteEncoding e);
    static void utf16_to_bytes(const uint16_t* s, size_type n, std::string& out, ByteEncoding e, char substitute);

    UTF16String fString;
};

// Collects stream-formatted text for one UString and appends it when it dies.
// It has a single owner: it can be moved on, never copied.
class UString::FormattedStreamProxy {
public:
    FormattedStreamProxy(UString& target, std::ios_base& (*manipulator)(std::ios_base&));
    FormattedStreamProxy(FormattedStreamProxy&& other) noexcept = default;
    FormattedStreamProxy(const FormattedStreamProxy&) = delete;
    FormattedStreamProxy& operator=(const FormattedStreamProxy&) = delete;
    FormattedStreamProxy& operator=(FormattedStreamProxy&&) = delete;
    ~FormattedStreamProxy();

    template <typename Value>
    FormattedStreamProxy& operator<<(const Value& value)
    {
        *fStream << value;
        return *this;
    }

    FormattedStreamProxy& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        *fStream << manipulator;
        return *this;
    }

private:
    std::unique_ptr<std::ostringstream> fStream;
    UString& fTarget;
};

// The radix of the number conversions; any non-zero value is decimal.
enum NumFormat : uint32_t {
    kNumFormatHex = 0,
    kNumFormatDecimal = 1,
};

// The name's `length` units (at most 255 are read).
UString HFSToUString(const HFSUniStr255& name);
// A new platform string of the name's units; the caller releases it.
CFStringRef HFSToCFString(const HFSUniStr255& name);
// The platform string's UTF-16 units; a null reference gives an empty string.
UString CFToUString(CFStringRef string);
// length = min(length, 255), the first that many units.
HFSUniStr255 UStringToHFS(const UString& text);
// A new platform string of the units, released when the holder dies.
CFHolder<CFStringRef> UStringToCF(const UString& text);

// True below 128.
bool IsASCII(uint16_t unit);
// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any other unit.
int HexDigitValue(uint16_t unit);
// ASCII A-Z become a-z; every other unit is unchanged.
uint16_t ToLower(uint16_t unit);

// The code's four bytes, most significant first, as a NUL-terminated kASCII text:
// the text ends before the first 0 byte.
UString OSTypeToUString(uint32_t code);
// (u0 << 24) + (u1 << 16) + (u2 << 8) + u3 from the low bytes of the first four
// units; missing units count as 0.
uint32_t UStringToOSType(const UString& text);

// As "%.*f" in the C locale: precision 0 when d has no fractional part, else 6.
UString DoubleToUStringPrecise(double d);
// strtod of the text in the C locale (non-ASCII units read as 'x'); no number gives 0.0.
double UStringToDouble(const UString& text);

// Decimal, or lower-case hexadecimal without prefix; a negative number in
// hexadecimal shows its 32-bit two's complement (-1 gives "ffffffff").
UString NumToUString(int32_t n, NumFormat f);
// The number a C-locale text stream extracts (non-ASCII units read as blanks); 0
// when nothing can be extracted. Hexadecimal is read as 32 bits and reinterpreted,
// so it round-trips NumToUString ("ffffffff" gives -1; longer values give -1 too);
// decimal out of the 32-bit range clamps to INT32_MIN or INT32_MAX.
int32_t UStringToNum(const UString& text, NumFormat f);
// Reads pairs of hexadecimal digits, skipping every other unit, into at most n
// bytes of out; a lone digit at the end is dropped.
void UStringToRawData(const UString& text, unsigned char* out, uint32_t n);
