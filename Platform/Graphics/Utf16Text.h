#pragma once

// A UTF-16 text together with its UTF-8 form and the maps between the two
// indexings, so that text engines working in UTF-8 answer in UTF-16 offsets.
// Lone surrogates and U+0000 become U+FFFD in the UTF-8 form (one character for
// one unit), so the UTF-8 is always valid and every unit is accounted for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Utf16Text {
public:
    Utf16Text() = default;
    Utf16Text(const uint16_t* units, size_t count);

    const std::vector<uint16_t>& Units() const { return units_; }
    size_t Length() const { return units_.size(); }
    const std::string& Utf8() const { return utf8_; }

    // False only for the second unit of a surrogate pair; true for 0 and Length().
    bool IsCharacterStart(size_t unit) const;
    // Byte offset of the character that unit starts or lies in; Utf8().size()
    // for Length() and beyond.
    size_t ByteOfUnit(size_t unit) const;
    // Unit offset of the character the byte lies in; Length() for Utf8().size()
    // and beyond.
    size_t UnitOfByte(size_t byte) const;

private:
    std::vector<uint16_t> units_;
    std::string utf8_;
    std::vector<size_t> byteOfUnit_;
    std::vector<size_t> unitOfByte_;
};

// True for the first unit of a well-formed surrogate pair at units[index].
bool StartsSurrogatePair(const std::vector<uint16_t>& units, size_t index);

} // namespace plat
