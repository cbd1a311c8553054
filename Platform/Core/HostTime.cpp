#include "HostTime.h"

#include <time.h>

UInt64 AudioGetCurrentHostTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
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
