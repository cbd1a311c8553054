/*
 * Drives the single-queue and per-cable output processors without a pipe, a thread or a clock.
 * Each test pushes packets with small made-up time stamps, then asks for the frame at a chosen
 * time and compares its bytes. The shared template supplies the frame building, so what is under
 * test is routing by cable, time order, flushing and running status.
 */
#include "MIDIOutputProcessor.h"

#include "DriverTestHelpers.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using driver_test::Packet;

// A processor whose frame is the due bytes of every queue, through running status.
template <typename Base>
class FramingProcessor : public Base {
public:
    using Base::Base;
    // A packet is taken only once due, then its bytes go through the running status check, which
    // may hold back a status byte. Held-back bytes don't count towards capacity. When the buffer
    // fills, the rest of the packet stays in its queue.
    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 now, UInt64, UInt64) override
    {
        size_t count = 0;
        for (MIDIWriteQueue* queue : Queues()) {
            while (count < capacity && queue->TakeNextIfDue(now)) {
                Byte byte = 0;
                while (count < capacity && queue->NextByte(byte)) {
                    if (queue->CheckForRunningStatus(byte, now))
                        buffer[count++] = byte;
                }
            }
        }
        return count;
    }

private:
    // Defined only by the two specialisations below, because each base stores its queues
    // differently. A further base needs its own.
    std::vector<MIDIWriteQueue*> Queues();
};

template <>
std::vector<MIDIWriteQueue*> FramingProcessor<SingleQueueProcessor>::Queues()
{
    return {&fQueue};
}

template <>
std::vector<MIDIWriteQueue*> FramingProcessor<MultiQueueProcessor>::Queues()
{
    std::vector<MIDIWriteQueue*> queues;
    for (Byte cable = 0; cable < CableCount(); ++cable)
        queues.push_back(&Queue(cable));
    return queues;
}

Bytes Frame(MIDIOutputProcessor& processor, UInt64 now)
{
    Byte buffer[64];
    return Bytes(buffer, buffer + processor.PrepareOutput(buffer, sizeof buffer, now, 0, 0));
}

TEST(MIDIOutputProcessor, PerCableQueuesDropCablesAboveTheCountAndAnswerTheEarliestTime)
{
    FramingProcessor<MultiQueueProcessor> processor(4);
    processor.PushPacket(Packet(50, {0xC1, 0x02}), 4, 0);
    EXPECT_TRUE(processor.Empty()) << "cable 4 of 4 is dropped";
    processor.PushPacket(Packet(300, {0x90, 0x01, 0x01}), 1, 0);
    processor.PushPacket(Packet(200, {0x90, 0x02, 0x02}), 3, 0);
    processor.PushPacket(Packet(200, {0x90, 0x03, 0x03}), 2, 0);
    // Had this empty packet been queued, its time of 0 would be the earliest and the next check
    // would not see 200.
    processor.PushPacket(Packet(0, {}), 0, 0);
    EXPECT_EQ(processor.NextPacketTime(), 200u);
    processor.Flush(9); // no such cable: nothing happens
    // Cables 2 and 3 both hold a packet for 200. Flushing 2 leaves that of 3, so the earliest time
    // stays 200 and only 0x90 0x02 0x02 goes out at 250.
    processor.Flush(2);
    EXPECT_EQ(processor.NextPacketTime(), 200u);
    EXPECT_BYTES_EQ((Bytes{0x90, 0x02, 0x02}), Frame(processor, 250));
    EXPECT_EQ(processor.NextPacketTime(), 300u);
    processor.FlushAll();
    EXPECT_TRUE(processor.Empty());
}

TEST(MIDIOutputProcessor, ALostWriteMakesEveryQueueSendItsNextStatusWhole)
{
    FramingProcessor<MultiQueueProcessor> multi(2);
    FramingProcessor<SingleQueueProcessor> single;
    // The casts give both list elements one type, without which the loop's list could not be
    // deduced.
    for (MIDIOutputProcessor* processor : {static_cast<MIDIOutputProcessor*>(&multi),
                                           static_cast<MIDIOutputProcessor*>(&single)}) {
        processor->PushPacket(Packet(1, {0x90, 0x40, 0x7F}), 0, 0);
        processor->PushPacket(Packet(1, {0x91, 0x41, 0x7F}), 1, 0);
        Frame(*processor, 10);
        processor->PushPacket(Packet(2, {0x90, 0x42, 0x7F}), 0, 0);
        processor->PushPacket(Packet(2, {0x91, 0x43, 0x7F}), 1, 0);
        // The frame with those bytes never arrived.
        processor->ForgetRunningStatus();
        // With a queue per cable, cable 0 last sent 0x90 and cable 1 last sent 0x91. Had they
        // still been remembered, the frame would shrink to 42 7F 43 7F, which a receiver that
        // missed the first frame would misread.
        const Bytes frame = Frame(*processor, 20);
        EXPECT_BYTES_EQ((Bytes{0x90, 0x42, 0x7F, 0x91, 0x43, 0x7F}), frame);
    }
}

TEST(MIDIOutputProcessor, OneQueueServesEveryCableInTimeOrder)
{
    FramingProcessor<SingleQueueProcessor> processor;
    processor.PushPacket(Packet(20, {0x90, 0x01, 0x01}), 7, 0);
    processor.PushPacket(Packet(10, {0x90, 0x02, 0x02}), 3, 0);
    EXPECT_EQ(processor.NextPacketTime(), 10u);
    EXPECT_BYTES_EQ((Bytes{0x90, 0x02, 0x02, 0x01, 0x01}), Frame(processor, 30)) << "running status across cables";
    EXPECT_EQ(processor.NumberOfDataBytes(16), 16u);
    Byte frameByte = 0;
    EXPECT_FALSE(processor.GetFrameByte(16, frameByte));
}

} // namespace
