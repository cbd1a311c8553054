#pragma once

// Immutable platform arrays of counted values, each retained while it is in the array.
//
// Thread: any (arrays are immutable).

#include "CFBase.h"
#include "CFString.h"

struct __CFArray;
using CFArrayRef = const __CFArray*;

// Our arrays always retain their values; the callbacks only keep the call in its usual form.
struct CFArrayCallBacks {};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

// Null values are refused (null result). A negative count gives null.
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks* callBacks);
CFIndex CFArrayGetCount(CFArrayRef array);
// Not retained; null outside the array.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
CFTypeID CFArrayGetTypeID();
