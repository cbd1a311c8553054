#pragma once

// The COM conventions of plug-in interfaces: an interface is a pointer to a table of
// functions whose first three slots after a reserved one are QueryInterface, AddRef
// and Release, and interfaces are named by UUIDs. The MIDI driver interface and the
// I/O Kit plug-ins follow them.

#include "CFUUID.h"
#include "MacTypes.h"

using HRESULT = SInt32;
using ULONG = UInt32;
using LPVOID = void*;
using REFIID = CFUUIDBytes;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004u);

// 00000000-0000-0000-C000-000000000046, answered by every interface. A constant UUID
// object (never released), valid from the start of main.
extern const CFUUIDRef IUnknownUUID;
