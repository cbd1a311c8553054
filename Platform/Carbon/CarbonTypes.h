#pragma once

// The status codes, four-character codes and time units that the event loop,
// event targets and event-loop timers share.

#include "MacTypes.h"

#include <cstdint>

// Seconds. Negative means "without limit" where a call accepts it.
using EventTimeout = double;
using EventTimerInterval = double;

inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventLoopTimedOutErr = -9875;
inline constexpr OSStatus eventLoopQuitErr = -9876;

inline constexpr EventTimeout kEventDurationForever = -1.0;
inline constexpr EventTimeout kEventDurationNoWait = 0.0;
inline constexpr EventTimeout kEventDurationSecond = 1.0;
inline constexpr EventTimeout kEventDurationMillisecond = 0.001;

// A four-character code from its text, first character in the high byte:
// MakeOSType("appl") == 0x6170706C.
constexpr OSType MakeOSType(const char (&code)[5])
{
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<OSType>(static_cast<unsigned char>(code[3]));
}
