/*
 * Checks how input and output pipes start, stop, queue, write and go away, using the counters of a
 * fake input and the recorded wire of a fake output. The input tests run on one thread. The output
 * tests start a real writer thread, so they poll for results with a deadline and look at the
 * processor only under the pipe's lock. A started output pipe has to be told to die before its
 * last holder lets go, since the pipe and its timer keep each other alive.
 */
#include "PipeFixtures.h"

#include "ServerFixture.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

using driver_test::TestInputPipe;
using driver_test::TestOutputPipe;
using driver_test::WireProcessor;

namespace {

using Bytes = std::vector<uint8_t>;

// Host time is counted in nanoseconds here, so a million ticks make a millisecond.
constexpr UInt64 kMillisecond = 1'000'000;

// Polls about once a millisecond and returns false after the deadline, so a stuck writer fails the
// test instead of hanging it. The condition is tested before the clock, so a result that arrives
// during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A packet list whose packets carry the given bytes and time stamps.
std::vector<uint32_t> List(const std::vector<Bytes>& packets, UInt64 timeStamp = 0)
{
    // Every packet in the list gets the same stamp. The default of 0 means due at once.
    return coremidi_test::MakePacketList(packets, std::vector<MIDITimeStamp>(packets.size(), timeStamp));
}

TEST(MIDIInputPipe, TheInputRunsWhileASourceIsEnabledOrTheDeviceKeepsItActive)
{
    RCPtr<TestInputPipe> pipe(new TestInputPipe(2));
    pipe->DisableSource();
    EXPECT_EQ(pipe->EnableCount(), 0) << "disabling with none enabled changes nothing";
    pipe->EnableSource();
    pipe->EnableSource();
    EXPECT_EQ(pipe->reads, 1) << "two sources, one start";
    pipe->DisableSource();
    EXPECT_TRUE(pipe->IsRunning());
    pipe->DisableSource();
    EXPECT_FALSE(pipe->IsRunning());
    EXPECT_EQ(pipe->stops, 1);

    // The source count is 0 here, so this flag alone causes the second read.
    pipe->KeepPipeActive(true);
    EXPECT_EQ(pipe->reads, 2) << "kept active with no source: it reads";
    // The count goes from 0 to 1 and back while the flag is set. Neither step may read or stop,
    // which is why the reads are still 2 below.
    pipe->EnableSource();
    pipe->DisableSource();
    EXPECT_TRUE(pipe->IsRunning()) << "still kept active";
    pipe->KeepPipeActive(true);
    EXPECT_EQ(pipe->reads, 2) << "no change, no call";
    pipe->KeepPipeActive(false);
    EXPECT_FALSE(pipe->IsRunning());
    EXPECT_EQ(pipe->stops, 2);
}

TEST(MIDIInputPipe, AFailedStartIsTriedAgainOnlyWhenTheCountNextRisesFromZero)
{
    RCPtr<TestInputPipe> pipe(new TestInputPipe(1));
    // The fake still counts the read but never reports itself as running, as with hardware that
    // refuses to start.
    pipe->failReads = true;
    pipe->EnableSource();
    EXPECT_FALSE(pipe->IsRunning());
    // The count rises from 1 to 2, so no new read is tried even though the pipe isn't running.
    pipe->EnableSource();
    EXPECT_EQ(pipe->reads, 1);
    pipe->failReads = false;
    // Two enables need two disables to bring the count back to 0. Only then does the next enable
    // try to read again.
    pipe->DisableSource();
    pipe->DisableSource();
    EXPECT_EQ(pipe->stops, 0) << "it never ran";
    pipe->EnableSource();
    EXPECT_EQ(pipe->reads, 2);
    EXPECT_TRUE(pipe->IsRunning());
}

TEST(MIDIOutputPipe, SendPushesFourPacketsPerHoldOfTheLockEachFollowedByOneWakeCheck)
{
    RCPtr<TestOutputPipe> pipe(new TestOutputPipe(1));
    pipe->Start();
    // Due in an hour: the writer stays asleep and the trace is Send's alone.
    const UInt64 later = MIDIGetCurrentHostTime() + 3'600'000 * kMillisecond;
    std::vector<Bytes> nine(9, Bytes{0xF8});
    const auto list = List(nine, later);
    pipe->Send(coremidi_test::AsList(list), 0);
    // Nine packets split into 4, 4 and 1. Each p is a push and each w a question for the wake
    // time, asked once after every group.
    pipe->WithProcessor([](WireProcessor& processor) { EXPECT_EQ(processor.trace, "ppppwppppwpw"); });
    pipe->Die();
}

TEST(MIDIOutputPipe, NothingQueuedMeansNoWakeTimeIsAskedFor)
{
    RCPtr<TestOutputPipe> pipe(new TestOutputPipe(1));
    pipe->Start();
    // A packet of no bytes (hand-made: the packet calls refuse to make one) carries nothing.
    std::vector<uint32_t> empty(8, 0);
    reinterpret_cast<MIDIPacketList*>(empty.data())->numPackets = 1;
    pipe->Send(coremidi_test::AsList(empty), 0);
    const auto none = List({});
    pipe->Send(coremidi_test::AsList(none), 0);
    pipe->Send(nullptr, 0);
    pipe->WithProcessor([](WireProcessor& processor) {
        EXPECT_TRUE(processor.Empty());
        // The fake notes the p before the queue drops the packet, so one p shows that the packet
        // was offered. The empty list and the null list add nothing.
        EXPECT_EQ(processor.trace, "p") << "the empty packet was offered, dropped, and no time asked";
        EXPECT_EQ(processor.timesAskedWhileEmpty, 0);
    });
    pipe->Die();
}

TEST(MIDIOutputPipe, TheWriterWakesForTheEarliestPacketAndNotSoonerThanItIsDue)
{
    RCPtr<TestOutputPipe> pipe(new TestOutputPipe(1));
    pipe->Start();
    const UInt64 start = MIDIGetCurrentHostTime();
    const auto late = List({{0x90, 0x40, 0x7F}}, start + 400 * kMillisecond);
    const auto early = List({{0x80, 0x40, 0x00}}, start + 30 * kMillisecond);
    const auto past = List({{0xC0, 0x01}}, 1);
    // The later packet goes first on purpose: the wake set for 400 ms has to be brought forward to
    // 30 ms by the next send.
    pipe->Send(coremidi_test::AsList(late), 0);
    pipe->Send(coremidi_test::AsList(early), 0); // an earlier wake replaces the pending one
    ASSERT_TRUE(WaitUntil([&] { return pipe->Wire().size() >= 3; }));
    EXPECT_BYTES_EQ((Bytes{0x80, 0x40, 0x00}), pipe->Wire());
    EXPECT_LT(MIDIGetCurrentHostTime(), start + 400 * kMillisecond) << "woken for the early one, not the late";
    // A packet is due only once the clock is past its time, hence strictly greater.
    EXPECT_GT(pipe->WriteTimes().front(), start + 30 * kMillisecond);
    pipe->Send(coremidi_test::AsList(past), 0); // long due: written at once, 100 ticks from now at the earliest
    // Eight bytes are the 3 already written, 2 of the overdue program change and 3 of the late
    // note-on. All three statuses differ, so running status leaves none out.
    ASSERT_TRUE(WaitUntil([&] { return pipe->Wire().size() >= 8; }));
    EXPECT_BYTES_EQ((Bytes{0x80, 0x40, 0x00, 0xC0, 0x01, 0x90, 0x40, 0x7F}), pipe->Wire());
    EXPECT_GT(pipe->WriteTimes().back(), start + 400 * kMillisecond);
    pipe->Die();
}

TEST(MIDIOutputPipe, SendersOnManyThreadsAndTheWriterShareTheQueueUnderTheLock)
{
    RCPtr<TestOutputPipe> pipe(new TestOutputPipe(4));
    pipe->Start();
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> senders;
    // Flushing drops whatever is queued, of every sender (one queue): the last message
    // of each goes out after every flush.
    std::latch flushesDone(kSenders);
    for (int s = 0; s < kSenders; ++s) {
        // The sender number is captured by value because the loop changes it while the threads
        // run.
        senders.emplace_back([&pipe, &flushesDone, s] {
            const auto send = [&](int n) {
                // System exclusive, so that running status leaves every byte in place.
                const auto list = List({{0xF0, static_cast<uint8_t>(s), static_cast<uint8_t>(n >> 7),
                                         static_cast<uint8_t>(n & 0x7F), 0xF7}});
                pipe->Send(coremidi_test::AsList(list), static_cast<Byte>(s));
            };
            for (int n = 0; n < kEach - 1; ++n) {
                send(n);
                if (n % 100 == 0)
                    pipe->Flush(static_cast<Byte>(s)); // drops what is queued, never what is half sent
            }
            flushesDone.arrive_and_wait();
            send(kEach - 1);
        });
    }
    // Once all senders have ended nothing more is pushed, so a queue found empty below stays
    // empty.
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(WaitUntil([&] {
        bool empty = false;
        pipe->WithProcessor([&](WireProcessor& processor) { empty = processor.Empty(); });
        return empty;
    }));
    const Bytes wire = pipe->Wire();
    // A full 256-byte frame holds 51 messages and the first byte of another. That message must
    // still be finished by a later frame, even if a flush comes between.
    ASSERT_EQ(wire.size() % 5, 0u) << "messages are never cut";
    std::vector<int> last(kSenders, -1);
    for (size_t at = 0; at < wire.size(); at += 5) {
        ASSERT_EQ(wire[at], 0xF0);
        ASSERT_EQ(wire[at + 4], 0xF7);
        const size_t sender = wire[at + 1];
        // Undoes the split into two 7-bit halves: 499 was sent as 3 and 115, and 3 * 128 + 115 is
        // 499 again.
        const int n = wire[at + 2] * 128 + wire[at + 3];
        // Gaps are expected, since flushes drop messages. Only the order within one sender is
        // promised, and the start value of -1 lets message 0 pass.
        ASSERT_GT(n, last[sender]) << "sender " << sender << " reordered";
        last[sender] = n;
    }
    EXPECT_EQ(last, std::vector<int>(kSenders, kEach - 1)) << "what was sent after the last flush all arrives";
    pipe->Die();
}

class PipeEndpointTest : public coremidi_test::ServerTest {};

TEST_F(PipeEndpointTest, AttachedEndpointsCarryThePipeAndLoseItWhenStoppedOrDetached)
{
    coremidi_test::TestDriver* host = startDriver();
    RCPtr<TestOutputPipe> output(new TestOutputPipe(3));
    RCPtr<TestInputPipe> input(new TestInputPipe(3));
    output->Start();
    output->AttachEndpoint(nullptr, host->destinations[0], 2);
    output->AttachEndpoint(nullptr, host->destinations[1], 3); // no cable 3 of 3: ignored
    input->AttachEndpoint(nullptr, host->sources[0], 1);
    void* refCon1 = nullptr;
    void* refCon2 = nullptr;
    ASSERT_EQ(MIDIEndpointGetRefCons(host->destinations[0], &refCon1, &refCon2), noErr);
    // The endpoint holds an untyped pointer, so the comparison must use the address of the
    // MIDIPipe base. The second reference carries the cable number itself, not a pointer to it.
    EXPECT_EQ(refCon1, static_cast<MIDIPipe*>(output.get()));
    EXPECT_EQ(refCon2, reinterpret_cast<void*>(2));
    EXPECT_EQ(output->EndpointAt(2), host->destinations[0]);
    EXPECT_EQ(output->EndpointAt(3), 0u);

    output->Stop();
    ASSERT_EQ(MIDIEndpointGetRefCons(host->destinations[0], &refCon1, &refCon2), noErr);
    EXPECT_EQ(refCon1, nullptr) << "stopped: Send and Flush no longer reach the pipe";
    EXPECT_EQ(output->EndpointAt(2), host->destinations[0]) << "the slot keeps its endpoint";

    input->EnableSource();
    // Detaching also takes back the enabled source, so the count drops to 0 and the input stops
    // without a matching disable.
    input->DetachAllEndpoints();
    EXPECT_EQ(input->EnableCount(), 0);
    EXPECT_FALSE(input->IsRunning());
    ASSERT_EQ(MIDIEndpointGetRefCons(host->sources[0], &refCon1, &refCon2), noErr);
    EXPECT_EQ(refCon1, nullptr);
    EXPECT_EQ(input->EndpointAt(1), 0u);
    output->Die();
}

TEST(MIDIPipe, APipeIsDeletedOnceByItsLastHolderAndStartTakesNoOwnership)
{
    // Declared outside the blocks because the writer thread may delete the pipe after its block
    // has ended, and the destructor still counts here.
    std::atomic<int> deletions{0};
    {
        RCPtr<TestOutputPipe> pipe(new TestOutputPipe(1, &deletions));
        pipe->Start(); // the timer holds the pipe now, and the writer thread the timer
        EXPECT_EQ(pipe->ReferenceCount(), 2);
        pipe->Die(); // breaks the cycle
    }
    EXPECT_TRUE(WaitUntil([&] { return deletions.load() == 1; })) << "gone once the writer thread let go";
    {
        RCPtr<TestOutputPipe> never(new TestOutputPipe(1, &deletions));
    }
    EXPECT_EQ(deletions, 2) << "never started: its owner's reference was the only one";
    {
        RCPtr<TestInputPipe> input(new TestInputPipe(1, &deletions));
        RCPtr<MIDIInputPipe> asBase = input;
        // The holder of the base type now keeps the pipe alone, so the deletion waits for the end
        // of the block and runs through the base class.
        input.reset();
        EXPECT_EQ(deletions, 2);
    }
    EXPECT_EQ(deletions, 3);
}

} // namespace
