/*
 * Keeps a number either as a 64-bit integer or as a double, with a flag telling which, and
 * converts on reading. Creation widens a 32-bit integer to 64 bits; reading clamps or truncates
 * where the target type cannot hold the value and reports whether anything was lost.
 */
#include "CFNumber.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

struct __CFNumber : __CFType {
    __CFNumber() : __CFType(kCFNumberTypeID) {}
    // Selects the field that counts: fDouble when true, fInteger when false. The other one stays
    // 0.
    bool fIsFloat = false;
    int64_t fInteger = 0;
    double fDouble = 0.0;
};

namespace {

// Converts toward zero and returns true only if nothing was lost: 2.7 gives 2 and false. NaN gives
// 0 and false. Values outside the range are clamped before the cast, because casting them would be
// undefined behaviour.
template <typename Integer>
bool IntegerFromDouble(double value, Integer& out)
{
    constexpr auto kMin = static_cast<double>(std::numeric_limits<Integer>::min());
    // The maximum of a 64-bit integer is not representable; compare against the
    // power of two just above it.
    constexpr double kLimit = -kMin;
    if (std::isnan(value)) {
        out = 0;
        return false;
    }
    if (value < kMin) {
        out = std::numeric_limits<Integer>::min();
        return false;
    }
    // For 32 bits the limit is 2147483648.0: that value is clamped to 2147483647, while
    // 2147483647.5 passes and is truncated, then fails the comparison below.
    if (value >= kLimit) {
        out = std::numeric_limits<Integer>::max();
        return false;
    }
    out = static_cast<Integer>(value);
    return static_cast<double>(out) == value;
}

} // namespace

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr)
{
    if (valuePtr == nullptr)
        return nullptr;
    auto* number = new __CFNumber;
    switch (theType) {
    case kCFNumberSInt32Type: {
        int32_t value = 0;
        // memcpy reads the value without requiring valuePtr to be aligned.
        std::memcpy(&value, valuePtr, sizeof value);
        number->fInteger = value;
        break;
    }
    case kCFNumberSInt64Type:
        std::memcpy(&number->fInteger, valuePtr, sizeof number->fInteger);
        break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        std::memcpy(&number->fDouble, valuePtr, sizeof number->fDouble);
        number->fIsFloat = true;
        break;
    default:
        delete number;
        return nullptr;
    }
    return number;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr)
{
    if (number == nullptr || valuePtr == nullptr)
        return false;
    switch (theType) {
    case kCFNumberSInt32Type: {
        int32_t value = 0;
        bool exact = false;
        if (number->fIsFloat) {
            exact = IntegerFromDouble(number->fDouble, value);
        } else if (number->fInteger < std::numeric_limits<int32_t>::min()) {
            value = std::numeric_limits<int32_t>::min();
        } else if (number->fInteger > std::numeric_limits<int32_t>::max()) {
            value = std::numeric_limits<int32_t>::max();
        } else {
            value = static_cast<int32_t>(number->fInteger);
            exact = true;
        }
        std::memcpy(valuePtr, &value, sizeof value);
        return exact;
    }
    case kCFNumberSInt64Type: {
        int64_t value = number->fInteger;
        const bool exact = number->fIsFloat ? IntegerFromDouble(number->fDouble, value) : true;
        std::memcpy(valuePtr, &value, sizeof value);
        return exact;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        const double value = number->fIsFloat ? number->fDouble : static_cast<double>(number->fInteger);
        std::memcpy(valuePtr, &value, sizeof value);
        // Beyond 2^53 not every integer has a double; 2^63 itself is out of range.
        constexpr double kInt64Limit = 9223372036854775808.0;
        // Converting back exposes rounding: 9007199254740993 (2^53 + 1) becomes 9007199254740992
        // and answers false. The range test must come first, since the largest 64-bit integer
        // rounds up to 2^63, which cannot be cast back.
        return number->fIsFloat || (std::fabs(value) < kInt64Limit && static_cast<int64_t>(value) == number->fInteger);
    }
    default:
        return false;
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    return number != nullptr && number->fIsFloat;
}

CFTypeID CFNumberGetTypeID()
{
    return kCFNumberTypeID;
}
