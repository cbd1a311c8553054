// MIDI through the rack pipes: what reaches the unit's ports and when (the throttle,
// the SysEx lock, cable selects, running status, keep-alive frames, lost writes), and
// what the unit sends back (cables, the sync port, time stamps, hostile notifications).

#include "RackDriverFixture.h"

#include "ByteCompare.h"
#include "DriverHostTime.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

namespace {

using hardware::RackLinkUnit;
using hardware::RackUnitIdentity;
using hardware::RackUnitType;
using hardware::RackUsbLink;
using hardware::RackUsbLinkSettings;
using rack_test::Bytes;
using rack_test::RackDriverTest;
using rack_test::Received;
using rack_test::WaitUntil;
using driver_test::Notes;

constexpr uint64_t kMs = 1'000'000;

// Bytes per cable, in the order the unit received them.
std::map<int32_t, Bytes> ByCable(const std::vector<RackUsbLink::WireByte>& capture)
{
    std::map<int32_t, Bytes> cables;
    for (const RackUsbLink::WireByte& wire : capture)
        cables[wire.cable].push_back(wire.byte);
    return cables;
}

Bytes SysEx(size_t length, uint8_t fill)
{
    Bytes bytes(length, fill);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

class RackTrafficTest : public RackDriverTest {
protected:
    // A link of two type-3 units: MIDI ports 1 to 16.
    void StartTwoUnits()
    {
        RackUsbLinkSettings link;
        RackUnitIdentity first;
        first.gsid = 1;
        first.identityWord = 0x3301;
        RackUnitIdentity second;
        second.gsid = 2;
        second.identityWord = 0x3302;
        link.ports1To8 = RackLinkUnit::Modern(RackUnitType::kSync, first);
        link.ports9To16 = RackLinkUnit::Modern(RackUnitType::kSync, second);
        link.paced = false;
        Plug(link);
        StartDriver();
        ASSERT_TRUE(WaitForOnline(0));
        device = DeviceOfLink(0);
    }

    void StartOneUnit(uint8_t frameBytes = 64)
    {
        PlugUnit(RackUnitType::kSync, 0x3303, frameBytes);
        StartDriver();
        ASSERT_TRUE(WaitForOnline(0));
        device = DeviceOfLink(0);
    }

    RackUsbLink& Link() { return fHardware->Link(0); }

    // Waits until the unit has received `count` bytes on the cable since the capture began.
    std::vector<RackUsbLink::WireByte> CaptureUntil(int32_t cable, size_t count, int timeoutMs = 10000)
    {
        std::vector<RackUsbLink::WireByte> all;
        WaitUntil(
            [&] {
                for (RackUsbLink::WireByte& wire : Link().TakeCapture())
                    all.push_back(wire);
                size_t seen = 0;
                for (const RackUsbLink::WireByte& wire : all)
                    seen += wire.cable == cable ? 1 : 0;
                return seen >= count;
            },
            timeoutMs);
        Link().StopCapture();
        return all;
    }

    MIDIDeviceRef device = 0;
};

TEST_F(RackTrafficTest, SixteenPortsAtOnceGetEveryByteInOrderWithoutOverflowingTheUnit)
{
    StartTwoUnits();
    constexpr size_t kMessages = 200; // 600 bytes a port: about 0.2 s of wire time each
    Link().StartCapture();
    for (int32_t port = 1; port <= 16; ++port)
        fClient->Send(DestinationOfPort(device, port), Notes(kMessages, static_cast<uint8_t>(port)));
    const auto capture = CaptureUntil(16, 3 * kMessages);
    const auto cables = ByCable(capture);
    for (int32_t port = 1; port <= 16; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        ASSERT_EQ(cables.count(port), 1u);
        EXPECT_TRUE(testing_helpers::BytesEqual(Notes(kMessages, static_cast<uint8_t>(port)), cables.at(port)));
    }
    const RackUsbLink::Health health = Link().GetHealth();
    EXPECT_EQ(health.portOverflows, 0u);
    EXPECT_LE(health.mostBufferedBytes, RackUsbLink::kPortBufferBytes);
    EXPECT_EQ(health.counterGaps, 0u);
    EXPECT_EQ(health.frameByteMismatches, 0u);
}

TEST_F(RackTrafficTest, APortFedFasterThanItsWireGetsAboutThreeBytesAFrame)
{
    StartOneUnit();
    constexpr size_t kMessages = 400; // 1200 bytes: far beyond the 192 the throttle lets wait
    Link().StartCapture();
    fClient->Send(DestinationOfPort(device, 1), Notes(kMessages, 0x30));
    const auto capture = CaptureUntil(1, 3 * kMessages);
    ASSERT_TRUE(testing_helpers::BytesEqual(Notes(kMessages, 0x30), ByCable(capture)[1]));
    // Past the first 192 bytes the port is fed at its wire rate: the last byte reaches
    // the unit no sooner than the rest would have drained at 3.09 bytes a frame.
    const uint64_t first = capture.front().frame;
    const uint64_t last = capture.back().frame;
    EXPECT_GE(last - first, (3 * kMessages - 200) / 4);
    EXPECT_EQ(Link().GetHealth().portOverflows, 0u);
}

TEST_F(RackTrafficTest, ASysExIsNeverInterleavedWithOtherCablesAndClientsSysExStayWhole)
{
    StartTwoUnits();
    std::vector<std::unique_ptr<rack_test::RackClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::make_unique<rack_test::RackClient>());
    Link().StartCapture();
    {
        std::vector<std::thread> senders;
        for (int i = 0; i < 4; ++i) {
            senders.emplace_back([&, i] {
                // Two clients on one port, the others on ports of their own.
                const int32_t port = i < 2 ? 3 : 4 + i;
                for (int n = 0; n < 5; ++n)
                    clients[static_cast<size_t>(i)]->Send(DestinationOfPort(device, port),
                                                          SysEx(300, static_cast<uint8_t>(0x10 * i + n)));
            });
        }
        for (std::thread& sender : senders)
            sender.join();
    }
    const auto all = CaptureUntil(3, 2 * 5 * 300);
    // Walk the stream: while a cable is inside a SysEx, no other cable's byte comes.
    int32_t inside = -1;
    std::map<int32_t, std::vector<Bytes>> messages;
    for (const RackUsbLink::WireByte& wire : all) {
        if (inside >= 0) {
            ASSERT_EQ(wire.cable, inside) << "another cable's byte inside a SysEx";
        }
        if (wire.byte == 0xF0) {
            inside = wire.cable;
            messages[wire.cable].emplace_back();
        }
        if (inside >= 0)
            messages[wire.cable].back().push_back(wire.byte);
        if (wire.byte == 0xF7)
            inside = -1;
    }
    EXPECT_EQ(messages[3].size(), 10u);
    EXPECT_EQ(messages[6].size(), 5u);
    EXPECT_EQ(messages[7].size(), 5u);
    for (const auto& [cable, sent] : messages) {
        for (const Bytes& message : sent) {
            ASSERT_EQ(message.size(), 300u) << "cable " << cable;
            EXPECT_EQ(std::count(message.begin() + 1, message.end() - 1, message[1]), 298) << "one client's SysEx";
        }
    }
}

TEST_F(RackTrafficTest, ACableIsSelectedOnceAndRunningStatusUsedUntilAnotherSelect)
{
    StartOneUnit();
    Link().StartCapture();
    const MIDIEndpointRef port5 = DestinationOfPort(device, 5);
    fClient->Send(port5, {0x90, 0x3C, 0x40});
    fClient->Send(port5, {0x90, 0x3E, 0x40});
    const auto capture = CaptureUntil(5, 5);
    EXPECT_EQ(ByCable(capture)[5], (Bytes{0x90, 0x3C, 0x40, 0x3E, 0x40})) << "the second note's status left out";
}

TEST_F(RackTrafficTest, AScheduledPacketReachesTheUnitInTheFrameOfItsTimeStamp)
{
    StartOneUnit();
    // The kernel service moves a write that a busy machine held up past its frame to
    // the next one (a late write): only a packet written in time shows the frame the
    // driver chose, so a late one is sent again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint64_t lateBefore = fHardware->Service(0).LateWrites();
        Link().StartCapture();
        const uint64_t due = MIDIGetCurrentHostTime() + 30 * kMs;
        fClient->Send(DestinationOfPort(device, 2), {0xC0, 0x05}, due);
        const auto capture = CaptureUntil(2, 2);
        ASSERT_FALSE(capture.empty());
        if (fHardware->Service(0).LateWrites() != lateBefore)
            continue;
        const int64_t early = static_cast<int64_t>(due - capture.front().frameTimeNs);
        // Its frame began at most a frame before the time stamp, and not after it.
        EXPECT_GE(early, -static_cast<int64_t>(kMs / 2));
        EXPECT_LE(early, static_cast<int64_t>(2 * kMs));
        return;
    }
    FAIL() << "no packet was written in time";
}

TEST_F(RackTrafficTest, AClientsCableSelectNeverMovesTheUnitToAnotherCable)
{
    StartOneUnit();
    Link().StartCapture();
    fClient->Send(DestinationOfPort(device, 2), {0xF5, 0x03, 0x90, 0x40, 0x7F});
    const auto capture = CaptureUntil(2, 3);
    const auto cables = ByCable(capture);
    EXPECT_EQ(cables.count(3), 0u);
    EXPECT_EQ(cables.at(2), (Bytes{0x90, 0x40, 0x7F}));
}

TEST_F(RackTrafficTest, AfterALostWriteTheNextMessageGoesOutWholeOnItsOwnCable)
{
    StartOneUnit();
    Link().StartCapture();
    fClient->Send(DestinationOfPort(device, 2), {0x90, 0x30, 0x40});
    CaptureUntil(2, 3);
    // The write that would select cable 5 and set its running status is lost.
    fHardware->Service(0).RefuseWrites(1);
    Link().StartCapture();
    fClient->Send(DestinationOfPort(device, 5), {0x90, 0x41, 0x7F});
    ASSERT_TRUE(WaitUntil([&] { return fHardware->Service(0).RefusedWrites() == 1; }));
    fClient->Send(DestinationOfPort(device, 5), {0x90, 0x42, 0x7F});
    const auto capture = CaptureUntil(5, 3);
    const auto cables = ByCable(capture);
    EXPECT_EQ(cables.count(2), 0u) << "nothing strays onto the cable the unit was left on";
    EXPECT_EQ(cables.at(5), (Bytes{0x90, 0x42, 0x7F}));
}

TEST_F(RackTrafficTest, AnIdleUnitGetsAFrameOfFillersAboutEveryTwoSecondsAndAfterAFlush)
{
    StartOneUnit();
    const auto nextFrame = [&] {
        const uint64_t before = Link().GetHealth().frames;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitUntil([&] { return Link().GetHealth().frames > before; }, 2500));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    MIDIFlushOutput(0);
    nextFrame(); // the flush's, at the pipe's next wake
    const double gap = nextFrame();
    EXPECT_GT(gap, 1.7);
    EXPECT_LT(gap, 2.4);
}

TEST_F(RackTrafficTest, InputGoesToTheSourceOfItsCableStampedWithinAFrameOfItsArrival)
{
    StartOneUnit();
    for (int32_t port : {0, 3, 4})
        fClient->Listen(SourceOfPort(device, port));
    // Far enough ahead that the input is in the unit before it arrives at its jacks,
    // however long a busy machine holds this thread up.
    const uint64_t start = MIDIGetCurrentHostTime() + 50 * kMs;
    Link().InjectPortInput(3, {0x90, 0x40, 0x7F, 0x80, 0x40, 0x00}, start);
    Link().InjectPortInput(4, {0xF8, 0xB0, 0x07, 0x64, 0xF2, 0x10, 0x20, 0xF1, 0x21}, start);
    ASSERT_LT(MIDIGetCurrentHostTime(), start) << "the input was injected after it was to arrive";
    ASSERT_TRUE(fClient->WaitForBytes(SourceOfPort(device, 0), 4));
    ASSERT_TRUE(fClient->WaitForBytes(SourceOfPort(device, 4), 5));
    ASSERT_TRUE(fClient->WaitForBytes(SourceOfPort(device, 3), 6));
    std::map<MIDIEndpointRef, std::vector<Received>> bySource;
    for (Received& received : fClient->Take())
        bySource[received.source].push_back(received);
    const auto bytesOf = [&](SInt32 port) {
        Bytes all;
        for (const Received& received : bySource[SourceOfPort(device, port)])
            all.insert(all.end(), received.bytes.begin(), received.bytes.end());
        return all;
    };
    EXPECT_EQ(bytesOf(3), (Bytes{0x90, 0x40, 0x7F, 0x80, 0x40, 0x00}));
    // Clock and song position go to the sync port; other system messages stay.
    EXPECT_EQ(bytesOf(0), (Bytes{0xF8, 0xF2, 0x10, 0x20}));
    EXPECT_EQ(bytesOf(4), (Bytes{0xB0, 0x07, 0x64, 0xF1, 0x21}));
    // Its bytes came in over two frames or three: the note-on is stamped by the frame
    // that carried its first byte, the first to begin after the byte arrived, at its
    // place in that frame (behind a cable select, a few bytes in).
    const auto& noteOn = bySource[SourceOfPort(device, 3)].front();
    const auto error = static_cast<int64_t>(noteOn.timeStamp - (start + 320'000));
    EXPECT_GT(error, -static_cast<int64_t>(kMs / 5));
    EXPECT_LT(error, static_cast<int64_t>(kMs + kMs / 4));
}

TEST_F(RackTrafficTest, AFrameOfManyClocksIsDeliveredWhole)
{
    StartOneUnit();
    fClient->Listen(SourceOfPort(device, 0));
    // 60 clocks in one frame: more packets than one sync list holds.
    Link().InjectPortInput(1, Bytes(60, 0xF8), MIDIGetCurrentHostTime(), 0);
    EXPECT_TRUE(fClient->WaitForBytes(SourceOfPort(device, 0), 60));
}

TEST_F(RackTrafficTest, NotificationsThatClaimMoreThanTheyHoldAreDropped)
{
    StartOneUnit();
    fClient->Listen(SourceOfPort(device, 1));
    const auto notification = [](int32_t id, std::vector<std::pair<size_t, uint8_t>> fields, size_t size) {
        Bytes message(size, 0);
        mach_msg_header_t header{};
        header.msgh_id = id;
        std::memcpy(message.data(), &header, sizeof header);
        for (const auto& [offset, value] : fields)
            message[offset] = value;
        return message;
    };
    const Bytes hostile[] = {
        notification(1, {{33, 4}, {34, 1}, {37, 0x01}}, 40),           // four chunks
        notification(1, {{33, 1}, {34, 200}, {37, 0x01}}, 40),         // a chunk beyond the message
        notification(1, {{33, 3}, {34, 1}, {35, 1}, {36, 250}}, 40),    // the sizes add up beyond it
        notification(0, {{25, 100}, {26, 0x01}}, 28),                  // a plain count beyond it
        notification(1, {}, 24),                                        // a bare header
    };
    for (const Bytes& message : hostile)
        EXPECT_TRUE(fHardware->Service(0).SendRawNotification(0, message));
    // The pipe still serves what follows.
    Link().InjectPortInput(1, {0x90, 0x41, 0x41}, MIDIGetCurrentHostTime());
    ASSERT_TRUE(fClient->WaitForBytes(SourceOfPort(device, 1), 3));
    Bytes all;
    for (const Received& received : fClient->Take())
        all.insert(all.end(), received.bytes.begin(), received.bytes.end());
    EXPECT_EQ(all, (Bytes{0x90, 0x41, 0x41}));
}

} // namespace
