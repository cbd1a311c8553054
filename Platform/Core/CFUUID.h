#pragma once

// UUIDs as counted objects, and their 16 raw bytes. Constant UUIDs made from
// bytes are shared and never freed, so they can be compared by identity as
// well as by value.

#include "CFBase.h"
#include "CFString.h"

#include <cstdint>

struct CFUUIDBytes {
    uint8_t byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
    uint8_t byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};

struct __CFUUID;
using CFUUIDRef = const __CFUUID*;

// Thread: any. Returns the one constant object for these bytes (never released).
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                                         uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8,
                                         uint8_t byte9, uint8_t byte10, uint8_t byte11, uint8_t byte12,
                                         uint8_t byte13, uint8_t byte14, uint8_t byte15);
// Thread: any. A new counted object the caller releases.
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes);
// Thread: any. From the text form "ECDE9574-0FE4-11D4-BB1A-0050E4CEA526" (hex digits of
// either case); null for anything else. The caller releases the result.
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidString);
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
// Equal bytes; two nulls are equal, a null and a UUID are not.
Boolean CFUUIDEqual(CFUUIDRef a, CFUUIDRef b);
