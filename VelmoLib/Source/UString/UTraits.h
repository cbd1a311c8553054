#pragma once

// Character traits for strings of unsigned code units (16-bit UTF-16 units, 32-bit
// code points). Units compare by their unsigned value, so every unit above 0x7FFF
// orders after ASCII; eq is plain equality.

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <ios>
#include <string>

template <typename Unit>
struct UTraits {
    using char_type = Unit;
    using int_type = uint32_t;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;

    static constexpr void assign(char_type& target, const char_type& source) noexcept { target = source; }
    static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
    static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }

    static constexpr int compare(const char_type* a, const char_type* b, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (lt(a[i], b[i]))
                return -1;
            if (lt(b[i], a[i]))
                return 1;
        }
        return 0;
    }

    static constexpr std::size_t length(const char_type* s) noexcept
    {
        std::size_t n = 0;
        while (s[n] != char_type(0))
            ++n;
        return n;
    }

    static constexpr const char_type* find(const char_type* s, std::size_t n, const char_type& c) noexcept
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (eq(s[i], c))
                return s + i;
        }
        return nullptr;
    }

    static constexpr char_type* move(char_type* target, const char_type* source, std::size_t n) noexcept
    {
        if (n == 0 || target == source)
            return target;
        if (target < source) {
            for (std::size_t i = 0; i < n; ++i)
                target[i] = source[i];
        } else {
            for (std::size_t i = n; i > 0; --i)
                target[i - 1] = source[i - 1];
        }
        return target;
    }

    static constexpr char_type* copy(char_type* target, const char_type* source, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            target[i] = source[i];
        return target;
    }

    static constexpr char_type* assign(char_type* target, std::size_t n, char_type c) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            target[i] = c;
        return target;
    }

    static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
    static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<int_type>(c); }
    static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
    // No unit value maps to it: 16-bit units widen below it, and code points stop at U+10FFFF.
    static constexpr int_type eof() noexcept { return 0xFFFFFFFFu; }
    static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

// A string of UTF-16 code units.
using UTF16String = std::basic_string<uint16_t, UTraits<uint16_t>>;
// A string of Unicode code points (UTF-32), one unit per code point.
using UTF32String = std::basic_string<uint32_t, UTraits<uint32_t>>;
