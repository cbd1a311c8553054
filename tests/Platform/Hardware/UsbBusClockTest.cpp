// The simulated root hub's frame clock: frames of the hub's own millisecond, a
// counter that jumps, and readings held up.

#include "UsbBusClock.h"

#include "HostTime.h"

#include <gtest/gtest.h>

namespace {

using hardware::UsbBusClock;
using hardware::UsbBusClockSettings;

TEST(UsbBusClock, FramesLastTheHubsMillisecondAndStartWhereTheyAreCounted)
{
    for (double ppm : {0.0, 100.0, -100.0}) {
        SCOPED_TRACE(ppm);
        UsbBusClockSettings settings;
        settings.driftPpm = ppm;
        settings.firstFrame = 0x12F0;
        const UsbBusClock clock(settings);
        // A faster hub has shorter frames: at 100 ppm one lasts 1,000,000 / 1.0001, about 999,900
        // ns.
        EXPECT_NEAR(clock.FrameNs(), 1e6 / (1 + ppm * 1e-6), 1e-6);
        const uint64_t frame = clock.FrameAt(AudioGetCurrentHostTime()) + 1000;
        const uint64_t start = clock.FrameStart(frame);
        // The start belongs to its own frame and the moment before it to the previous one, so
        // frames meet without gap or overlap even when drift makes their length uneven.
        EXPECT_EQ(clock.FrameAt(start), frame);
        EXPECT_EQ(clock.FrameAt(start - 1), frame - 1);
        // The tolerance of 1 allows for starts being whole numbers while the frame length is not.
        EXPECT_NEAR(static_cast<double>(clock.FrameStart(frame + 1000) - start), 1000 * clock.FrameNs(), 1.0);
    }
}

TEST(UsbBusClock, TheCounterJumpsAndReadingsCanBeHeldUp)
{
    UsbBusClock clock;
    uint64_t frame = 0;
    uint64_t time = 0;
    clock.Read(frame, time);
    EXPECT_EQ(clock.FrameAt(time), frame);
    clock.Jump(5000);
    // The same moment now counts 5000 frames later, so a frame number kept from before the jump no
    // longer matches the clock.
    EXPECT_EQ(clock.FrameAt(time), frame + 5000);
    clock.SetReadDelay(1, 100'000);
    uint64_t before = AudioGetCurrentHostTime();
    clock.Read(frame, time);
    // The reading's time is taken after the delay, not before it.
    EXPECT_GE(time - before, 100'000u);
    EXPECT_EQ(clock.FrameAt(time), frame) << "a slow reading is still a true one";
}

} // namespace
