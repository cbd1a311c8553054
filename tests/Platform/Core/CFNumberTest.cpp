/*
 * Checks how numbers convert to 32-bit integers and which types are refused. An inexact conversion
 * still stores the nearest usable value and reports false, whereas an unknown type stores nothing.
 */
#include "CFNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(CFNumber, ConversionsToInt32SayWhetherTheyWereExact)
{
    struct Case {
        const char* label;
        CFNumberType type;
        int64_t integer;
        double real;
        int32_t expected;
        bool exact;
    };
    // Values out of range are clipped to the nearest limit, so 2 to the power of 40 gives
    // INT32_MAX. Fractions are cut off, so 1.5 gives 1, and a value that is not a number gives 0.
    const Case cases[] = {
        {"int32 max", kCFNumberSInt32Type, std::numeric_limits<int32_t>::max(), 0, INT32_MAX, true},
        {"int32 min", kCFNumberSInt32Type, std::numeric_limits<int32_t>::min(), 0, INT32_MIN, true},
        {"int64 in range", kCFNumberSInt64Type, -7, 0, -7, true},
        {"int64 above range", kCFNumberSInt64Type, int64_t{1} << 40, 0, INT32_MAX, false},
        {"int64 below range", kCFNumberSInt64Type, -(int64_t{1} << 40), 0, INT32_MIN, false},
        {"integral double", kCFNumberFloat64Type, 0, 12.0, 12, true},
        {"fractional double", kCFNumberFloat64Type, 0, 1.5, 1, false},
        {"huge double", kCFNumberFloat64Type, 0, 1e300, INT32_MAX, false},
        {"not a number", kCFNumberFloat64Type, 0, std::numeric_limits<double>::quiet_NaN(), 0, false},
    };
    for (const Case& c : cases) {
        // CFNumberCreate reads as many bytes as the type says, so the 32-bit rows need a variable
        // of that width. The other rows do not use it.
        const int32_t small = static_cast<int32_t>(c.integer);
        const void* value = c.type == kCFNumberSInt32Type   ? static_cast<const void*>(&small)
                            : c.type == kCFNumberSInt64Type ? static_cast<const void*>(&c.integer)
                                                            : static_cast<const void*>(&c.real);
        CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, c.type, value));
        ASSERT_TRUE(number) << c.label;
        // No row expects 99, so an output left unwritten would be noticed.
        int32_t out = 99;
        EXPECT_EQ(CFNumberGetValue(number, kCFNumberSInt32Type, &out) != 0, c.exact) << c.label;
        EXPECT_EQ(out, c.expected) << c.label;
        EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
    }
}

TEST(CFNumber, UnknownTypesAreRefused)
{
    const int32_t value = 1;
    EXPECT_EQ(CFNumberCreate(nullptr, 77, &value), nullptr);
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr), nullptr);
    CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    // Must still be 5 after the refused call, unlike the clipped results above, which are written.
    int32_t out = 5;
    EXPECT_FALSE(CFNumberGetValue(number, 77, &out));
    EXPECT_EQ(out, 5);
}

} // namespace
