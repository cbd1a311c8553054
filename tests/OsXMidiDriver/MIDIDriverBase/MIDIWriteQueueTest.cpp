/*
 * Exercises one write queue directly, with the test supplying every time, so no clock or thread is
 * involved. A packet passes through three stages: it is pushed and ordered by due time, taken once
 * due, then read out byte by byte while it counts as in progress. The tests cover the order, the
 * moment a packet becomes due, what a flush may drop, and the separate running status check that a
 * caller applies to each byte.
 */
#include "MIDIWriteQueue.h"

#include "DriverTestHelpers.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using driver_test::Packet;

// Takes every due packet whole, in the order the queue hands them out.
std::vector<Bytes> DrainDue(MIDIWriteQueue& queue, UInt64 now)
{
    std::vector<Bytes> out;
    // A taken packet has at least one byte, since empty ones are dropped on arrival. That is why
    // the inner loop can read before it asks whether the packet is still in progress.
    while (queue.TakeNextIfDue(now)) {
        Bytes bytes;
        Byte byte = 0;
        do {
            EXPECT_TRUE(queue.NextByte(byte));
            bytes.push_back(byte);
        } while (queue.InProgress());
        out.push_back(bytes);
    }
    return out;
}

TEST(MIDIWriteQueue, PacketsLeaveByTimeThenArrivalAcrossTheWrapOfBoth)
{
    struct Case {
        const char* what;
        UInt32 firstSequence;
        std::vector<UInt64> times;
        std::vector<Bytes> expected;
    };
    // This is 51 ticks before the clock returns to 0, so a stamp of 10 lies 61 ticks later and one
    // of 40 lies 91 later. Comparing the plain numbers would put this one last instead of first.
    const UInt64 nearWrap = ~UInt64{0} - 50;
    // Each packet's only byte is its place in the push order, counted from 1. In the second case
    // the sequence numbers run 0xFFFFFFFE, 0xFFFFFFFF, 0, and the third packet must not overtake
    // the others.
    const Case cases[] = {
        {"300, 100, 100: the first 100, the second 100, then 300", 0, {300, 100, 100}, {{2}, {3}, {1}}},
        {"equal times keep their order across the sequence wrap", 0xFFFFFFFE, {100, 100, 100}, {{1}, {2}, {3}}},
        {"times on both sides of the clock's wrap", 0, {40, nearWrap, 10}, {{2}, {3}, {1}}},
    };
    for (const Case& c : cases) {
        MIDIWriteQueue queue(c.firstSequence);
        for (size_t i = 0; i < c.times.size(); ++i)
            queue.Push(Packet(c.times[i], {static_cast<uint8_t>(i + 1)}), 0);
        EXPECT_EQ(DrainDue(queue, 1000), c.expected) << c.what;
        EXPECT_TRUE(queue.Empty()) << c.what;
    }
}

TEST(MIDIWriteQueue, APacketIsDueOnceTheReferenceIsPastItsTimeLessTheLatency)
{
    struct Case {
        const char* what;
        UInt64 stamp;
        UInt64 latency;
        UInt64 queuedFor;
    };
    const Case cases[] = {
        {"1000 with a latency of 200 is queued for 800", 1000, 200, 800},
        {"0 means at once, whatever the latency", 0, 5000, 0},
        {"a stamp below the latency is already due", 100, 200, static_cast<UInt64>(-100)},
    };
    for (const Case& c : cases) {
        MIDIWriteQueue queue;
        queue.Push(Packet(c.stamp, {0xF8}), c.latency);
        EXPECT_EQ(queue.NextTime(), c.queuedFor) << c.what;
        // Due means strictly past: a packet queued for 800 is refused at 800 and taken at 801. In
        // the last case 100 - 200 wraps to 100 ticks below the clock's top.
        EXPECT_FALSE(queue.TakeNextIfDue(c.queuedFor)) << c.what << ": not at its own time";
        EXPECT_TRUE(queue.TakeNextIfDue(c.queuedFor + 1)) << c.what;
    }
}

TEST(MIDIWriteQueue, EmptyPacketsAreDroppedAndLongOnesOwnTheirBytes)
{
    MIDIWriteQueue queue;
    queue.Push(Packet(10, {}), 0);
    EXPECT_TRUE(queue.Empty()) << "a packet without bytes carries nothing";

    Bytes long65(65);
    for (size_t i = 0; i < long65.size(); ++i)
        long65[i] = static_cast<uint8_t>(i);
    queue.Push(Packet(10, long65), 0);
    // At reference 15 only the packet for 10 is due, which leaves this one for the flush.
    queue.Push(Packet(20, long65), 0);
    // Sent whole, then its array is freed (leak and use-after-free are the sanitizers' to see).
    EXPECT_EQ(DrainDue(queue, 15), std::vector<Bytes>{long65});
    // Flushing frees the other one.
    queue.Flush();
    EXPECT_TRUE(queue.Empty());
}

TEST(MIDIWriteQueue, FlushKeepsThePacketInProgressAndDropsWhatIsQueued)
{
    MIDIWriteQueue queue;
    queue.Push(Packet(1, {0x90, 0x40, 0x7F}), 0);
    queue.Push(Packet(2, {0x80, 0x40, 0x00}), 0);
    ASSERT_TRUE(queue.TakeNextIfDue(100));
    Byte byte = 0;
    ASSERT_TRUE(queue.NextByte(byte));
    queue.Flush();
    // The queue counts as non-empty until the last byte of a taken packet is read, so a caller
    // that waits for it to be empty does not cut a message short.
    EXPECT_FALSE(queue.Empty()) << "the half-sent packet finishes";
    Bytes rest;
    while (queue.NextByte(byte))
        rest.push_back(byte);
    EXPECT_BYTES_EQ((Bytes{0x40, 0x7F}), rest);
    EXPECT_TRUE(queue.Empty());
    EXPECT_FALSE(queue.TakeNextIfDue(100));
}

TEST(MIDIWriteQueue, RunningStatusLeavesOutRepeatedStatusBytesUntilItTimesOut)
{
    const UInt64 second = 1'000'000'000;
    MIDIWriteQueue queue;
    struct Step {
        Byte byte;
        UInt64 at;
        bool sent;
        const char* what;
    };
    const Step steps[] = {
        {0x90, 1 * second, true, "the first note-on's status"},
        {0x40, 1 * second, true, "data always"},
        {0x90, 2 * second, false, "the same status again"},
        {0xF8, 2 * second, true, "real time always, and it keeps the running status"},
        {0x90, 3 * second, false, "still the same"},
        {0xF2, 3 * second, true, "system common clears it"},
        {0x90, 3 * second, true, "so the status goes again"},
    };
    for (const Step& step : steps) {
        // The time-out is a call of its own, made with the same time just before the check.
        queue.MaybeTimeOutRunningStatus(step.at);
        EXPECT_EQ(queue.CheckForRunningStatus(step.byte, step.at), step.sent) << step.what;
    }
    queue.MaybeTimeOutRunningStatus(8 * second);
    EXPECT_FALSE(queue.CheckForRunningStatus(0x90, 8 * second)) << "5 s after it was set it still holds";
    // The status was last set at 3 s, after system common cleared it. The repeat left out at 8 s
    // did not renew it, so one tick more than 5 s is enough to send it again.
    queue.MaybeTimeOutRunningStatus(8 * second + 1);
    EXPECT_TRUE(queue.CheckForRunningStatus(0x90, 8 * second + 1)) << "more than 5 s: the status is sent again";
    // The status is less than a second old here, so only the explicit clearing can make it go out
    // again.
    queue.ClearRunningStatus();
    EXPECT_TRUE(queue.CheckForRunningStatus(0x90, 9 * second));
}

} // namespace
