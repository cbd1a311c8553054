/*
 * Reads the monotonic clock as one nanosecond count, which the Mach spelling returns too, so
 * readings from either can be subtracted from each other.
 */
#include "HostTime.h"

#include <time.h>

UInt64 AudioGetCurrentHostTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is computed in 64 bits.
    return static_cast<UInt64>(now.tv_sec) * 1000000000u + static_cast<UInt64>(now.tv_nsec);
}

UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime)
{
    return hostTime;
}

UInt64 AudioConvertNanosToHostTime(UInt64 nanos)
{
    return nanos;
}

UInt64 mach_absolute_time()
{
    return AudioGetCurrentHostTime();
}

int mach_timebase_info(mach_timebase_info_t info)
{
    if (info == nullptr)
        return 4; // KERN_INVALID_ARGUMENT
    info->numer = 1;
    info->denom = 1;
    return 0;
}
