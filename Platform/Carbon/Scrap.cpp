/*
 * Keeps the text this program puts on the scrap and answers reads either from that copy or from
 * another program's clipboard. A put or a clear changes the one process-wide ScrapData first and
 * then has the backend publish; other programs are later served through ScrapTextForOthers. Reads
 * go through FlavorBytes, which asks the backend who owns the clipboard, then takes the stored
 * flavours or fetches, checks and converts the foreign text. The size call and the data call each
 * do this afresh, so the clipboard can change between them.
 */
#include "Scrap.h"

#include "UIBackend.h"
#include "Utf16Text.h"

#include <glib.h>

#include <cstring>
#include <optional>
#include <string>

struct OpaqueScrapRef {};

namespace {

// What this program put on the scrap; each flavour is absent until put.
struct ScrapData {
    // Stored at full length; the cap is applied when a flavour is read back.
    std::optional<std::u16string> unicode;
    std::optional<std::string> latin1;
};

ScrapData& Data()
{
    // Never freed, so the scrap can still be reached during static destruction.
    static auto* const sData = new ScrapData;
    return *sData;
}

OpaqueScrapRef& TheScrap()
{
    static OpaqueScrapRef sScrap;
    return sScrap;
}

std::u16string Latin1ToUtf16(const std::string& bytes)
{
    std::u16string units;
    units.reserve(bytes.size());
    for (const char byte : bytes) {
        // Goes through unsigned char because plain char may be signed: the byte 0xE9 must become
        // 0x00E9, not 0xFFE9.
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return units;
}

std::string Utf16ToLatin1(const std::u16string& units)
{
    std::string bytes;
    bytes.reserve(units.size());
    for (size_t index = 0; index < units.size(); ++index) {
        const char16_t unit = units[index];
        // A surrogate pair is one character, so its second half is skipped and the pair gives a
        // single '?'. A lone surrogate also gives one '?'.
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < units.size() && units[index + 1] >= 0xDC00
            && units[index + 1] <= 0xDFFF) {
            ++index;
        }
        bytes.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    }
    return bytes;
}

// Cuts at the cap without leaving the first half of a pair at the end.
std::u16string CapUnits(std::u16string units)
{
    const auto cap = static_cast<size_t>(kMaxScrapTextUnits);
    if (units.size() > cap) {
        // A high half in units[65535] gives a length of 65535, since its low half would fall
        // beyond the cap.
        const bool splitsPair = units[cap - 1] >= 0xD800 && units[cap - 1] <= 0xDBFF;
        units.resize(splitsPair ? cap - 1 : cap);
    }
    return units;
}

std::optional<std::u16string> ForeignUnicode()
{
    const std::optional<std::string> utf8 = plat::Backend()->ReadForeignText();
    // Validation with an explicit length also refuses text with a zero byte inside it.
    if (!utf8 || !g_utf8_validate(utf8->data(), static_cast<gssize>(utf8->size()), nullptr)) {
        return std::nullopt;
    }
    glong count = 0;
    gunichar2* converted = g_utf8_to_utf16(utf8->data(), static_cast<glong>(utf8->size()), nullptr, &count, nullptr);
    if (converted == nullptr) {
        return std::nullopt;
    }
    std::u16string units(reinterpret_cast<const char16_t*>(converted), static_cast<size_t>(count));
    g_free(converted);
    return units;
}

// The scrap's bytes of a flavour, capped; none when it has no such flavour.
std::optional<std::string> FlavorBytes(ScrapFlavorType flavor)
{
    if (plat::Backend() == nullptr) {
        return std::nullopt;
    }
    std::optional<std::u16string> unicode;
    std::optional<std::string> latin1;
    if (plat::Backend()->OwnsClipboard()) {
        unicode = Data().unicode;
        latin1 = Data().latin1;
        // Only 'TEXT' was put, so the Unicode form is derived from it.
        if (!unicode && latin1) {
            unicode = Latin1ToUtf16(*latin1);
        }
    } else {
        unicode = ForeignUnicode();
    }
    if (unicode) {
        unicode = CapUnits(std::move(*unicode));
    }
    if (flavor == kScrapFlavorTypeUnicode && unicode) {
        // Sizes are in bytes from here on: 3 units give 6 bytes, in native order.
        return std::string(reinterpret_cast<const char*>(unicode->data()), unicode->size() * sizeof(char16_t));
    }
    if (flavor == kScrapFlavorTypeText) {
        // Bytes put as 'TEXT' win over a conversion from Unicode. One byte is one unit here, so
        // the same cap applies.
        if (latin1) {
            return latin1->substr(0, static_cast<size_t>(kMaxScrapTextUnits));
        }
        if (unicode) {
            return Utf16ToLatin1(*unicode);
        }
    }
    return std::nullopt;
}

} // namespace

namespace plat {

std::string ScrapTextForOthers()
{
    // Unicode is preferred, as it can hold characters Latin-1 lacks. With nothing put, the answer
    // is an empty string.
    const ScrapData& data = Data();
    std::u16string units;
    if (data.unicode) {
        units = *data.unicode;
    } else if (data.latin1) {
        units = Latin1ToUtf16(*data.latin1);
    }
    // Lone surrogates become U+FFFD, so the text handed out is valid UTF-8.
    return Utf16Text(reinterpret_cast<const uint16_t*>(units.data()), units.size()).Utf8();
}

} // namespace plat

OSStatus GetCurrentScrap(ScrapRef* outScrap)
{
    if (outScrap == nullptr) {
        return paramErr;
    }
    *outScrap = &TheScrap();
    return noErr;
}

OSStatus ClearCurrentScrap()
{
    Data() = ScrapData{};
    if (plat::Backend() != nullptr) {
        plat::Backend()->PublishClipboard();
    }
    return noErr;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavor, ScrapFlavorFlags, int32_t byteCount,
                        const void* data)
{
    if (scrap != &TheScrap() || byteCount < 0 || (data == nullptr && byteCount > 0)
        || (flavor == kScrapFlavorTypeUnicode && byteCount % 2 != 0)) {
        return paramErr;
    }
    const std::string bytes(static_cast<const char*>(data), data == nullptr ? 0 : static_cast<size_t>(byteCount));
    if (flavor == kScrapFlavorTypeUnicode) {
        // The byte count was checked to be even, so 6 bytes fill exactly 3 units.
        std::u16string units(bytes.size() / sizeof(char16_t), u'\0');
        std::memcpy(units.data(), bytes.data(), bytes.size());
        // A 'TEXT' flavour already stored stays as it is, so the two can hold different text until
        // the scrap is cleared.
        Data().unicode = std::move(units);
    } else if (flavor == kScrapFlavorTypeText) {
        Data().latin1 = bytes;
    } else {
        // Leaves before publishing: a refused flavour changes neither the data nor the clipboard's
        // owner.
        return noTypeErr;
    }
    if (plat::Backend() != nullptr) {
        plat::Backend()->PublishClipboard();
    }
    return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavor, int32_t* outByteCount)
{
    if (scrap != &TheScrap() || outByteCount == nullptr) {
        return paramErr;
    }
    const std::optional<std::string> bytes = FlavorBytes(flavor);
    if (!bytes) {
        return noTypeErr;
    }
    *outByteCount = static_cast<int32_t>(bytes->size());
    return noErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavor, int32_t* inOutByteCount, void* destination)
{
    if (scrap != &TheScrap() || inOutByteCount == nullptr || *inOutByteCount < 0
        || (destination == nullptr && *inOutByteCount > 0)) {
        return paramErr;
    }
    const std::optional<std::string> bytes = FlavorBytes(flavor);
    if (!bytes) {
        return noTypeErr;
    }
    // A short buffer is no error: with 10 bytes available and room for 4, 4 are copied and
    // reported. The full size comes from GetScrapFlavorSize.
    const size_t copied = std::min(bytes->size(), static_cast<size_t>(*inOutByteCount));
    if (copied > 0) {
        std::memcpy(destination, bytes->data(), copied);
    }
    *inOutByteCount = static_cast<int32_t>(copied);
    return noErr;
}
