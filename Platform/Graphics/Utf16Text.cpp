/*
 * Converts UTF-16 to UTF-8 once, in the constructor, and fills two tables on the way: the byte
 * offset for a unit and the unit offset for a byte. The lookups then only index these tables. Both
 * end with an entry for the end of the text, to which larger offsets are clamped. A
 * default-constructed object has empty tables, and the lookups answer 0.
 */
#include "Utf16Text.h"

namespace plat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

bool StartsSurrogatePair(const std::vector<uint16_t>& units, size_t index)
{
    return index + 1 < units.size() && IsHighSurrogate(units[index]) && IsLowSurrogate(units[index + 1]);
}

// A null pointer gives an empty text, whatever the count.
Utf16Text::Utf16Text(const uint16_t* units, size_t count) : units_(units, units + (units ? count : 0))
{
    byteOfUnit_.reserve(units_.size() + 1);
    for (size_t i = 0; i < units_.size();) {
        const size_t firstByte = utf8_.size();
        size_t width = 1;
        char32_t c = units_[i];
        if (StartsSurrogatePair(units_, i)) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((char32_t(units_[i]) - 0xD800) << 10) + (char32_t(units_[i + 1]) - 0xDC00);
            width = 2;
        } else if (c == 0 || IsHighSurrogate(units_[i]) || IsLowSurrogate(units_[i])) {
            c = kReplacement;
        }
        AppendUtf8(utf8_, c);
        // Both units of a pair map to its first byte. For "a" and one pair the finished tables are
        // {0, 1, 1, 5} and {0, 1, 1, 1, 1, 3}.
        byteOfUnit_.insert(byteOfUnit_.end(), width, firstByte);
        unitOfByte_.insert(unitOfByte_.end(), utf8_.size() - firstByte, i);
        i += width;
    }
    byteOfUnit_.push_back(utf8_.size());
    unitOfByte_.push_back(units_.size());
}

bool Utf16Text::IsCharacterStart(size_t unit) const
{
    // Testing for 0 first keeps unit - 1 from wrapping around.
    return unit == 0 || unit >= units_.size() || !StartsSurrogatePair(units_, unit - 1);
}

size_t Utf16Text::ByteOfUnit(size_t unit) const
{
    if (byteOfUnit_.empty())
        return 0;
    return unit < byteOfUnit_.size() ? byteOfUnit_[unit] : byteOfUnit_.back();
}

size_t Utf16Text::UnitOfByte(size_t byte) const
{
    if (unitOfByte_.empty())
        return 0;
    return byte < unitOfByte_.size() ? unitOfByte_[byte] : unitOfByte_.back();
}

} // namespace plat
