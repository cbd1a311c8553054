#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_helpers {

// Formats up to 8 bytes on each side of offset as hexadecimal, marking the offset.
inline std::string HexAround(const std::vector<uint8_t>& bytes, size_t offset)
{
    std::string text;
    const size_t first = offset > 8 ? offset - 8 : 0;
    for (size_t i = first; i < bytes.size() && i < offset + 8; ++i) {
        char cell[8];
        std::snprintf(cell, sizeof cell, i == offset ? "[%02X] " : "%02X ", bytes[i]);
        text += cell;
    }
    return text;
}

// Compares two byte sequences; on a mismatch names the first differing offset
// and shows the bytes around it on both sides.
inline ::testing::AssertionResult BytesEqual(const std::vector<uint8_t>& expected,
                                             const std::vector<uint8_t>& actual)
{
    const size_t common = expected.size() < actual.size() ? expected.size() : actual.size();
    size_t offset = 0;
    while (offset < common && expected[offset] == actual[offset])
        ++offset;
    if (offset == common && expected.size() == actual.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "first difference at offset " << offset << " (expected " << expected.size()
           << " bytes, got " << actual.size() << ")\n  expected: " << HexAround(expected, offset)
           << "\n  actual:   " << HexAround(actual, offset);
}

} // namespace testing_helpers

#define EXPECT_BYTES_EQ(expected, actual) EXPECT_TRUE(::testing_helpers::BytesEqual((expected), (actual)))
#define ASSERT_BYTES_EQ(expected, actual) ASSERT_TRUE(::testing_helpers::BytesEqual((expected), (actual)))
