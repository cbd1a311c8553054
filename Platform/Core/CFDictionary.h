#pragma once

// Platform dictionaries: string keys to counted values, both retained while they
// are in the dictionary. Keys are compared by their UTF-16 units and kept in
// that order. A key that is no CFString is refused (nothing is stored).
//
// Thread: a dictionary is used by one thread at a time.

#include "CFBase.h"
#include "CFString.h"

struct __CFDictionary;
using CFDictionaryRef = const __CFDictionary*;
using CFMutableDictionaryRef = __CFDictionary*;

// Our dictionaries always retain their keys and values; the callbacks only
// keep the calls in their usual form.
struct CFDictionaryKeyCallBacks {};
struct CFDictionaryValueCallBacks {};
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

// capacity is a hint and may be 0.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
// A new dictionary holding the same keys and values (retained again, not copied).
// A null source gives an empty dictionary.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef source);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
// The value under key, not retained; null when there is none.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key);
// Stores value under key, replacing (and releasing) any value there. A null
// value or a key that is no string changes nothing.
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key);
// Fills keys and values (either may be null), each with GetCount entries, in key order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values);
CFTypeID CFDictionaryGetTypeID();
