// The rack units behind a USB link, frame by frame: the output stream with its
// selects, fillers, counter and frame byte, the units' answers on the input stream,
// MIDI arriving at their input jacks, older units and a second unit behind ports
// 9-16, and the output jacks' buffers.

#include "RackUsbLink.h"

#include "HostTime.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Bytes = std::vector<uint8_t>;
using hardware::LegacyRackType;
using hardware::RackLinkUnit;
using hardware::RackUnit;
using hardware::RackUnitIdentity;
using hardware::RackUnitType;
using hardware::RackUsbLink;
using hardware::RackUsbLinkSettings;

constexpr uint8_t kFrameBytes = 16;

class LinkTest : public ::testing::Test {
protected:
    void Make(RackLinkUnit first, RackLinkUnit second = {})
    {
        RackUsbLinkSettings settings;
        settings.ports1To8 = first;
        settings.ports9To16 = second;
        settings.outputFrameBytes = kFrameBytes;
        settings.paced = false;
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

} // namespace
