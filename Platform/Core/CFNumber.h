#pragma once

// Immutable platform numbers: a signed integer of up to 64 bits or a double,
// counted like every CF object.

#include "CFBase.h"
#include "CFString.h"

struct __CFNumber;
using CFNumberRef = const __CFNumber*;

using CFNumberType = CFIndex;
enum : CFNumberType {
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat64Type = 6,
    kCFNumberDoubleType = 13,
};

// Thread: any (numbers are immutable).
// Null for an unknown type or a null value pointer.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr);
// Writes the number converted to theType and answers whether the conversion was
// exact (a fraction or a value out of range answers false; the nearest value is
// written). Answers false and writes nothing for a null number or an unknown type.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);
CFTypeID CFNumberGetTypeID();
