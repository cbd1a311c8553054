/*
 * Checks the driver's host-time conversions for round trips and saturation, and its clock against
 * AudioGetCurrentHostTime.
 */
#include "DriverHostTime.h"

#include "HostTime.h"

#include <gtest/gtest.h>

namespace {

TEST(DriverHostTime, ConversionsRoundTripAcrossTheWholeRange)
{
    EXPECT_EQ(MIDIConvertNanosToHostTime(0), 0u);
    EXPECT_EQ(MIDIConvertHostTimeToNanos(0), 0u);
    for (UInt64 value : {UInt64{1}, UInt64{2500000}, UInt64{1} << 53, UInt64{1} << 63, (UInt64{1} << 63) + 4096}) {
        const UInt64 back = MIDIConvertHostTimeToNanos(MIDIConvertNanosToHostTime(value));
        // The values are unsigned, so the smaller is taken from the larger; a plain difference
        // would wrap when back falls one short. One unit is allowed for rounding.
        EXPECT_LE(back > value ? back - value : value - back, 1u) << value;
    }
    // Beyond the 64-bit range the conversion saturates rather than wrap.
    EXPECT_EQ(MIDIConvertNanosToHostTime(~UInt64{0}), ~UInt64{0});
}

TEST(DriverHostTime, TheDriversClockIsTheHostClock)
{
    const UInt64 before = AudioGetCurrentHostTime();
    const UInt64 now = MIDIGetCurrentHostTime();
    EXPECT_GE(now, before);
    EXPECT_LE(AudioConvertHostTimeToNanos(now - before), 1'000'000'000u);
}

} // namespace
