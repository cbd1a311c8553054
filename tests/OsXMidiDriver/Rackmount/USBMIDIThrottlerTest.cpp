// The byte budget of the rack's ports: a bucket per cable filling by one a byte and
// draining by 3.09 a frame, full above 192; All Cables counts in every port's bucket.

#include "USBMIDIThrottler.h"

#include <gtest/gtest.h>

namespace {

TEST(USBMIDIThrottler, ABucketFillsByOneAByteDrainsEachFrameAndIsFullAbove192)
{
    USBMIDIThrottler throttler;
    throttler.AddMIDIByteToFrame(100, 0xF5);
    throttler.AddMIDIByteToFrame(100, 0x03);
    bool full = false;
    for (int i = 0; i < 192; ++i)
        full = throttler.AddMIDIByteToFrame(100, 0x40);
    EXPECT_FALSE(full) << "192 bytes are not above the level";
    EXPECT_TRUE(throttler.AddMIDIByteToFrame(100, 0x40));
    // Ten frames later 30.9 bytes have drained.
    EXPECT_EQ(throttler.ApproxTimeInBuffer(110, 3), static_cast<UInt64>(193.0 - 10 * 3.0922031249999997) *
                                                        USBMIDIThrottler::kNanosPerByte);
    EXPECT_EQ(throttler.ApproxTimeInBuffer(200, 3), 0u) << "drained, never below 0";
    EXPECT_EQ(throttler.ApproxTimeInBuffer(110, 0), 0u) << "All Cables has no buffer of its own";
}

TEST(USBMIDIThrottler, AllCablesCountsInPorts1To18AndTheAdatPortButNoOthers)
{
    USBMIDIThrottler throttler;
    throttler.AddMIDIByteToFrame(5, 0xF5);
    throttler.AddMIDIByteToFrame(5, 0x00);
    for (int i = 0; i < 10; ++i)
        throttler.AddMIDIByteToFrame(5, 0x40);
    for (Byte cable : {1, 9, 16, 17, 18, 99})
        EXPECT_EQ(throttler.ApproxTimeInBuffer(5, cable), 10 * USBMIDIThrottler::kNanosPerByte) << int(cable);
    for (Byte cable : {19, 98, 100})
        EXPECT_EQ(throttler.ApproxTimeInBuffer(5, cable), 0u) << int(cable);
}

TEST(USBMIDIThrottler, AfterAStreamResetTheNextSelectSetsTheCable)
{
    USBMIDIThrottler throttler;
    throttler.AddMIDIByteToFrame(1, 0xF5); // its cable byte was lost
    throttler.ResetStream();
    throttler.AddMIDIByteToFrame(1, 0xF5);
    throttler.AddMIDIByteToFrame(1, 0x04);
    throttler.AddMIDIByteToFrame(1, 0x40);
    EXPECT_EQ(throttler.ApproxTimeInBuffer(1, 4), USBMIDIThrottler::kNanosPerByte);
}

} // namespace
