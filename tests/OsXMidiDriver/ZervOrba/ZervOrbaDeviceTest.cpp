// The FireWire engine's MIDI port through the driver: published with its entities by
// what the engine offers, matched again by its unique id; input parsed oldest first
// and stamped by each byte's own time; output spaced at the wire rate, re-sent from the
// first byte the engine's queue did not take; the engine's latency; input started
// again after every source was let go; and the time code on the sync port.

#include "MtcDecoder.h"

#include "FireWireEngine.h"
#include "RackDriverFixture.h"

#include "DriverHostTime.h"
#include "IOPowerManagement.h"
#include "MIDIDriverCompat.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

using driver_test::IntegerOf;
using driver_test::StringOf;
using rack_test::Bytes;
using rack_test::Received;
using rack_test::WaitUntil;

// Owns the engines a test plugs in and finds the devices the driver publishes for them. Entity 0
// of an engine with MIDI is its MIDI port; the sync port, when there is one too, is entity 1.
class ZervOrbaDeviceTest : public rack_test::RackDriverTest {
protected:
    void TearDown() override
    {
        // The base shuts down first, so the engines are still there for whatever it has to close
        // on them.
        rack_test::RackDriverTest::TearDown();
        fEngines.clear();
    }
    hardware::FireWireEngine& Plug(hardware::FireWireEngineSettings settings = {})
    {
        // An id left at its default gets the number of engines plugged so far appended, 0 for the
        // first and 1 for the next, so that two default engines stay distinct. An id chosen by the
        // test is kept.
        if (settings.uniqueID == hardware::FireWireEngineSettings{}.uniqueID)
            settings.uniqueID += std::to_string(fEngines.size());
        fEngines.push_back(std::make_unique<hardware::FireWireEngine>(settings));
        return *fEngines.back();
    }
    // The driver's device whose "com_zerv_FirewireGUID" is the guid.
    static MIDIDeviceRef DeviceOf(const std::string& guid)
    {
        // Returns 0 while no device has the guid, so callers can poll this until the driver has
        // published it.
        for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
            if (StringOf(MIDIGetDevice(i), CFSTR("com_zerv_FirewireGUID")) == guid)
                return MIDIGetDevice(i);
        }
        return 0;
    }
    // Overwrites the id in the settings, so a caller's choice of id has no effect; the other
    // fields count. The guid is the part after the last colon, here 00A0FF. Returns 0, with a
    // failed expectation, if the device does not appear in time.
    MIDIDeviceRef StartWithOne(hardware::FireWireEngineSettings settings = {})
    {
        settings.uniqueID = "FWA:1394:00A0FF";
        Plug(settings);
        StartDriver();
        EXPECT_TRUE(WaitUntil([] { return DeviceOf("00A0FF") != 0; }));
        return DeviceOf("00A0FF");
    }
    static MIDIEndpointRef MidiSource(MIDIDeviceRef device) { return MIDIEntityGetSource(MIDIDeviceGetEntity(device, 0), 0); }
    static MIDIEndpointRef MidiDestination(MIDIDeviceRef device)
    {
        return MIDIEntityGetDestination(MIDIDeviceGetEntity(device, 0), 0);
    }
    // Gathers the bytes over several polls, because one poll may find just part of them. The last
    // poll adds whatever it finds, so the result can be longer than count, and it is shorter after
    // a timeout; callers check the size themselves.
    std::vector<hardware::TimedByte> WaitForOutput(hardware::FireWireEngine& engine, size_t count)
    {
        std::vector<hardware::TimedByte> out;
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& byte : engine.TakeOutput())
                out.push_back(byte);
            return out.size() >= count;
        }));
        return out;
    }

    // Held by pointer so that the references Plug returns stay valid when the vector grows.
    std::vector<std::unique_ptr<hardware::FireWireEngine>> fEngines;
};

struct PublishCase {
    const char* uniqueID;
    int32_t midiSupported;
    int32_t timeCode;
    bool modelName;
    const char* guid; // "" when not published
    // The entities in order, each with its number of sources and then of destinations: "Sync
    // Port:10" has one source and no destination.
    const char* layout;
};

TEST_F(ZervOrbaDeviceTest, EnginesArePublishedByWhatTheyOffer)
{
    // A midiSupported of 2 gives the MIDI port and 1 does not; a timeCode of 1 or 5 gives the sync
    // port and 0 does not. An engine with neither port gets no device, and nor does one whose id
    // has no colon to set off a guid, even though it offers both.
    const PublishCase cases[] = {
        {"FWA:1394:bus:0011AA", 2, 1, true, "0011AA", "MIDI Port:11 Sync Port:10"},
        {"FWA:0022BB", 2, 0, true, "0022BB", "MIDI Port:11"},
        {"FWA:0033CC", 1, 5, false, "0033CC", "Sync Port:10"},
        {"FWA:0044DD", 1, 0, true, "", ""},
        {"FWA-0055EE", 2, 1, true, "", ""},
    };
    for (const PublishCase& c : cases) {
        hardware::FireWireEngineSettings settings;
        settings.uniqueID = c.uniqueID;
        settings.midiSupported = c.midiSupported;
        settings.timeCodeGenerated = c.timeCode;
        settings.publishModelName = c.modelName;
        // Set for every case, so the row with modelName false differs by not publishing it, and
        // the driver has to supply the name itself.
        settings.model = "Orba";
        Plug(settings);
    }
    StartDriver();
    size_t published = 0;
    for (const PublishCase& c : cases) {
        SCOPED_TRACE(c.uniqueID);
        const MIDIDeviceRef device = DeviceOf(c.guid);
        if (*c.guid == 0)
            continue;
        ++published;
        ASSERT_NE(device, 0u);
        for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
            const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
            if (StringOf(entity, kMIDIPropertyName) == "Sync Port") {
                EXPECT_EQ(IntegerOf(entity, kMIDIPropertyIsEmbeddedEntity), 1);
                EXPECT_EQ(IntegerOf(entity, *g_kMIDIPropertyTransmitsNotes), 0);
                EXPECT_EQ(IntegerOf(device, *g_kMIDIPropertyTransmitsMTC), 1);
            }
        }
        EXPECT_EQ(EntityNames(device), c.layout);
        EXPECT_EQ(IntegerOf(device, kMIDIPropertyOffline), 0);
        EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyDeviceType)), zerv::kDeviceTypeOrba);
        EXPECT_EQ(StringOf(device, kMIDIPropertyModel), "Orba") << "the default when the engine names none";
        EXPECT_EQ(StringOf(device, kMIDIPropertyManufacturer), "ZERV");
        EXPECT_EQ(IntegerOf(device, kMIDIPropertyAdvanceScheduleTimeMuSec), 3500);
        const std::string image = StringOf(device, kMIDIPropertyImage);
        EXPECT_EQ(image.substr(image.rfind('/') + 1), "Orba.png");
    }
    // Catches a device published for one of the rows without a guid, which the loop above skips.
    EXPECT_EQ(MIDIGetNumberOfDevices(), published);
    std::vector<std::string> names;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i)
        names.push_back(StringOf(MIDIGetDevice(i), kMIDIPropertyName));
    // Devices of the same model are told apart by a number from the second one on; the first keeps
    // the plain name.
    EXPECT_EQ(names, (std::vector<std::string>{"Orba", "Orba #2", "Orba #3"}));
}

TEST_F(ZervOrbaDeviceTest, InputIsParsedOldestFirstAndStampedByEachMessagesFirstByte)
{
    const MIDIDeviceRef device = StartWithOne();
    hardware::FireWireEngine& engine = *fEngines[0];
    const MIDIEndpointRef source = MidiSource(device);
    fClient->Listen(source);
    // Listening makes the driver start the engine's input, but not before Listen returns for
    // certain, so the bytes are injected once the start has been counted.
    ASSERT_TRUE(WaitUntil([&] { return engine.GetHealth().inputStarts == 1; }));
    const uint64_t t = MIDIGetCurrentHostTime();
    // Seventy bytes in all: F0, the data bytes 0 to 67, which stay below 0x80 and so cannot be
    // taken for status bytes, and F7.
    Bytes sysex{0xF0};
    for (int i = 0; i < 68; ++i)
        sysex.push_back(static_cast<uint8_t>(i));
    sysex.push_back(0xF7);
    // The clock byte F8 falls inside the note message, as MIDI allows for real-time bytes. It is
    // complete at once and arrives first with t + 3000; the note is complete at its third byte and
    // arrives second, with the earlier stamp t + 1000.
    std::vector<hardware::TimedByte> input = {{t + 1000, 0x90}, {t + 2000, 0x3C}, {t + 3000, 0xF8}, {t + 4000, 0x40}};
    // 320000 ns is the time of one byte at 31250 baud with ten bits a byte. The last of the 70
    // bytes is at t + 10000 + 69 * 320000 = t + 22090000, well before the program change at t +
    // 50000000.
    for (size_t i = 0; i < sysex.size(); ++i)
        input.push_back({t + 10000 + i * 320000, sysex[i]});
    input.push_back({t + 50'000'000, 0xC0});
    input.push_back({t + 50'100'000, 0x07});
    ASSERT_TRUE(engine.InjectInput(input));
    ASSERT_TRUE(fClient->WaitForBytes(source, 4 + sysex.size() + 2));
    const std::vector<Received> received = fClient->Take();
    // The clock, the note and the program change take one packet each, so six or more means the
    // system exclusive message came in at least three pieces. They are joined below, as where it
    // is cut does not matter.
    ASSERT_GE(received.size(), 6u);
    EXPECT_EQ(received[0].bytes, (Bytes{0xF8}));
    EXPECT_EQ(received[0].timeStamp, t + 3000);
    EXPECT_EQ(received[1].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(received[1].timeStamp, t + 1000) << "by its first byte";
    Bytes joined;
    for (size_t i = 2; i + 1 < received.size(); ++i)
        joined.insert(joined.end(), received[i].bytes.begin(), received[i].bytes.end());
    EXPECT_EQ(joined, sysex) << "no byte twice, no stray F7";
    EXPECT_EQ(received[2].timeStamp, t + 10000);
    EXPECT_EQ(received.back().bytes, (Bytes{0xC0, 0x07}));
    EXPECT_EQ(received.back().timeStamp, t + 50'000'000);
}

TEST_F(ZervOrbaDeviceTest, ANotificationOfMoreMessagesThanOneListHoldsArrivesWhole)
{
    const MIDIDeviceRef device = StartWithOne();
    hardware::FireWireEngine& engine = *fEngines[0];
    const MIDIEndpointRef source = MidiSource(device);
    fClient->Listen(source);
    ASSERT_TRUE(WaitUntil([&] { return engine.GetHealth().inputStarts == 1; }));
    std::vector<hardware::TimedByte> clocks;
    // Adding i keeps the stamps rising and distinct even if the clock reads the same twice, so a
    // lost, repeated or swapped message shows up in the comparison below.
    for (uint64_t i = 0; i < hardware::FireWireEngine::kMostInputPerMessage; ++i)
        clocks.push_back({MIDIGetCurrentHostTime() + i, 0xF8});
    ASSERT_TRUE(engine.InjectInput(clocks));
    ASSERT_TRUE(fClient->WaitForBytes(source, clocks.size()));
    const std::vector<Received> received = fClient->Take();
    ASSERT_EQ(received.size(), clocks.size());
    for (size_t i = 0; i < clocks.size(); ++i)
        EXPECT_EQ(received[i].timeStamp, clocks[i].hostTime);
}

TEST_F(ZervOrbaDeviceTest, InputStartsAgainAfterEverySourceWasLetGo)
{
    const MIDIDeviceRef device = StartWithOne();
    hardware::FireWireEngine& engine = *fEngines[0];
    const MIDIEndpointRef source = MidiSource(device);
    for (uint64_t round = 1; round <= 3; ++round) {
        fClient->Listen(source);
        // The engine's counters run on across rounds, so round 2 expects exactly 2 starts and,
        // after Unlisten, 2 stops. Waiting for the stop ensures that the next Listen begins from
        // stopped input.
        ASSERT_TRUE(WaitUntil([&] { return engine.GetHealth().inputStarts == round; }));
        ASSERT_TRUE(engine.InjectInput({{MIDIGetCurrentHostTime(), 0xF8}}));
        ASSERT_TRUE(fClient->WaitForBytes(source, 1));
        fClient->Take();
        fClient->Unlisten(source);
        ASSERT_TRUE(WaitUntil([&] { return engine.GetHealth().inputStops == round; }));
    }
}

TEST_F(ZervOrbaDeviceTest, OutputIsSpacedAtTheWireRateAndResentFromWhatTheFullQueueDidNotTake)
{
    hardware::FireWireEngineSettings settings;
    // Room for the first message of three bytes, but not for the burst of twenty that follows.
    settings.queueCapacity = 4;
    const MIDIDeviceRef device = StartWithOne(settings);
    hardware::FireWireEngine& engine = *fEngines[0];
    const uint64_t due = MIDIGetCurrentHostTime() + 20'000'000;
    fClient->Send(MidiDestination(device), {0x90, 0x3C, 0x40}, due);
    std::vector<hardware::TimedByte> out = WaitForOutput(engine, 3);
    ASSERT_EQ(out.size(), 3u);
    const double spacing = 343188;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].byte, (Bytes{0x90, 0x3C, 0x40})[i]);
        // The bytes are expected at 0, 343188 and 686376 after the first; the tolerance of 1
        // covers rounding to whole units.
        EXPECT_NEAR(static_cast<double>(out[i].hostTime - out[0].hostTime), i * spacing, 1.0);
    }
    // At its own time, unless the writer woke too late for it (a loaded machine): then
    // as soon as it is awake, not a later window.
    EXPECT_GE(out[0].hostTime, due);
    EXPECT_LT(out[0].hostTime - due, 50'000'000u);

    // Twenty bytes at once through a queue of four: resent, re-timed, none lost, none close.
    Bytes burst;
    for (int i = 0; i < 10; ++i)
        burst.insert(burst.end(), {0xC0, static_cast<uint8_t>(i)});
    fClient->Send(MidiDestination(device), burst);
    Bytes wire;
    Bytes withoutStatus;
    // The number of status bytes is not fixed: one is enough with running status, and a retry may
    // add more. The ten data bytes, all below 0x80, are therefore what is counted and compared.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& byte : engine.TakeOutput()) {
            wire.push_back(byte.byte);
            if (byte.byte != 0xC0)
                withoutStatus.push_back(byte.byte);
        }
        return withoutStatus.size() >= 10;
    }));
    // Running status leaves out the repeated program-change status, except where a
    // retry sends it again.
    EXPECT_EQ(withoutStatus, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(wire.front(), 0xC0);
    const hardware::FireWireEngine::Health health = engine.GetHealth();
    // Shows that the burst did overflow the queue; without a refused write the resending would not
    // have been exercised at all.
    EXPECT_GT(health.refusedWrites, 0u);
    EXPECT_EQ(health.outOfOrder, 0u);
    EXPECT_EQ(health.tooClose, 0u) << "new bytes never land among the re-timed ones";
}

TEST_F(ZervOrbaDeviceTest, TheEnginesLatencyIsTakenOffEveryTimeStamp)
{
    const MIDIDeviceRef device = StartWithOne();
    hardware::FireWireEngine& engine = *fEngines[0];
    fClient->Listen(MidiSource(device)); // registers nothing new: latency comes regardless
    ASSERT_TRUE(WaitUntil([&] { return engine.GetHealth().inputStarts == 1; }));
    // The latency is given in microseconds, so 1500 moves a time stamp 1500000 ns earlier.
    ASSERT_TRUE(engine.SendLatency(1500));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The writer wakes 2 ms ahead of a byte and sends nothing sooner than 1 ms after it
    // woke: one that a busy machine woke too late re-times the byte. Only a byte written
    // in time shows the latency taken off, so a late one is sent again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint64_t due = MIDIGetCurrentHostTime() + 30'000'000;
        fClient->Send(MidiDestination(device), {0xF8}, due);
        const std::vector<hardware::TimedByte> out = WaitForOutput(engine, 1);
        ASSERT_EQ(out.size(), 1u);
        // In time means written at least 2.5 ms before due: 1.5 ms for the latency and 1 ms for
        // the writer's lead. With due 30 ms ahead, that is at most 27.5 ms after the clock was
        // read.
        if (out[0].writtenAt + 1'000'000 > due - 1'500'000)
            continue;
        EXPECT_EQ(out[0].hostTime, due - 1'500'000);
        return;
    }
    FAIL() << "no byte was written in time";
}

TEST_F(ZervOrbaDeviceTest, AnUnpluggedEngineComesBackOnItsDeviceAndAfterSleepItsSyncPortCarriesTheClocksTimeCode)
{
    const MIDIDeviceRef device = StartWithOne();
    const SInt32 uniqueID = IntegerOf(device, kMIDIPropertyUniqueID);
    // Unplugging takes the device offline but does not remove it, so the same reference is used
    // throughout.
    fEngines[0]->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return IntegerOf(device, kMIDIPropertyOffline) == 1; }));
    fEngines[0]->Plug();
    ASSERT_TRUE(WaitUntil([&] { return IntegerOf(device, kMIDIPropertyOffline) == 0; }));
    // The same unique id together with a count of one shows that the engine returned to its old
    // device and did not get a second one.
    EXPECT_EQ(IntegerOf(DeviceOf("00A0FF"), kMIDIPropertyUniqueID), uniqueID);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 1u);
    // Waking from sleep changes nothing for the engine's port.
    IOKitSendSystemPower(kIOMessageSystemHasPoweredOn);

    hardware::FireWireEngine& engine = *fEngines[0];
    engine.SetFormat(1, 1);
    // The product is 2246400000 samples, more than a 32-bit int can hold, so the multiplication
    // starts from a 64-bit value.
    engine.Locate(uint64_t{48000} * 3600 * 13); // 13:00:00:00
    engine.Run();
    const MIDIEndpointRef sync = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 1), 0);
    fClient->Listen(sync);
    // 64 bytes are four sequences of eight two-byte quarter frames. Two whole ones are enough
    // below, because a full frame or a sequence joined midway may use up some of the bytes.
    ASSERT_TRUE(fClient->WaitForBytes(sync, 2 * 8 * 4, 5000));
    std::vector<mtc_test::Message> messages;
    for (const Received& received : fClient->Take())
        messages.push_back(mtc_test::Message{received.timeStamp, received.bytes});
    const auto sequences = mtc_test::DecodeQuarterFrames(messages);
    ASSERT_GE(sequences.size(), 2u);
    for (const auto& sequence : sequences) {
        // One frame at 25 fps is 1920 samples, so 13:00:00:00 is frame 1170000. Rounding absorbs a
        // first piece stamped slightly off its frame's start.
        const auto frame = static_cast<uint64_t>(std::llround(engine.PositionAt(sequence.times[0]) * 25 / 48000));
        EXPECT_EQ(Text(sequence.code), Text(mtc_test::TimeCodeOfCount(frame, 25, false, 1)));
        EXPECT_EQ(sequence.code.hours, 13);
    }
}

TEST_F(ZervOrbaDeviceTest, ARecordOfAnotherLayoutLeavesTheSyncPortSilent)
{
    hardware::FireWireEngineSettings settings;
    settings.recordVersion = 2;
    const MIDIDeviceRef device = StartWithOne(settings);
    // The port is published from what the engine offers, whatever the layout of its record; the
    // layout decides whether time code is sent.
    ASSERT_EQ(MIDIDeviceGetNumberOfEntities(device), 2u) << "the sync port is there";
    fEngines[0]->Run();
    const MIDIEndpointRef sync = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 1), 0);
    fClient->Listen(sync);
    // Long enough to tell: a running clock would give quarter frames at once, and a standing one a
    // full frame about every second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(fClient->Take().empty());
}

} // namespace
