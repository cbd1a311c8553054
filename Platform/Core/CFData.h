#pragma once

// Immutable byte blocks, counted like every CF object.

#include "CFBase.h"
#include "CFString.h"

using UInt8 = uint8_t;

struct __CFData;
using CFDataRef = const __CFData*;

// Thread: any (the blocks are immutable). A null `bytes` with a length of 0 makes an empty block;
// a negative length, or a null `bytes` with a positive length, returns null.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
// Null for an empty block.
const UInt8* CFDataGetBytePtr(CFDataRef data);
// Copies the range; a range outside the block copies nothing.
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);
