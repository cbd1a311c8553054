#pragma once

// Host time: a monotonic clock counted in nanoseconds since an arbitrary origin.
// One host-time unit is one nanosecond, so the conversions are the identity;
// they exist so that callers say which unit they mean.

#include <cstdint>

using UInt64 = uint64_t;

// Thread: any.
UInt64 AudioGetCurrentHostTime();
UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime);
UInt64 AudioConvertNanosToHostTime(UInt64 nanos);
