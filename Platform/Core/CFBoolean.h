#pragma once

// The two platform booleans: constant objects, never freed.

#include "CFBase.h"

struct __CFBoolean;
using CFBooleanRef = const __CFBoolean*;

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

// Thread: any. False for null.
Boolean CFBooleanGetValue(CFBooleanRef boolean);
CFTypeID CFBooleanGetTypeID();
