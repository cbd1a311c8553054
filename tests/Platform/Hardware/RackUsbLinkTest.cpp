// The rack units behind a USB link, frame by frame: the output stream with its
// selects, fillers, counter and frame byte, the units' answers on the input stream,
// MIDI arriving at their input jacks, older units and a second unit behind ports
// 9-16, the output jacks' buffers, and a sync box on a DIN port of the unit, reached
// through its routing grid.

#include "RackUsbLink.h"

#include "HostTime.h"
#include "RackProtocol.h"
#include "SyncBoxTestMessages.h"
#include "TemporaryFolder.h"
#include "UsbRackHardware.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using hardware::LegacyRackType;
using hardware::RackLinkUnit;
using hardware::RackUnit;
using hardware::RackUnitIdentity;
using hardware::RackUnitType;
using hardware::RackUsbLink;
using hardware::RackUsbLinkSettings;
using hardware::SyncBox;

constexpr uint8_t kFrameBytes = 16;

class LinkTest : public ::testing::Test {
protected:
    void Make(RackLinkUnit first, RackLinkUnit second = {}, bool paced = false)
    {
        RackUsbLinkSettings settings;
        settings.ports1To8 = first;
        settings.ports9To16 = second;
        settings.outputFrameBytes = kFrameBytes;
        settings.paced = paced;
        link = std::make_unique<RackUsbLink>(settings);
        link->StartCapture();
    }
    // One output frame of the stream bytes, filled up with fillers.
    void Play(const Bytes& stream)
    {
        Bytes frameBytes(kFrameBytes, 0xFF);
        std::copy(stream.begin(), stream.end(), frameBytes.begin());
        frameBytes[kFrameBytes - 2] = counter++;
        frameBytes[kFrameBytes - 1] = static_cast<uint8_t>(frame);
        link->ReceiveFrame(0, frame++, AudioGetCurrentHostTime(), frameBytes.data(), frameBytes.size());
    }
    // The input stream the units send from now on (frame bytes and selects removed),
    // by cable.
    std::map<int, Bytes> Input(int frames = 40)
    {
        std::map<int, Bytes> cables;
        int cable = 0;
        bool select = false;
        for (int i = 0; i < frames; ++i) {
            uint8_t buffer[64] = {};
            const size_t length = link->SendFrame(0, frame++, AudioGetCurrentHostTime(), buffer, sizeof buffer);
            if (length != 0) {
                EXPECT_EQ(buffer[0], static_cast<uint8_t>(frame - 1));
            }
            for (size_t k = 1; k < length; ++k) {
                if (select) {
                    cable = buffer[k];
                    select = false;
                } else if (buffer[k] == 0xF5) {
                    select = true;
                } else {
                    cables[cable].push_back(buffer[k]);
                }
            }
        }
        return cables;
    }
    std::map<int, Bytes> Output()
    {
        std::map<int, Bytes> cables;
        for (const RackUsbLink::WireByte& wire : link->TakeCapture())
            cables[wire.cable].push_back(wire.byte);
        return cables;
    }

    std::unique_ptr<RackUsbLink> link;
    uint64_t frame = 0x12FE;
    uint8_t counter = 0;
};

RackUnitIdentity Identity(uint8_t gsid)
{
    RackUnitIdentity identity;
    identity.gsid = gsid;
    return identity;
}

TEST_F(LinkTest, TheOutputStreamIsSplitBySelectsAcrossFramesAndCheckedFrameByFrame)
{
    Make(RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1)));
    // A select as the frame's last stream byte: its cable begins the next frame.
    Play({0xF5, 0x03, 0x90, 0x40, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF5});
    Play({0x05, 0x80, 0x40, 0x00});
    EXPECT_EQ(Output(), (std::map<int, Bytes>{{3, {0x90, 0x40, 0x7F}}, {5, {0x80, 0x40, 0x00}}}));
    link->WithUnit(0, [](RackUnit& unit) {
        EXPECT_EQ(unit.midiOutJack(3), (Bytes{0x90, 0x40, 0x7F}));
        EXPECT_EQ(unit.midiOutJack(5), (Bytes{0x80, 0x40, 0x00}));
    });
    counter += 2; // a frame lost on its way
    Play({});
    Bytes wrongFrameByte(kFrameBytes, 0xFF);
    wrongFrameByte[kFrameBytes - 2] = counter++;
    link->ReceiveFrame(0, frame++, AudioGetCurrentHostTime(), wrongFrameByte.data(), wrongFrameByte.size());
    const RackUsbLink::Health health = link->GetHealth();
    EXPECT_EQ(health.counterGaps, 1u);
    EXPECT_EQ(health.frameByteMismatches, 1u);
    Bytes shortFrame(5, 0xFF);
    link->ReceiveFrame(0, frame++, AudioGetCurrentHostTime(), shortFrame.data(), shortFrame.size());
    EXPECT_EQ(link->GetHealth().malformedFrames, 1u);
}

TEST_F(LinkTest, TheUnitsAnswersComeOnCableZeroAndInputJackBytesOnTheirCables)
{
    Make(RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1)));
    Play({0xF5, 0x00, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    link->InjectPortInput(4, {0x90, 0x30, 0x40}, AudioGetCurrentHostTime() - 10'000'000);
    const auto input = Input();
    ASSERT_EQ(input.count(0), 1u);
    EXPECT_EQ(input.at(0).size(), 17u) << "the identity reply";
    EXPECT_EQ(input.at(4), (Bytes{0x90, 0x30, 0x40}));
    EXPECT_EQ(link->GetHealth().controlBytes, 6u);
    // Port 16 and beyond cannot be selected on the input stream.
    link->InjectPortInput(16, {0xF8}, 0);
    EXPECT_EQ(link->GetHealth().droppedInput, 1u);
}

TEST_F(LinkTest, AnInputByteWhoseCableSelectDoesNotFitTheFrameWaitsForTheNext)
{
    Make(RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1)));
    const uint64_t now = AudioGetCurrentHostTime();
    link->InjectPortInput(4, {0x90, 0x30}, now - 10'000'000);
    link->InjectPortInput(5, {0xF8}, now - 5'000'000);
    // Room for the frame byte, F5 04 90 30 and two more: not for F5 05 F8.
    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    ASSERT_EQ(link->SendFrame(0, frame++, now, buffer, 7), 5u);
    EXPECT_EQ(Bytes(buffer + 1, buffer + 5), (Bytes{0xF5, 0x04, 0x90, 0x30}));
    EXPECT_EQ(Bytes(buffer + 5, std::end(buffer)), Bytes(11, 0xEE)) << "nothing written past what it carries";
    ASSERT_EQ(link->SendFrame(0, frame++, now, buffer, sizeof buffer), 4u);
    EXPECT_EQ(Bytes(buffer + 1, buffer + 4), (Bytes{0xF5, 0x05, 0xF8}));
}

TEST_F(LinkTest, AnOlderUnitAnswersOnlyTheProbesOfItsBoxAndASecondUnitSaysSo)
{
    Make(RackLinkUnit::Legacy(LegacyRackType::kType4), RackLinkUnit::Modern(RackUnitType::kSync, Identity(2)));
    Play({0xF5, 0x00, 0xF0, zerv::kZervSysExID[0], zerv::kZervSysExID[1], zerv::kZervSysExID[2], 0x02, 0x30, 0x00,
          0xF7});
    const auto dumps = Input(30);
    ASSERT_EQ(dumps.at(0).size(), 585u) << "one dump: box 0 is the older unit's";
    EXPECT_EQ(dumps.at(0)[6], 0x00);
    EXPECT_EQ(dumps.at(0)[569], 2) << "the mark of a four-port unit";
    Play({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    const auto identity = Input();
    ASSERT_EQ(identity.at(0).size(), 17u) << "only the modern unit answers";
    EXPECT_EQ(identity.at(0)[15], 1) << "behind ports 9-16";
    // Ports 9-16 reach the second unit's ports 1-8.
    Play({0xF5, 0x0A, 0xC0, 0x05});
    link->WithUnit(1, [](RackUnit& unit) { EXPECT_EQ(unit.midiOutJack(2), (Bytes{0xC0, 0x05})); });
}

TEST_F(LinkTest, AJackFedFasterThanTheWireOverflowsAndSaysSo)
{
    Make(RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1)));
    // Frames played at once: nothing drains between them.
    for (int i = 0; i < 30; ++i) {
        Bytes stream = {0xF5, 0x01};
        stream.resize(kFrameBytes - 2, 0x40);
        Play(stream);
    }
    const RackUsbLink::Health health = link->GetHealth();
    EXPECT_GT(health.portOverflows, 0u);
    EXPECT_GE(health.mostBufferedBytes, RackUsbLink::kPortBufferBytes);
}

// Sets whether the unit's input cable `cable` routes to its DIN port `port` (both 1-16).
void Route(RackUsbLink& link, int cable, int port, bool on)
{
    link.WithUnit(0, [&](RackUnit& unit) {
        const hardware::rack::cables::RoutingBit bit = hardware::rack::cables::RoutingBitOf(port - 1);
        uint8_t& routing = unit.memory().active().cables[cable - 1].inputRouting[bit.byte];
        routing = on ? static_cast<uint8_t>(routing | bit.mask) : static_cast<uint8_t>(routing & ~bit.mask);
    });
}

size_t Heard(RackUsbLink& link, int port)
{
    size_t heard = 0;
    link.WithSyncBox(port, [&](SyncBox& box) { heard = box.received().size(); });
    return heard;
}

TEST_F(LinkTest, ASyncBoxOnADINPortAnswersThroughTheRoutingGridOnly)
{
    Make(RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1)));
    ASSERT_TRUE(link->PlugSyncBox(2, std::make_unique<SyncBox>()));
    EXPECT_FALSE(link->PlugSyncBox(2, std::make_unique<SyncBox>())) << "a port takes one box";
    Bytes request = {0xF5, 0x02};
    request.insert(request.end(), syncbox_test::kIdentityRequest.begin(), syncbox_test::kIdentityRequest.end());
    Play(request);
    auto input = Input();
    ASSERT_EQ(input.count(2), 1u);
    EXPECT_EQ(input.at(2).size(), 17u) << "the box's identity reply, on the cable of its port";
    EXPECT_EQ(input.count(0), 0u) << "the unit itself heard nothing of it";
    link->WithUnit(0, [](RackUnit& unit) { EXPECT_TRUE(unit.midiOutJack(2).empty()) << "taken by the box"; });

    // Cable 2 no longer reaches port 2: the box is cut off both ways, as a silent box.
    Route(*link, 2, 2, false);
    Play(request);
    EXPECT_TRUE(Input().empty());
    EXPECT_EQ(Heard(*link, 2), 1u);

    // A route from cable 5 to port 2 carries the request there and the answer back on cable 5.
    Route(*link, 5, 2, true);
    request[1] = 0x05;
    Play(request);
    input = Input();
    EXPECT_EQ(input.count(2), 0u);
    ASSERT_EQ(input.count(5), 1u);
    EXPECT_EQ(input.at(5).size(), 17u);

    // The factory route of cable 5 stands beside it: port 5, without a box, keeps the
    // request at its jack.
    link->WithUnit(0, [&](RackUnit& unit) {
        EXPECT_EQ(unit.midiOutJack(5), syncbox_test::kIdentityRequest);
        EXPECT_TRUE(unit.midiOutJack(2).empty());
    });
    EXPECT_EQ(Heard(*link, 2), 2u);
}

TEST_F(LinkTest, WhilePacedARunningBoxSendsTimeCodeToTheComputer)
{
    Make(RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1)), {}, true);
    ASSERT_TRUE(link->PlugSyncBox(1, std::make_unique<SyncBox>()));
    Bytes start = {0xF5, 0x01};
    const Bytes play = syncbox_test::MMC(syncbox_test::kBoxMMCDeviceID, {0x03});
    start.insert(start.end(), play.begin(), play.end());
    Play(start);
    // The frames go on at the bus's pace for a while.
    size_t quarterFrames = 0;
    bool running = false;
    for (int i = 0; i < 400; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Each call reads one frame afresh: a select may fall in an earlier frame.
        for (const auto& cable : Input(1))
            quarterFrames += static_cast<size_t>(std::count(cable.second.begin(), cable.second.end(), 0xF1));
        link->WithSyncBox(1, [&](SyncBox& box) { running = running || box.isRunning(); });
    }
    EXPECT_TRUE(running) << "the play command crossed the wire";
    EXPECT_GE(quarterFrames, 20u) << "120 a second while the transport runs";
}

// A box of the description hangs on its port of its rack line's link and keeps its
// memory in the description's folder between runs, in the file the direct attachment uses.
TEST(UsbRackHardwareTest, TheDescriptionsSyncBoxHangsOnItsPortAndKeepsItsMemory)
{
    hardware::HardwareDescription description = hardware::ParseHardwareDescription("rack 5\nrack 3\nsyncbox 1 2\n");
    ASSERT_TRUE(description.errors.empty());
    description.paced = false;
    description.memoryFolder = testing_helpers::MakeTemporaryFolder("usb-syncbox-memory");
    std::vector<uint8_t> changed;
    {
        hardware::UsbRackHardware hardware(description);
        ASSERT_EQ(hardware.LinkCount(), 2u);
        bool elsewhere = false;
        hardware.Link(0).WithSyncBox(2, [&](SyncBox&) { elsewhere = true; });
        hardware.Link(1).WithSyncBox(1, [&](SyncBox&) { elsewhere = true; });
        EXPECT_FALSE(elsewhere);
        // A property set on cable 2 of the second link, in one output frame.
        Bytes frame = {0xF5, 0x02};
        const Bytes set = syncbox_test::PropertySet({0x01, 0x32, 0x40}, {0x0B});
        frame.insert(frame.end(), set.begin(), set.end());
        frame.resize(62, 0xFF);
        frame.push_back(0x00);
        frame.push_back(0x07);
        RackUsbLink& link = hardware.Link(1);
        link.ReceiveFrame(0, 7, AudioGetCurrentHostTime(), frame.data(), frame.size());
        uint8_t input[64];
        link.SendFrame(0, 8, AudioGetCurrentHostTime(), input, sizeof input);
        link.WithSyncBox(2, [&](SyncBox& box) {
            EXPECT_EQ(box.received().size(), 1u);
            changed = box.memory().image();
        });
        EXPECT_NE(changed, SyncBox().memory().image());
    }
    EXPECT_TRUE(std::filesystem::exists(description.memoryFolder + "/syncbox1-rack2-port2.memory"));
    hardware::UsbRackHardware again(description);
    std::vector<uint8_t> restored;
    again.Link(1).WithSyncBox(2, [&](SyncBox& box) { restored = box.memory().image(); });
    EXPECT_EQ(restored, changed);
    std::filesystem::remove_all(description.memoryFolder);
}

} // namespace
