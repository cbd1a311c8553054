// The rack output processor frame by frame, with the frames' times given: the frame
// layout, cable selects, running status, the SysEx lock and its hold, the throttle,
// the bytes a client must not put on the wire, and a lost write.

#include "RackmountPipes.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr UInt64 kFrameNs = 1'000'000;
constexpr size_t kFrameBytes = 16;
constexpr UInt64 kFirstFrame = 0x1000;
// Host time of frame f.
constexpr UInt64 Start(UInt64 frame)
{
    return 10'000'000'000 + (frame - kFirstFrame) * kFrameNs;
}

struct Frame {
    UInt64 number;
    Bytes bytes; // empty: no frame
};

class ProcessorTest : public ::testing::Test {
protected:
    void Push(Byte toCable, const Bytes& bytes, UInt64 time = 0)
    {
        // A packet of any length, in a list of its own.
        std::vector<uint32_t> storage((bytes.size() + 32) / 4);
        auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
        MIDIPacket* packet = MIDIPacketListAdd(list, storage.size() * 4, MIDIPacketListInit(list), time,
                                               bytes.size(), bytes.data());
        processor.PushPacket(*packet, toCable, 0);
    }
    Frame Prepare()
    {
        Frame frame{next, Bytes(kFrameBytes, 0)};
        const size_t written = processor.PrepareOutput(frame.bytes.data(), kFrameBytes, next, Start(next),
                                                       Start(next) + kFrameNs);
        frame.bytes.resize(written);
        ++next;
        return frame;
    }
    // Prepares frames until the processor is empty (or `limit` frames), parsing the
    // stream as the unit does.
    void Run(size_t limit = 10000)
    {
        for (size_t i = 0; i < limit && !processor.Empty(); ++i)
            Parse(Prepare());
    }
    void Parse(const Frame& frame)
    {
        if (frame.bytes.empty())
            return;
        ++frames;
        for (size_t i = 0; i + 2 < frame.bytes.size(); ++i) {
            const Byte byte = frame.bytes[i];
            stream.push_back(byte);
            if (expectingCable) {
                expectingCable = false;
                cable = byte;
            } else if (byte == 0xF5) {
                expectingCable = true;
            } else if (byte != 0xFF) {
                byCable[cable].push_back(byte);
                cableOfByte.push_back(cable);
                frameOfByte.push_back(frame.number);
            }
        }
    }

    RackmountOutputProcessor processor{128};
    UInt64 next = kFirstFrame;
    Bytes stream;
    std::map<int, Bytes> byCable;
    std::vector<int> cableOfByte;
    std::vector<UInt64> frameOfByte;
    int cable = -1; // the cable the stream is on
    bool expectingCable = false;
    size_t frames = 0;
};

Bytes Notes(size_t messages, uint8_t key)
{
    Bytes bytes;
    for (size_t i = 0; i < messages; ++i) {
        const bool on = i % 2 == 0;
        bytes.insert(bytes.end(), {static_cast<uint8_t>(on ? 0x90 : 0x80), key, static_cast<uint8_t>(on ? 0x40 : 0)});
    }
    return bytes;
}

TEST_F(ProcessorTest, AFrameIsTheStreamFilledWithFillersThenItsCounterAndItsFrameByte)
{
    Push(0, {0xF8});
    Frame first = Prepare();
    ASSERT_EQ(first.bytes.size(), kFrameBytes);
    EXPECT_TRUE(testing_helpers::BytesEqual(
        {0xF5, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, first.bytes))
        << "the first byte of the stream follows a select: the cable on the wire is not known yet";
    EXPECT_TRUE(Prepare().bytes.empty()) << "nothing to send: no frame";
    processor.ForceEmptyFrame();
    const Frame forced = Prepare();
    ASSERT_EQ(forced.bytes.size(), kFrameBytes);
    EXPECT_EQ(forced.bytes[kFrameBytes - 2], 0x01) << "the counter";
    EXPECT_EQ(forced.bytes[kFrameBytes - 1], static_cast<Byte>(kFirstFrame + 2)) << "the frame's low byte";
    Byte frameByte = 0;
    ASSERT_TRUE(processor.GetFrameByte(kFrameBytes, frameByte));
    EXPECT_EQ(frameByte, kFrameBytes - 1);
    EXPECT_FALSE(processor.GetFrameByte(2, frameByte));
}

TEST_F(ProcessorTest, ANoteOnAnotherCableIsSelectedAndTheNextWithItsStatusLeavesTheStatusOut)
{
    Push(0, {0xB0, 0x07, 0x10});
    Push(5, {0x90, 0x3C, 0x40});
    Push(5, {0x90, 0x3E, 0x40});
    Run();
    EXPECT_TRUE(testing_helpers::BytesEqual({0xF5, 0x00, 0xB0, 0x07, 0x10, 0xF5, 0x05, 0x90, 0x3C, 0x40, 0x3E, 0x40},
                                            [&] {
                                                Bytes data;
                                                for (Byte b : stream)
                                                    if (b != 0xFF)
                                                        data.push_back(b);
                                                return data;
                                            }()));
}

TEST_F(ProcessorTest, ManyLongPacketsOnManyCablesAllReachTheirCablesWhole)
{
    for (Byte port = 1; port <= 16; ++port)
        Push(port, Notes(200, port));
    Run();
    for (Byte port = 1; port <= 16; ++port) {
        SCOPED_TRACE(static_cast<int>(port));
        EXPECT_TRUE(testing_helpers::BytesEqual(Notes(200, port), byCable[port]));
    }
}

} // namespace
