/*
 * Converts between byte encodings and UTF-16 with the platform converter, reusing one converter
 * per encoding and direction. A conversion locks its direction, gets the converter from the single
 * TECConverterMgr, sizes the output for the expected worst case, converts, then trims the output
 * to the bytes written. The manager owns the converters, so callers must not dispose of what they
 * are given.
 */
#include "UtfConvertMac.h"

#include <cstddef>

namespace {

// Room beyond one unit per byte that the decoder leaves for the converter.
constexpr std::size_t kDecodeSlackUnits = 100;
// Bytes of room the encoder leaves for each unit.
constexpr std::size_t kEncodeBytesPerUnit = 6;

TextEncoding MacRomanEncoding()
{
    return CreateTextEncoding(kTextEncodingMacRoman, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
}

} // namespace

// They live outside the manager because they must be held before GetTECConverter creates it on
// first use.
std::mutex TECConverterMgr::kToUTF16Mutex;
std::mutex TECConverterMgr::kFromUTF16Mutex;

TECConverterMgr::~TECConverterMgr()
{
    for (auto& entry : fToUTF16)
        TECDisposeConverter(entry.second);
    for (auto& entry : fFromUTF16)
        TECDisposeConverter(entry.second);
}

TECObjectRef TECConverterMgr::GetConverterToUTF16(TextEncoding encoding)
{
    return GetConverter(fToUTF16, encoding, true);
}

TECObjectRef TECConverterMgr::GetConverterFromUTF16(TextEncoding encoding)
{
    return GetConverter(fFromUTF16, encoding, false);
}

// The map and toUTF16 must agree: a converter stored in the wrong map would later be returned for
// the opposite direction.
TECObjectRef TECConverterMgr::GetConverter(ConverterMap& map, TextEncoding encoding, bool toUTF16)
{
    const auto found = map.find(encoding);
    if (found != map.end()) {
        // A converter keeps context between calls, so what the previous text left behind must be
        // cleared before a new one starts.
        TECClearConverterContextInfo(found->second);
        return found->second;
    }
    TECObjectRef converter = nullptr;
    const OSStatus status = toUTF16 ? TECCreateConverter(&converter, encoding, GetUTF16Encoding())
                                    : TECCreateConverter(&converter, GetUTF16Encoding(), encoding);
    // A pair the converter does not know is not cached, so the next call asks again.
    if (status != kTECNoErr || converter == nullptr)
        return nullptr;
    map.insert({encoding, converter});
    return converter;
}

TextEncoding GetUTF16Encoding()
{
    static const TextEncoding kUTF16Encoding =
        CreateTextEncoding(kTextEncodingUnicodeDefault, kTextEncodingDefaultVariant, kTextEncodingDefaultFormat);
    return kUTF16Encoding;
}

TECObjectRef GetTECConverter(TextEncoding encoding, bool toUTF16)
{
    // The two directions can arrive here at once under different mutexes; the language makes the
    // initialization of a local static happen once even then. After that each direction touches
    // only its own map.
    static TECConverterMgr kConverterMgr;
    return toUTF16 ? kConverterMgr.GetConverterToUTF16(encoding) : kConverterMgr.GetConverterFromUTF16(encoding);
}

uint32_t ConvertToUtf16(const unsigned char* s, uint32_t n, UTF16String& out, TextEncoding encoding)
{
    const std::lock_guard<std::mutex> lock(TECConverterMgr::kToUTF16Mutex);
    // Cleared before the lookup, so a missing converter leaves an empty output and not the
    // caller's old text.
    out.clear();
    TECObjectRef converter = GetTECConverter(encoding, true);
    if (converter == nullptr)
        return 0;
    const std::size_t roomUnits = static_cast<std::size_t>(n) + kDecodeSlackUnits;
    // The converter writes into raw memory and cannot grow the string, so the units must exist
    // beforehand; 10 bytes of input get 110 units.
    out.resize(roomUnits);
    // Starting at 0 makes the output empty if the call sets neither count.
    ByteCount read = 0;
    ByteCount written = 0;
    // The status only says where the converter stopped; the counts carry that.
    TECConvertText(converter, s, n, &read, reinterpret_cast<uint8_t*>(out.data()), roomUnits * sizeof(uint16_t),
                   &written);
    // The count is in bytes, two to a unit; the resize drops the unused room.
    out.resize(written / sizeof(uint16_t));
    return static_cast<uint32_t>(read);
}

uint32_t ConvertFromUtf16(const uint16_t* s, uint32_t n, std::string& out, TextEncoding encoding)
{
    const std::lock_guard<std::mutex> lock(TECConverterMgr::kFromUTF16Mutex);
    out.clear();
    TECObjectRef converter = GetTECConverter(encoding, false);
    if (converter == nullptr)
        return 0;
    // Widened before the multiplication, so a large n does not wrap at 32 bits where std::size_t
    // is wider.
    const std::size_t roomBytes = kEncodeBytesPerUnit * static_cast<std::size_t>(n);
    out.resize(roomBytes);
    ByteCount read = 0;
    ByteCount written = 0;
    TECConvertText(converter, reinterpret_cast<const uint8_t*>(s), static_cast<ByteCount>(n) * sizeof(uint16_t),
                   &read, reinterpret_cast<uint8_t*>(out.data()), roomBytes, &written);
    out.resize(written);
    // The converter counts bytes, while callers are promised units.
    return static_cast<uint32_t>(read / sizeof(uint16_t));
}

uint32_t MacRoman_to_utf16(const unsigned char* s, uint32_t n, UTF16String& out)
{
    if (n == 0) {
        out.clear();
        return 0;
    }
    return ConvertToUtf16(s, n, out, MacRomanEncoding());
}

uint32_t utf16_to_MacRoman(const uint16_t* s, uint32_t n, std::string& out)
{
    // Returns before the mutex is taken or a converter is created.
    if (n == 0) {
        out.clear();
        return 0;
    }
    return ConvertFromUtf16(s, n, out, MacRomanEncoding());
}
