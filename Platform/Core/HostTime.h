#pragma once

// Host time: a monotonic clock counted in nanoseconds since an arbitrary origin.
// One host-time unit is one nanosecond, so the conversions are the identity;
// they exist so that callers say which unit they mean.
//
// The Mach spelling of the same clock is here too: mach_absolute_time counts the
// same ticks, and mach_timebase_info gives their ratio to nanoseconds (1/1).

#include <cstdint>

using UInt64 = uint64_t;

// Thread: any.
UInt64 AudioGetCurrentHostTime();
UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime);
UInt64 AudioConvertNanosToHostTime(UInt64 nanos);

struct mach_timebase_info_data_t {
    uint32_t numer;
    uint32_t denom;
};
using mach_timebase_info_t = mach_timebase_info_data_t*;

// Thread: any. The host clock in ticks (as AudioGetCurrentHostTime).
UInt64 mach_absolute_time();
// Thread: any. Nanoseconds per tick as numer / denom; 0 (KERN_SUCCESS) unless
// `info` is null.
int mach_timebase_info(mach_timebase_info_t info);
