// The rack output processor frame by frame, with the frames' times given: the frame
// layout, cable selects, running status, the SysEx lock and its hold, the throttle,
// the bytes a client must not put on the wire, and a lost write.

#include "RackmountPipes.h"

#include "ByteCompare.h"
#include "DriverTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using Bytes = std::vector<uint8_t>;
using driver_test::Notes;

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

// Only the MIDI bytes of the stream, without fillers.
Bytes Data(const Bytes& stream)
{
    Bytes data;
    for (Byte byte : stream) {
        if (byte != 0xFF)
            data.push_back(byte);
    }
    return data;
}

TEST_F(ProcessorTest, ASysExInSeveralPacketsKeepsItsCableUntilItsEndAndForTheHoldAfterIt)
{
    Bytes first(100, 0x11);
    first.front() = 0xF0;
    const Bytes middle(100, 0x12);
    Bytes last(100, 0x13);
    last.back() = 0xF7;
    Push(2, first);
    Push(3, {0x90, 0x30, 0x40}); // due at once, but the SysEx has the wire
    Push(2, middle);
    Push(2, last);
    Run();
    Bytes expected = {0xF5, 0x02};
    for (const Bytes* part : std::initializer_list<const Bytes*>{&first, &middle, &last})
        expected.insert(expected.end(), part->begin(), part->end());
    expected.insert(expected.end(), {0xF5, 0x03, 0x90, 0x30, 0x40});
    EXPECT_TRUE(testing_helpers::BytesEqual(expected, Data(stream)));

    // A SysEx whose rest has not come yet keeps the cable for 100 ms after its last
    // byte: other cables wait, then go.
    stream.clear();
    Bytes open(20, 0x21);
    open.front() = 0xF0;
    Push(4, open);
    Push(5, {0xC0, 0x01});
    Prepare();
    const UInt64 heldFrom = next;
    while (byCable[5].empty() && next < heldFrom + 200)
        Parse(Prepare());
    ASSERT_EQ(byCable[5], (Bytes{0xC0, 0x01}));
    EXPECT_GE(frameOfByte.back() - heldFrom, 95u) << "held about 100 frames";
    EXPECT_LE(frameOfByte.back() - heldFrom, 105u);
}

TEST_F(ProcessorTest, AStatusByteOnTheLockedCableEndsTheLock)
{
    Push(2, {0xF0, 0x01, 0x02});
    Push(2, {0x90, 0x30, 0x40}); // not a continuation: the SysEx has ended, badly
    Push(3, {0x91, 0x30, 0x40});
    Run(5);
    // The choice is among all cables again: cable 3's buffer is emptier, so it is
    // due first.
    EXPECT_TRUE(testing_helpers::BytesEqual({0xF5, 0x02, 0xF0, 0x01, 0x02, 0xF5, 0x03, 0x91, 0x30, 0x40, 0xF5, 0x02,
                                             0x90, 0x30, 0x40},
                                            Data(stream)));
}

TEST_F(ProcessorTest, APortFedFasterThanItDrainsGetsAboutThreeBytesAFrameAndOthersGoFirst)
{
    Push(1, Notes(300, 0x20)); // 900 bytes
    // Fill port 1's modelled buffer: 192 bytes go at the frame's pace first.
    while (byCable[1].size() < 400)
        Parse(Prepare());
    const size_t before = byCable[1].size();
    const UInt64 from = next;
    for (int i = 0; i < 100; ++i)
        Parse(Prepare());
    const double perFrame = static_cast<double>(byCable[1].size() - before) / static_cast<double>(next - from);
    EXPECT_GT(perFrame, 2.9);
    EXPECT_LT(perFrame, 3.3);
    // A packet on another port is due earlier than the full port's next byte: it goes
    // first, in the next frame, once port 1's packet lets the cable go.
    Push(6, {0xC5, 0x07});
    Run();
    EXPECT_EQ(byCable[6], (Bytes{0xC5, 0x07}));
}

TEST_F(ProcessorTest, AllCablesCountsAgainstEveryPort)
{
    // 300 bytes on cable 0 fill the model of every port: 30 bytes for port 7 then go
    // at the port's wire rate, where on an idle port they would go in one frame.
    Push(0, Notes(100, 0x10));
    Run();
    Push(7, Notes(10, 0x11));
    Run();
    ASSERT_EQ(byCable[7], Notes(10, 0x11));
    const auto first = std::find(cableOfByte.begin(), cableOfByte.end(), 7) - cableOfByte.begin();
    EXPECT_GE(frameOfByte.back() - frameOfByte[static_cast<size_t>(first)], 5u);
}

TEST_F(ProcessorTest, AClientsCableSelectAndTheBytesOfThatMessageNeverReachTheWire)
{
    Push(2, {0x90, 0x30, 0x40, 0xF5, 0x03, 0x41, 0x90, 0x31, 0x40});
    Run();
    EXPECT_TRUE(testing_helpers::BytesEqual({0xF5, 0x02, 0x90, 0x30, 0x40, 0x90, 0x31, 0x40}, Data(stream)))
        << "the status after F5 goes out whole, as the unit's running status was cleared";
}

TEST_F(ProcessorTest, AfterALostWriteTheCableIsSelectedAndTheStatusSentAgain)
{
    Push(5, {0x90, 0x30, 0x40});
    Run();
    processor.ForgetRunningStatus();
    stream.clear();
    Push(5, {0x90, 0x31, 0x40});
    Run();
    EXPECT_TRUE(testing_helpers::BytesEqual({0xF5, 0x05, 0x90, 0x31, 0x40}, Data(stream)));
}

TEST_F(ProcessorTest, RunningStatusIsSentAgainFiveSecondsAfterItWasSet)
{
    Push(1, {0x90, 0x30, 0x40});
    Run();
    stream.clear();
    next += 6000; // six seconds of frames later
    Push(1, {0x90, 0x31, 0x40});
    Run();
    EXPECT_TRUE(testing_helpers::BytesEqual({0x90, 0x31, 0x40}, Data(stream)));
}

TEST_F(ProcessorTest, AFrameOfThreeBytesCarriesOneMidiByteAndASelectOverTwoFrames)
{
    RackmountOutputProcessor small(128);
    const Bytes note = {0x90, 0x30, 0x40};
    std::vector<uint32_t> storage(8);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    small.PushPacket(*MIDIPacketListAdd(list, 32, MIDIPacketListInit(list), 0, note.size(), note.data()), 4, 0);
    Bytes wire;
    for (UInt64 frame = kFirstFrame; !small.Empty() && wire.size() < 10; ++frame) {
        Byte bytes[3] = {};
        ASSERT_EQ(small.PrepareOutput(bytes, 3, frame, Start(frame), Start(frame) + kFrameNs), 3u);
        wire.push_back(bytes[0]);
        EXPECT_EQ(bytes[2], static_cast<Byte>(frame));
    }
    EXPECT_TRUE(testing_helpers::BytesEqual({0xF5, 0x04, 0x90, 0x30, 0x40}, wire));
}

TEST_F(ProcessorTest, APacketDueLaterWaitsBehindFillersForItsSlot)
{
    Push(0, {0xF8});
    Run();
    stream.clear();
    const UInt64 at = Start(next) + kFrameNs / 2; // the middle of the next frame
    Push(0, {0xFA}, at);
    const Frame frame = Prepare();
    ASSERT_EQ(frame.bytes.size(), kFrameBytes);
    // 14 slots of 1/14 ms: the byte goes in the slot around its time.
    const auto slot = std::find(frame.bytes.begin(), frame.bytes.end(), 0xFA) - frame.bytes.begin();
    EXPECT_GE(slot, 6);
    EXPECT_LE(slot, 8);
}

} // namespace
