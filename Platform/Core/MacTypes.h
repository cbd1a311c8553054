#pragma once

// The basic types and status codes that every platform layer shares. They live
// in this one header so that layers included side by side (the event loop, the
// MIDI services, the file calls) never define them twice.

#include <cstddef>
#include <cstdint>

using UInt8 = uint8_t;
using Byte = uint8_t;
using SInt8 = int8_t;
using UInt16 = uint16_t;
using SInt16 = int16_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using UInt64 = uint64_t;
using SInt64 = int64_t;

using OSStatus = int32_t;
using OSErr = int16_t;
// A four-character code, first character in the high byte.
using OSType = uint32_t;
using FourCharCode = uint32_t;
using Boolean = unsigned char;
using UniChar = uint16_t;
using ItemCount = unsigned long;
using ByteCount = unsigned long;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
