// The time-code generator against the FireWire engine's clock: quarter frames at all
// six frame formats decoded by the test's own reader and compared with the clock,
// each stamped at its quarter frame's time; start, stop and locate; full frames while
// the clock stands; silence without time code; a clock whose record goes stale. The
// conversions on their own, at their edges.

#include "MTCGenerator.h"
#include "MtcDecoder.h"

#include "FireWireEngine.h"
#include "ServerFixture.h"

#include "DriverHostTime.h"
#include "IOKitLib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using mtc_test::Decoded;
using mtc_test::Message;

TEST(MTCConversionsTest, FramesSamplesAndTimeCodesAtTheirEdges)
{
    UInt32 toFrame = 0;
    EXPECT_EQ(mtc::ConvertSampleToNextFrame(1600 * 5, 48000, 3, toFrame), 5u);
    EXPECT_EQ(toFrame, 0u);
    EXPECT_EQ(mtc::ConvertSampleToNextFrame(1601, 48000, 3, toFrame), 2u);
    EXPECT_EQ(toFrame, 1599u);
    EXPECT_EQ(mtc::ConvertFrameToSample(3, 48000, 3), 4800u);
    EXPECT_EQ(mtc::ConvertFrameToSample(100000, 96000, 3), 320000000u) << "no 32-bit overflow on the way";
    EXPECT_EQ(mtc::ConvertQtrFrameToSample(5, 48000, 3), 2000u);
    EXPECT_EQ(mtc::ConvertFrameToSample(7, 48000, 4), 0u) << "no rate";

    struct Case {
        UInt64 frame;
        Byte frameFormat;
        Byte countFormat;
        int h, m, s, f;
    };
    const Case cases[] = {
        {1800, 2, 2, 0, 1, 0, 2},      {1799, 2, 2, 0, 0, 59, 29},  {6 * 2997, 2, 2, 0, 10, 0, 0},
        {108000, 3, 3, 1, 0, 0, 0},    {2592000, 3, 3, 0, 0, 0, 0}, {90000, 1, 1, 1, 0, 0, 0},
        {86399 * 24 + 23, 0, 0, 23, 59, 59, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const mtc::TimeCode code = mtc::ConvertFrameToTime(c.frame, c.frameFormat, c.countFormat);
        EXPECT_EQ((std::vector<int>{code.hours, code.minutes, code.seconds, code.frames}),
                  (std::vector<int>{c.h, c.m, c.s, c.f}));
    }
    EXPECT_EQ(mtc::TimeCodeType(1, 1), 1);
    EXPECT_EQ(mtc::TimeCodeType(0, 0), 0);
    EXPECT_EQ(mtc::TimeCodeType(5, 0), 0);
    EXPECT_EQ(mtc::TimeCodeType(2, 2), 2);
    EXPECT_EQ(mtc::TimeCodeType(3, 2), 2);
    EXPECT_EQ(mtc::TimeCodeType(3, 3), 3);
}

// A MIDI source of a test driver, a client listening to it, and an engine whose record
// is mapped as the driver maps it.
class MTCGeneratorTest : public coremidi_test::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        fSource = startDriver()->sources[0];
        MIDIClientCreate(CFSTR("mtc test"), nullptr, nullptr, &fClient);
        MIDIInputPortCreate(fClient, CFSTR("mtc test.input"), &MTCGeneratorTest::Read, this, &fInput);
        MIDIPortConnectSource(fInput, fSource, nullptr);
    }
    void TearDown() override
    {
        fGenerator.reset();
        if (fConnection != 0)
            IOServiceClose(fConnection);
        fEngine.reset();
        MIDIClientDispose(fClient);
        ServerTest::TearDown();
    }

    hardware::FireWireEngine& Engine(const hardware::FireWireEngineSettings& settings = {})
    {
        if (!fEngine) {
            fEngine = std::make_unique<hardware::FireWireEngine>(settings);
            EXPECT_EQ(IOServiceOpen(fEngine->Service(), mach_task_self(), hardware::FireWireEngine::kUserClientType,
                                    &fConnection),
                      KERN_SUCCESS);
            mach_vm_address_t address = 0;
            mach_vm_size_t size = 0;
            EXPECT_EQ(IOConnectMapMemory(fConnection, 1, mach_task_self(), &address, &size, kIOMapAnywhere),
                      KERN_SUCCESS);
            EXPECT_EQ(size, 56u);
            fRecord = reinterpret_cast<Byte*>(address);
        }
        return *fEngine;
    }
    // Once the engine has published its record, so the first pass finds it.
    void StartGenerator()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (fEngine->RecordUpdates() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fGenerator = std::make_unique<MTCGenerator>(fRecord, fSource);
        fGenerator->Start();
    }
    static void Read(const MIDIPacketList* list, void* refCon, void*)
    {
        auto* self = static_cast<MTCGeneratorTest*>(refCon);
        std::lock_guard<std::mutex> lock(self->fMutex);
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            self->fMessages.push_back(Message{packet->timeStamp, {packet->data, packet->data + packet->length}});
    }
    std::vector<Message> Take()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return std::move(fMessages);
    }
    std::vector<Message> Collect(int milliseconds)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return Take();
    }
    static std::vector<Decoded> FullFrames(const std::vector<Message>& messages)
    {
        std::vector<Decoded> codes;
        for (const Message& message : messages) {
            Decoded code;
            if (mtc_test::DecodeFullFrame(message, code))
                codes.push_back(code);
        }
        return codes;
    }

    MIDIEndpointRef fSource = 0;
    MIDIClientRef fClient = 0;
    MIDIPortRef fInput = 0;
    std::unique_ptr<hardware::FireWireEngine> fEngine;
    io_connect_t fConnection = 0;
    Byte* fRecord = nullptr;
    std::unique_ptr<MTCGenerator> fGenerator;
    std::mutex fMutex;
    std::vector<Message> fMessages;
};

struct FormatCase {
    Byte frameFormat;
    Byte countFormat;
    uint32_t rate;
    double framesPerSecond; // real
    int nominalFps;
    bool drop;
    int rateCode;
    double startSeconds; // where the clock starts
};

TEST_F(MTCGeneratorTest, QuarterFramesAtEveryFrameFormatCarryTheClocksTimeAtTheirOwnTimes)
{
    const FormatCase cases[] = {
        {0, 0, 48000, 24.0, 24, false, 0, 3599.5},          // 24 fps, across an hour
        {1, 1, 44100, 25.0, 25, false, 1, 59.6},            // 25 fps at 44.1 kHz, across a minute
        {2, 2, 48000, 30000.0 / 1001, 30, true, 2, 59.55},  // drop frame across its first dropped minute
        {3, 3, 96000, 30.0, 30, false, 3, 600.0 - 0.3},     // 30 fps at 96 kHz
        {5, 0, 48000, 24000.0 / 1001, 24, false, 0, 10.0},  // 23.976 counted at 24
        {3, 2, 0, 30.0, 30, true, 2, 17982 / 30.0 - 0.4},   // rate 0 read as 48 kHz; drop count
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameFormat) + "/" + std::to_string(c.countFormat));
        fGenerator.reset();
        if (fConnection != 0)
            IOServiceClose(fConnection);
        fConnection = 0;
        fEngine.reset();
        hardware::FireWireEngine& engine = Engine();
        engine.SetSampleRate(c.rate);
        engine.SetFormat(c.frameFormat, c.countFormat);
        const double rate = c.rate != 0 ? c.rate : 48000.0;
        engine.Locate(static_cast<uint64_t>(c.startSeconds * rate));
        engine.Run();
        Take();
        StartGenerator();
        // A generator that found the clock standing looks again within a second.
        const std::vector<Message> messages = Collect(1700);
        const auto sequences = mtc_test::DecodeQuarterFrames(messages);
        ASSERT_GE(sequences.size(), 5u) << messages.size() << " messages, the first "
                                        << (messages.empty() ? 0 : messages[0].bytes.size()) << " bytes long";
        int64_t previousFrame = -1;
        size_t pieces = 0;
        size_t exact = 0;
        size_t consecutive = 0;
        for (const mtc_test::Sequence& sequence : sequences) {
            // The frame whose time code the sequence carries, near the clock's frame at
            // its first piece (which a generator woken late stamps later).
            const auto near = static_cast<int64_t>(
                std::llround(engine.PositionAt(sequence.times[0]) * c.framesPerSecond / rate));
            int64_t frame = -1;
            for (int64_t candidate = std::max<int64_t>(near - 3, 0); candidate <= near + 3 && frame < 0; ++candidate) {
                if (Text(mtc_test::TimeCodeOfCount(static_cast<uint64_t>(candidate), c.nominalFps, c.drop,
                                                   c.rateCode)) == Text(sequence.code))
                    frame = candidate;
            }
            ASSERT_GE(frame, 0) << Text(sequence.code) << " is not the clock's time near frame " << near;
            EXPECT_EQ(frame % 2, 0) << "sequences begin on even frames";
            consecutive += previousFrame >= 0 && frame == previousFrame + 2 ? 1 : 0;
            previousFrame = frame;
            for (int piece = 0; piece < 8; ++piece) {
                // The ideal time of quarter frame q: where the clock is at q quarters.
                const double quarter = static_cast<double>(frame * 4 + piece);
                const double ideal = engine.TimeOfPosition(quarter * rate / (4 * c.framesPerSecond));
                const double error = std::fabs(static_cast<double>(sequence.times[piece]) - ideal);
                ++pieces;
                exact += error <= 1e9 / rate + 2 ? 1 : 0;
            }
        }
        // A generator woken later than a quarter frame stamps it with the record's
        // time, which it has passed, and may resync: rare, but not never on a loaded
        // machine.
        EXPECT_GE(consecutive * 10, (sequences.size() - 1) * 9);
        EXPECT_GE(exact * 10, pieces * 9) << exact << " of " << pieces << " within a sample of their ideal time";
    }
}

TEST_F(MTCGeneratorTest, StopFinishesTheSequenceThenFullFramesComeOnceASecondAndLocateResyncs)
{
    hardware::FireWireEngine& engine = Engine();
    engine.Locate(48000 * 100); // 00:01:40:00 at 30 fps
    engine.Run();
    StartGenerator();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    engine.Stop();
    const double stoppedAt = engine.PositionAt(MIDIGetCurrentHostTime());
    std::vector<Message> messages = Collect(2300);
    // The sequence going on is finished: the quarter frames before the first full
    // frame make whole sequences.
    size_t quarterFrames = 0;
    size_t firstFull = messages.size();
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].bytes.size() == 10) {
            firstFull = std::min(firstFull, i);
        } else if (firstFull == messages.size()) {
            ++quarterFrames;
        }
    }
    const auto allBeforeStop = [&] {
        size_t count = 0;
        for (const Message& m : messages)
            count += m.bytes.size() == 2 ? 1 : 0;
        return count;
    }();
    EXPECT_EQ(quarterFrames, allBeforeStop) << "no quarter frame after the first full frame";
    const std::vector<Decoded> full = FullFrames(messages);
    ASSERT_GE(full.size(), 2u);
    EXPECT_LE(full.size(), 3u) << "about one a second";
    const auto standing = static_cast<uint64_t>(std::floor(stoppedAt / 1600));
    EXPECT_EQ(Text(full[0]), Text(mtc_test::TimeCodeOfCount(standing, 30, false, 3)));
    for (size_t i = 1; i < messages.size(); ++i) {
        if (messages[i].bytes.size() == 10 && messages[i - 1].bytes.size() == 10) {
            const double apart = static_cast<double>(messages[i].timeStamp - messages[i - 1].timeStamp) / 1e9;
            EXPECT_NEAR(apart, 1.0, 0.1);
        }
    }
    // The first full frame comes at most about a second after the last quarter frame
    // (sooner when the clock stopped at a sequence's end: a second after the last
    // full frame, here the generator's start).
    ASSERT_LT(firstFull, messages.size());
    ASSERT_GT(firstFull, 0u);
    const double gap = static_cast<double>(messages[firstFull].timeStamp - messages[firstFull - 1].timeStamp) / 1e9;
    EXPECT_GT(gap, 0.5);
    EXPECT_LT(gap, 1.1);

    // Located far ahead while running: the next sequence starts at the clock's frame.
    // (Standing, the generator looks at the clock about once a second.)
    engine.Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    engine.Locate(48000 * 3600);
    Take();
    messages = Collect(500);
    const auto sequences = mtc_test::DecodeQuarterFrames(messages);
    ASSERT_GE(sequences.size(), 3u);
    const mtc_test::Sequence& last = sequences.back();
    const auto frame = static_cast<uint64_t>(std::llround(engine.PositionAt(last.times[0]) / 1600));
    EXPECT_EQ(Text(last.code), Text(mtc_test::TimeCodeOfCount(frame, 30, false, 3)));
    EXPECT_EQ(last.code.hours, 1);
}

TEST_F(MTCGeneratorTest, WithoutTimeCodeNothingIsSentAndAStaleOrRatelessClockNeverFloods)
{
    hardware::FireWireEngine& engine = Engine();
    engine.SetEnabled(false);
    engine.Run();
    StartGenerator();
    EXPECT_TRUE(Collect(1200).empty()) << "not enabled: silent";

    // Running, then the engine stops updating its record: taken as stopped.
    engine.SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.SetStale(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Take();
    std::vector<Message> messages = Collect(2100);
    EXPECT_LE(messages.size(), 3u) << "full frames about once a second, no flood";
    for (const Message& message : messages)
        EXPECT_EQ(message.bytes.size(), 10u);

    // A frame format without a rate: full frames of 00:00:00:00, no quarter frames.
    engine.SetStale(false);
    engine.SetFormat(4, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Take();
    messages = Collect(2100);
    EXPECT_GE(messages.size(), 1u);
    EXPECT_LE(messages.size(), 3u);
    for (const Decoded& code : FullFrames(messages))
        EXPECT_EQ(Text(code), "00:00:00:00/3");
}

} // namespace
