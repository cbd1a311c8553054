/*
 * Converts by one cached ratio, nanoseconds per tick: multiplied for nanoseconds, divided for
 * ticks, so 125/3 turns 24 ticks into 1000 ns.
 */
#include "DriverHostTime.h"

#include "HostTime.h"

namespace {

// Nanoseconds per tick.
double Ratio()
{
    static const double sRatio = [] {
        mach_timebase_info_data_t timebase{1, 1};
        // A failed query counts a tick as 1 ns, and a zero denominator never reaches the division.
        if (mach_timebase_info(&timebase) != 0 || timebase.denom == 0)
            return 1.0;
        return static_cast<double>(timebase.numer) / static_cast<double>(timebase.denom);
    }();
    return sRatio;
}

UInt64 ToUInt64(double value)
{
    // 2^64: the first value a 64-bit count cannot hold.
    constexpr double kLimit = 18446744073709551616.0;
    // The negated test also catches NaN, whose cast would be undefined.
    if (!(value > 0))
        return 0;
    return value >= kLimit ? ~UInt64{0} : static_cast<UInt64>(value);
}

} // namespace

UInt64 MIDIGetCurrentHostTime()
{
    return mach_absolute_time();
}

UInt64 MIDIConvertNanosToHostTime(UInt64 nanos)
{
    return ToUInt64(static_cast<double>(nanos) / Ratio());
}

UInt64 MIDIConvertHostTimeToNanos(UInt64 hostTime)
{
    return ToUInt64(static_cast<double>(hostTime) * Ratio());
}
