#pragma once

// How the application, menu and dialog units report a platform failure: the
// console's log line, then the status thrown (a long for a platform status,
// the int -50 for a missing result), as the framework throws every failure.

#include "Log.h"

#include <cstdint>

namespace Velmo {

// A missing result ("FailNIL"): thrown as this int.
inline constexpr int kFailNILStatus = -50;

[[noreturn]] inline void ThrowOSStatus(int32_t status, const char* file, int line)
{
    Log("OSStatus error %08X, file:%s line:%d\n", static_cast<unsigned>(status), file, line);
    throw static_cast<long>(status);
}

// Throws only for a non-zero status.
inline void RequireNoErr(int32_t status, const char* file, int line)
{
    if (status != 0) {
        ThrowOSStatus(status, file, line);
    }
}

inline void LogOSStatus(int32_t status, const char* file, int line)
{
    Log("OSStatus error %08X, file:%s line:%d\n", static_cast<unsigned>(status), file, line);
}

[[noreturn]] inline void FailNIL(const char* file, int line)
{
    Log("FailNIL, file:%s line:%d\n", file, line);
    throw kFailNILStatus;
}

} // namespace Velmo
