#include "MidiWirePacer.h"

#include <gtest/gtest.h>

using hardware::MidiWirePacer;

TEST(MidiWirePacerTest, QueuesPacketsBehindEachOtherAtTheWireRate)
{
    MidiWirePacer pacer;
    // 3125 bytes a second: 320 microseconds a byte.
    EXPECT_EQ(1'000'000u + 10 * 320'000u, pacer.schedule(1'000'000, 10));
    // Ready before the wire is free: waits for the previous packet.
    EXPECT_EQ(1'000'000u + 20 * 320'000u, pacer.schedule(1'500'000, 10));
    // Ready after the wire went idle: starts at once.
    EXPECT_EQ(1'000'000'000u + 3125u * 320'000u, pacer.schedule(1'000'000'000, 3125));
}

TEST(MidiWirePacerTest, PassesPacketsAtOnceWhenPacingIsOff)
{
    MidiWirePacer pacer(false);
    EXPECT_FALSE(pacer.isPaced());
    EXPECT_EQ(42u, pacer.schedule(42, 585));
    EXPECT_EQ(43u, pacer.schedule(43, 585));
}
