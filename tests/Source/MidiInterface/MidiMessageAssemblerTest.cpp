// The reassembly of received packets into SysEx messages and time code.

#include "MidiMessageAssembler.h"

#include "ByteCompare.h"
#include "MidiStreamModel.h"
#include "SysExPieces.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using State = MidiMessageAssembler::SysExState;
using testing_helpers::InPieces;
using testing_helpers::SysExOfSize;

// Records what the assembler hands on; can feed it again from inside a message.
class Recorder : public MidiMessageAssembler::Receiver {
public:
    void SysExAssembled(uint8_t* data, uint32_t size) override
    {
        messages.emplace_back(data, data + size);
        if (duringMessage) {
            // Moved to a local first: the hook is meant for one message, and assigning the member
            // while it runs does not destroy the running function.
            auto hook = std::move(duringMessage);
            hook(data, size);
        }
    }
    void TimeCodeAssembled(SYNCCOUNT time) override { times.push_back(time); }

    std::vector<Bytes> messages;
    std::vector<SYNCCOUNT> times;
    std::function<void(uint8_t*, uint32_t)> duringMessage;
};

class MidiMessageAssemblerTest : public ::testing::Test {
protected:
    void Feed(const Bytes& packet) { assembler_.FeedPacket(packet.data(), static_cast<uint32_t>(packet.size())); }
    void Feed(const std::vector<Bytes>& packets)
    {
        for (const Bytes& packet : packets)
            Feed(packet);
    }

    Recorder recorder_;
    MidiMessageAssembler assembler_{recorder_};
};

// 23:59:58 frame 29 at 30 fps: rate code 3 in bits 5 and 6 of the hours byte.
constexpr uint8_t kNibbles[8] = {0xD, 0x1, 0xA, 0x3, 0xB, 0x3, 0x7, 0x7};
// The nibbles pair up low one first: 0xD and 0x1 give frame 0x1D = 29, 0xA and 0x3 give 0x3A = 58
// seconds, 0xB and 0x3 give 0x3B = 59 minutes. 0x7 and 0x7 give 0x77, whose low five bits are 23;
// the hours field keeps the whole byte, rate bits included.
constexpr SYNCCOUNT kTime = MakeSyncCount(0x77, 59, 58, 29);

// The piece number goes into the high nibble: piece 4 becomes 0xF1, 0x4B. It has to be 0 to 7,
// since it indexes kNibbles.
Bytes QuarterFrame(uint8_t piece) { return {0xF1, static_cast<uint8_t>(piece << 4 | kNibbles[piece])}; }

std::vector<Bytes> QuarterFrames(std::initializer_list<uint8_t> pieces)
{
    std::vector<Bytes> packets;
    for (uint8_t piece : pieces)
        packets.push_back(QuarterFrame(piece));
    return packets;
}

} // namespace

TEST_F(MidiMessageAssemblerTest, PacketSequencesReassembleIntoTheRightMessages)
{
    const Bytes note = {0x90, 0x40, 0x7F};
    // Real-time bytes are taken out wherever they stand. F7 ends a message whether or not an F0
    // began it, so a lone F7 is a message of one byte. Another status byte drops the part
    // collected so far, and data after it counts as a new message: after the note, 3 and F7 arrive
    // without 1 and 2.
    const struct {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> expected;
    } cases[] = {
        {"three pieces", {{0xF0, 1, 2}, {3, 4}, {5, 0xF7}}, {{0xF0, 1, 2, 3, 4, 5, 0xF7}}},
        {"clock, active sensing and reset between pieces",
         {{0xF0, 1}, {0xF8}, {2}, {0xFE}, {0xFF}, {3, 0xF7}},
         {{0xF0, 1, 2, 3, 0xF7}}},
        {"real-time bytes inside a piece", {{0xF0, 1, 0xF8, 2}, {0xFA, 3, 0xF7}}, {{0xF0, 1, 2, 3, 0xF7}}},
        {"a real-time byte after the F7", {{0xF0, 1, 0xF7, 0xF8}}, {{0xF0, 1, 0xF7}}},
        {"a lone F7 completes a message in progress", {{0xF0, 1, 2}, {0xF7}}, {{0xF0, 1, 2, 0xF7}}},
        {"a lone F7 with nothing in progress", {{0xF7}}, {{0xF7}}},
        {"data without F0 is passed on as received", {{1, 2, 0xF7}}, {{1, 2, 0xF7}}},
        {"a note drops the incomplete part", {{0xF0, 1, 2}, note, {3, 0xF7}}, {{3, 0xF7}}},
        {"a new F0 starts over", {{0xF0, 1, 2}, {0xF0, 9, 0xF7}}, {{0xF0, 9, 0xF7}}},
        {"a quarter frame drops the incomplete part", {{0xF0, 1}, {0xF1, 0x00}, {0xF0, 2, 0xF7}}, {{0xF0, 2, 0xF7}}},
        {"channel, song and three-byte F1 packets never arrive", {note, {0xF2, 1, 2}, {0xF1, 1, 2}}, {}},
        {"real-time only, and empty packets", {{0xF8}, {0xFC}, {}}, {}},
        {"a 200-byte packet", {SysExOfSize(200)}, {SysExOfSize(200)}},
    };
    for (const auto& row : cases) {
        Recorder recorder;
        MidiMessageAssembler assembler(recorder);
        for (const Bytes& packet : row.packets)
            assembler.FeedPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        ASSERT_EQ(recorder.messages.size(), row.expected.size()) << row.what;
        for (size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_BYTES_EQ(row.expected[i], recorder.messages[i]) << row.what;
        EXPECT_TRUE(recorder.times.empty()) << row.what;
    }
}

TEST_F(MidiMessageAssemblerTest, DriverSizedPiecesOfEveryLengthArriveWhole)
{
    for (size_t size : {32u, 33u, 64u, 65u, 585u}) {
        const Bytes message = SysExOfSize(size);
        Recorder recorder;
        MidiMessageAssembler assembler(recorder);
        for (const Bytes& piece : InPieces(message)) {
            assembler.FeedPacket(piece.data(), static_cast<uint32_t>(piece.size()));
            const uint8_t clock = 0xF8;
            // The clock also follows the last piece, when nothing is in progress; it must neither
            // end a message nor add a byte to it.
            assembler.FeedPacket(&clock, 1);
        }
        ASSERT_EQ(recorder.messages.size(), 1u) << size << " bytes";
        EXPECT_BYTES_EQ(message, recorder.messages[0]) << size << " bytes";
    }
}

TEST_F(MidiMessageAssemblerTest, TheStateFollowsTheMessageInProgress)
{
    EXPECT_EQ(assembler_.State(), State::idle);
    Feed(Bytes{0xF8});
    EXPECT_EQ(assembler_.State(), State::idle) << "real-time bytes start nothing";
    Feed(Bytes{0xF0, 1});
    EXPECT_EQ(assembler_.State(), State::collecting);
    Feed(Bytes{0xF8});
    EXPECT_EQ(assembler_.State(), State::collecting) << "nor do they end anything";
    Feed(Bytes{2, 0xF7});
    EXPECT_EQ(assembler_.State(), State::idle);
    Feed(Bytes{0xF0, 1});
    // Clearing forgets the F0 and 1 but does not start discarding, so the 2 and F7 fed next are
    // collected as a message of their own.
    assembler_.ClearSysEx();
    EXPECT_EQ(assembler_.State(), State::idle);
    Feed(Bytes{2, 0xF7});
    ASSERT_EQ(recorder_.messages.size(), 2u);
    EXPECT_BYTES_EQ((Bytes{2, 0xF7}), recorder_.messages[1]) << "a cleared message is gone";
}

TEST_F(MidiMessageAssemblerTest, AnOverlongSysExIsDroppedToItsEndAndTheNextOneArrives)
{
    const Bytes piece(1000, 0x11);
    for (const bool endsWithLoneF7 : {true, false}) {
        SCOPED_TRACE(endsWithLoneF7 ? "ended by a lone F7" : "ended inside its last piece");
        recorder_.messages.clear();
        Feed(Bytes{0xF0});
        // The pieces hold no status byte, so only the size can stop the collecting. Going 5000
        // bytes past the limit makes several whole pieces arrive while the rest is being
        // discarded.
        for (size_t sent = 0; sent < MidiMessageAssembler::kMaxSysExBytes + 5000; sent += piece.size())
            Feed(piece);
        EXPECT_EQ(assembler_.State(), State::discarding);
        // The F7 that ends an overlong message is used up by it; it is not handed on as a lone F7
        // is when nothing is in progress.
        Feed(endsWithLoneF7 ? Bytes{0xF7} : Bytes{0x11, 0x11, 0xF7});
        EXPECT_EQ(assembler_.State(), State::idle);
        EXPECT_TRUE(recorder_.messages.empty());
        Feed(Bytes{0xF0, 1, 0xF7});
        ASSERT_EQ(recorder_.messages.size(), 1u);
        EXPECT_BYTES_EQ((Bytes{0xF0, 1, 0xF7}), recorder_.messages[0]);
    }
    const Bytes longest = SysExOfSize(MidiMessageAssembler::kMaxSysExBytes);
    Feed(longest);
    // Each pass of the loop clears the messages at its start, so one is left from the second pass
    // and the longest one is at index 1.
    ASSERT_EQ(recorder_.messages.size(), 2u) << "a message of exactly the limit arrives";
    EXPECT_BYTES_EQ(longest, recorder_.messages[1]);
}

TEST_F(MidiMessageAssemblerTest, AStatusByteDropsTheRestOfAnOverlongMessage)
{
    Feed(Bytes{0xF0});
    Feed(Bytes(MidiMessageAssembler::kMaxSysExBytes + 10, 0x22));
    ASSERT_EQ(assembler_.State(), State::discarding);
    Feed(Bytes{0x90, 0x40, 0x7F});
    EXPECT_EQ(assembler_.State(), State::idle);
    // Were the rest still being discarded, this F7 would only end it and nothing would arrive.
    Feed(Bytes{0x33, 0xF7});
    ASSERT_EQ(recorder_.messages.size(), 1u) << "data after the status byte is a message of its own";
    EXPECT_BYTES_EQ((Bytes{0x33, 0xF7}), recorder_.messages[0]);
}

TEST_F(MidiMessageAssemblerTest, QuarterFramesMakeOneTimeAfterAFullRun)
{
    // All rows fit one rule: a time is handed on at a piece 7, once eight or more quarter frames
    // have come since the last time. A late start counts 4 at its first piece 7 and 12 at the
    // next. Backwards, the first 7 is frame one and the last is frame nine. In the last row 0xF1,
    // 0xF8 is not counted, so piece 7 is only the seventh. 0x5C puts 0xC in piece 5, which 0x53
    // then overwrites.
    const struct {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<SYNCCOUNT> expected;
    } cases[] = {
        {"pieces 0 to 7", QuarterFrames({0, 1, 2, 3, 4, 5, 6, 7}), {kTime}},
        {"two full runs", QuarterFrames({0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}), {kTime, kTime}},
        {"four pieces are not a time", QuarterFrames({4, 5, 6, 7}), {}},
        {"a late start waits for a later full run", QuarterFrames({4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}), {kTime}},
        {"running backwards, a time once the next piece 7 comes", QuarterFrames({7, 6, 5, 4, 3, 2, 1, 0, 7}), {kTime}},
        {"a piece that comes twice replaces its own nibble only",
         {QuarterFrame(0), QuarterFrame(1), QuarterFrame(2), QuarterFrame(3), QuarterFrame(4), {0xF1, 0x5C},
          QuarterFrame(5), QuarterFrame(6), QuarterFrame(7)},
         {kTime}},
        {"pieces above 7 count but fill nothing",
         {QuarterFrame(0), QuarterFrame(1), QuarterFrame(2), QuarterFrame(3), QuarterFrame(4), QuarterFrame(5),
          {0xF1, 0x90}, QuarterFrame(6), QuarterFrame(7)},
         {kTime}},
        {"an F1 whose data byte is missing is no quarter frame",
         {QuarterFrame(0), QuarterFrame(1), QuarterFrame(2), QuarterFrame(3), QuarterFrame(4), QuarterFrame(5),
          {0xF1, 0xF8}, QuarterFrame(7)},
         {}},
    };
    for (const auto& row : cases) {
        Recorder recorder;
        MidiMessageAssembler assembler(recorder);
        for (const Bytes& packet : row.packets)
            assembler.FeedPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        EXPECT_EQ(recorder.times, row.expected) << row.what;
        EXPECT_TRUE(recorder.messages.empty()) << row.what;
    }
}

TEST_F(MidiMessageAssemblerTest, QuarterFramesBetweenPiecesDropTheMessageButNotTheTime)
{
    // These four count towards the time although a SysEx starts after them; pieces 4 to 7 then
    // drop 0xF0, 1, 2 and complete the eight.
    Feed(QuarterFrames({0, 1, 2, 3}));
    Feed(Bytes{0xF0, 1, 2});
    Feed(QuarterFrames({4, 5, 6, 7}));
    Feed(Bytes{3, 0xF7});
    EXPECT_EQ(recorder_.times, (std::vector<SYNCCOUNT>{kTime}));
    ASSERT_EQ(recorder_.messages.size(), 1u);
    EXPECT_BYTES_EQ((Bytes{3, 0xF7}), recorder_.messages[0]);
}

TEST_F(MidiMessageAssemblerTest, FeedingAgainFromInsideAMessageNeitherChangesItNorLosesTheNext)
{
    const Bytes first = SysExOfSize(40);
    const Bytes second = SysExOfSize(70);
    // The test needs exactly three pieces: one is fed inside the first message and two after it.
    const std::vector<Bytes> secondPieces = InPieces(second);
    Bytes seenAfterNestedFeed;
    // The hook runs while FeedPacket is still handing on the first message. Taking the bytes only
    // after the nested feed shows that collecting a new message does not overwrite the buffer the
    // receiver was given.
    recorder_.duringMessage = [&](uint8_t* data, uint32_t size) {
        Feed(secondPieces[0]);
        seenAfterNestedFeed.assign(data, data + size);
    };
    Feed(InPieces(first));
    // The second message began inside the hook, so its state has to outlive the return of the
    // outer FeedPacket; resetting it after the hand-over would lose the F0 piece.
    Feed(secondPieces[1]);
    Feed(secondPieces[2]);

    EXPECT_BYTES_EQ(first, seenAfterNestedFeed);
    ASSERT_EQ(recorder_.messages.size(), 2u);
    EXPECT_BYTES_EQ(first, recorder_.messages[0]);
    EXPECT_BYTES_EQ(second, recorder_.messages[1]);
}

TEST_F(MidiMessageAssemblerTest, RandomStreamsGiveTheTimesAndMessagesAnIndependentParserReads)
{
    // std::mt19937 gives the same numbers for a given seed everywhere, and the plain remainder in
    // pick keeps that, so a failing stream index can be run again.
    std::mt19937 random(20260519);
    const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    for (int streamIndex = 0; streamIndex < 2000; ++streamIndex) {
        const std::vector<Bytes> packets = testing_helpers::MidiPacketsOfMessages(60, pick);
        Bytes stream;
        Recorder recorder;
        MidiMessageAssembler assembler(recorder);
        for (const Bytes& packet : packets) {
            // The independent parser gets the bytes joined, without packet boundaries, while the
            // assembler gets them packet by packet.
            stream.insert(stream.end(), packet.begin(), packet.end());
            assembler.FeedPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        }
        const testing_helpers::MidiStreamContent expected = testing_helpers::ReadMidiStream(stream);
        ASSERT_EQ(recorder.times, expected.times) << "stream " << streamIndex;
        ASSERT_EQ(recorder.messages, expected.sysEx) << "stream " << streamIndex;
    }
}

TEST_F(MidiMessageAssemblerTest, AQuarterFrameSharingItsPacketWithRealTimeBytesCounts)
{
    // Rows: where the real-time bytes stand in the first piece's packet.
    const Bytes firstPackets[] = {{0xF8, 0xF1, 0x01}, {0xF1, 0xF8, 0x01}, {0xF1, 0x01, 0xFE}, {0xFA, 0xF1, 0xFC, 0x01}};
    // Without the real-time bytes each row is 0xF1, 0x01: piece 0 with nibble 1.
    for (const Bytes& first : firstPackets) {
        Recorder recorder;
        MidiMessageAssembler assembler(recorder);
        assembler.FeedPacket(first.data(), static_cast<uint32_t>(first.size()));
        // Pieces 1 to 7 carry nibble 0. If the first packet were not counted, piece 7 would be the
        // seventh and no time would come; the frame number 1 can come only from that packet.
        for (uint8_t piece = 1; piece < 8; ++piece) {
            const Bytes next = {0xF1, static_cast<uint8_t>(piece << 4)};
            assembler.FeedPacket(next.data(), static_cast<uint32_t>(next.size()));
        }
        ASSERT_EQ(recorder.times.size(), 1u) << testing::PrintToString(first);
        EXPECT_EQ(recorder.times[0], MakeSyncCount(0, 0, 0, 1));
    }
}

TEST_F(MidiMessageAssemblerTest, AReplacedTimeIsTheValueThatLaterQuarterFramesComplete)
{
    // A device's own time-code reply: 01:02:03 frame 4.
    assembler_.ReplaceTimeCode(MakeSyncCount(1, 2, 3, 4));
    EXPECT_TRUE(recorder_.times.empty()) << "replacing hands nothing on";
    // Piece 2 (the low nibble of the seconds) is lost and piece 1 comes twice:
    // the seconds keep the replaced low nibble.
    Feed(QuarterFrames({0, 1, 1, 3, 4, 5, 6, 7}));
    // Eight frames came, so a time is handed on. The seconds join the replaced low nibble 3 with
    // piece 3's nibble 3: 0x33 = 51, not 58. The pieces overwrite the other fields completely.
    EXPECT_EQ(recorder_.times, (std::vector<SYNCCOUNT>{MakeSyncCount(0x77, 59, 0x33, 29)}));
}
