// The two-port USB interface through the driver: published with its ports, names and
// icon; plain bytes both ways, stamped by the frame they began in, at most three a
// frame out with a running status that never times out; unplugged and plugged in
// again; and input in notifications that name no frame.

#include "InterfaceDriverFixture.h"

#include "DriverHostTime.h"
#include "IOPowerManagement.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using driver_test::IntegerOf;
using driver_test::StringOf;
using interface_test::Bytes;
using interface_test::Received;
using interface_test::WaitUntil;

// Plugs a simulated unit, finds its endpoints and collects what it puts out. The tests name a port
// by its number, which is also the index of its entity in the device.
class SkiffwayDeviceTest : public interface_test::InterfaceDriverTest {
protected:
    MIDIDeviceRef PlugAndStart(const hardware::ZervUSBServiceSettings& service = {})
    {
        // Plugged before the driver starts, so the unit is already there when the driver first
        // looks for devices.
        Interfaces().PlugSkiffway({}, service);
        StartDriver();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void; after a
        // timeout the test goes on with whatever DeviceAt gives.
        EXPECT_TRUE(WaitForOnlineAt(Location()));
        return DeviceAt(Location());
    }
    uint32_t Location() { return Interfaces().SkiffwayService(0).LocationID(); }
    static MIDIEndpointRef Source(MIDIDeviceRef device, ItemCount port)
    {
        // Each port's entity has a single source and a single destination, so the endpoint index
        // is 0 here and below.
        return MIDIEntityGetSource(MIDIDeviceGetEntity(device, port), 0);
    }
    static MIDIEndpointRef Destination(MIDIDeviceRef device, ItemCount port)
    {
        return MIDIEntityGetDestination(MIDIDeviceGetEntity(device, port), 0);
    }
    // What left the port, grouped by bus frame.
    std::vector<Bytes> FramesOut(int port, size_t bytes)
    {
        // Gathers the bytes over several polls, since a message may leave in pieces. Waiting ends
        // once the given number is reached, so the caller passes the exact count expected; bytes
        // of the other port count too, but then fail the check below.
        std::vector<hardware::CapturedByte> out;
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& byte : Interfaces().Skiffway(0).TakeOutput())
                out.push_back(byte);
            return out.size() >= bytes;
        }));
        // The map sorts by frame number, which gives the order on the bus. The numbers are then
        // dropped and a frame without bytes has no entry, so the result shows how bytes were
        // grouped, not whether the frames were adjacent.
        std::map<uint64_t, Bytes> frames;
        for (const auto& byte : out) {
            EXPECT_EQ(byte.port, port);
            frames[byte.frame].push_back(byte.byte);
        }
        std::vector<Bytes> ordered;
        for (auto& [frame, content] : frames)
            ordered.push_back(content);
        return ordered;
    }
};

TEST_F(SkiffwayDeviceTest, TheUnitIsPublishedWithPortsAAndBAndItsIcon)
{
    const MIDIDeviceRef device = PlugAndStart();
    EXPECT_EQ(StringOf(device, kMIDIPropertyName), "Skiffway USB");
    EXPECT_EQ(StringOf(device, kMIDIPropertyModel), "Skiffway USB");
    EXPECT_EQ(StringOf(device, kMIDIPropertyManufacturer), "ZERV");
    EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyDeviceType)), zerv::kDeviceTypeSkiffway);
    EXPECT_EQ(IntegerOf(device, kMIDIPropertyAdvanceScheduleTimeMuSec), 7000);
    EXPECT_EQ(IconOf(device), "Skiffway.png");
    ASSERT_EQ(MIDIDeviceGetNumberOfEntities(device), 2u);
    const char* names[] = {"Port A", "Port B"};
    for (ItemCount i = 0; i < 2; ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        EXPECT_EQ(StringOf(entity, kMIDIPropertyName), names[i]);
        EXPECT_EQ(MIDIEntityGetNumberOfSources(entity), 1u);
        EXPECT_EQ(MIDIEntityGetNumberOfDestinations(entity), 1u);
    }
}

TEST_F(SkiffwayDeviceTest, InputIsStampedByTheFrameItsFirstByteCameIn)
{
    const MIDIDeviceRef device = PlugAndStart();
    const MIDIEndpointRef source = Source(device, 1);
    fClient->Listen(source);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Frame f: F8 90 3C; frame f + 1: 40 F8.
    Interfaces().Skiffway(0).InjectInput(1, {0xF8, 0x90, 0x3C, 0x40, 0xF8}, 3);
    ASSERT_TRUE(fClient->WaitForBytes(source, 5));
    const std::vector<Received> received = fClient->Take();
    // Five bytes make three messages: the note is put together across the frame border and keeps
    // the time of its status byte, while the last clock belongs to the second frame.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, (Bytes{0xF8}));
    EXPECT_EQ(received[1].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(received[2].bytes, (Bytes{0xF8}));
    EXPECT_EQ(received[1].timeStamp, received[0].timeStamp) << "the note began in the first frame";
    // Time stamps are unsigned; the cast makes a pair in the wrong order come out negative instead
    // of huge.
    const int64_t frameApart = static_cast<int64_t>(received[2].timeStamp - received[0].timeStamp);
    // A bus frame lasts 1 ms, or 1,000,000 ns; the clocks may be 5 percent off that.
    EXPECT_NEAR(frameApart, 1'000'000, 50'000);
    EXPECT_LE(received[2].timeStamp, received[2].receivedAt);
}

TEST_F(SkiffwayDeviceTest, OutputLeavesAtMostThreeBytesAFrameAndNeverRenewsItsRunningStatus)
{
    const MIDIDeviceRef device = PlugAndStart();
    fClient->Send(Destination(device, 0), {0x90, 0x3C, 0x40, 0x90, 0x3E, 0x40});
    // Six bytes go in and five come out: the second 0x90 repeats the running status and is left
    // out, so the second frame carries only 3E 40.
    EXPECT_EQ(FramesOut(0, 5), (std::vector<Bytes>{{0x90, 0x3C, 0x40}, {0x3E, 0x40}}));
    // Longer than the five seconds after which the other families send the status again
    // is not waited for here: a second later the status is still left out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    fClient->Send(Destination(device, 0), {0x90, 0x40, 0x40});
    EXPECT_EQ(FramesOut(0, 2), (std::vector<Bytes>{{0x40, 0x40}}));

    Bytes sysex{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0xF7};
    fClient->Send(Destination(device, 1), sysex);
    // Ten bytes at three a frame take four frames, 3 + 3 + 3 + 1.
    EXPECT_EQ(FramesOut(1, 10), (std::vector<Bytes>{{0xF0, 0x7E, 0x7F}, {0x06, 0x01, 0x01}, {0x02, 0x03, 0x04}, {0xF7}}));
    EXPECT_EQ(Interfaces().Skiffway(0).OverfullFrames(), 0u);
}

TEST_F(SkiffwayDeviceTest, AFrameOfMoreMessagesThanOneListHoldsArrivesWhole)
{
    const MIDIDeviceRef device = PlugAndStart();
    const MIDIEndpointRef source = Source(device, 0);
    fClient->Listen(source);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sixty clocks in one frame: more than one 512-byte list.
    Interfaces().Skiffway(0).InjectInput(0, Bytes(60, 0xF8), 60);
    // With a packet for each clock, and an 8-byte time stamp and 2-byte length before its one data
    // byte, sixty need at least 60 x 11 = 660 bytes.
    ASSERT_TRUE(fClient->WaitForBytes(source, 60));
    // Only the bytes are compared, not how they were divided into lists.
    EXPECT_EQ(BytesFrom(fClient->Take(), source), Bytes(60, 0xF8));
}

TEST_F(SkiffwayDeviceTest, InputInNotificationsThatNameNoFrameIsStampedNow)
{
    hardware::ZervUSBServiceSettings service;
    // Set before PlugAndStart, which hands the settings over as the unit is plugged in.
    service.plainNotifications = true;
    const MIDIDeviceRef device = PlugAndStart(service);
    const MIDIEndpointRef source = Source(device, 0);
    fClient->Listen(source);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Interfaces().Skiffway(0).InjectInput(0, {0x90, 0x3C, 0x40});
    ASSERT_TRUE(fClient->WaitForBytes(source, 3));
    const std::vector<Received> received = fClient->Take();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_LE(received[0].timeStamp, received[0].receivedAt);
    // The difference is unsigned, so a stamp later than the arrival would wrap to a huge value and
    // fail here too. The limit is 20 ms.
    EXPECT_LT(received[0].receivedAt - received[0].timeStamp, 20'000'000u) << "not the time of bus frame 0";
}

TEST_F(SkiffwayDeviceTest, AnUnpluggedUnitComesBackOnItsDeviceAndGoesOnAfterSleepWhileAnotherLocationGetsANewOne)
{
    const MIDIDeviceRef device = PlugAndStart();
    // Read before unplugging, so that an equal ID afterwards shows the old device in use again and
    // not a new one in its place.
    const SInt32 uniqueID = IntegerOf(device, kMIDIPropertyUniqueID);
    Interfaces().SkiffwayService(0).Unplug();
    // The device stays and only turns offline. Without this wait, the wait for online below could
    // be satisfied by the state from before the unplugging.
    ASSERT_TRUE(WaitUntil([&] { return IntegerOf(device, kMIDIPropertyOffline) == 1; }));
    Interfaces().SkiffwayService(0).Plug();
    ASSERT_TRUE(WaitForOnlineAt(Location()));
    EXPECT_EQ(IntegerOf(DeviceAt(Location()), kMIDIPropertyUniqueID), uniqueID);
    fClient->Listen(Source(device, 0));
    Interfaces().Skiffway(0).InjectInput(0, {0xC0, 0x01});
    EXPECT_TRUE(fClient->WaitForBytes(Source(device, 0), 2));
    // Waking from sleep changes nothing for this family: its input keeps running.
    const uint64_t starts = Interfaces().SkiffwayService(0).InputStarts(0);
    IOKitSendSystemPower(kIOMessageSystemHasPoweredOn);
    Interfaces().Skiffway(0).InjectInput(0, {0xC0, 0x02});
    // Four and not two: nothing has been taken from the client since it began to listen, so the
    // first program change still counts.
    EXPECT_TRUE(fClient->WaitForBytes(Source(device, 0), 4));
    EXPECT_EQ(Interfaces().SkiffwayService(0).InputStarts(0), starts);

    // A unit at another location does not take the remembered device.
    Interfaces().SkiffwayService(0).Unplug();
    ASSERT_TRUE(WaitUntil([&] { return IntegerOf(device, kMIDIPropertyOffline) == 1; }));
    Interfaces().PlugSkiffway();
    // The unplugged first unit keeps index 0, so the new one is 1.
    const uint32_t other = Interfaces().SkiffwayService(1).LocationID();
    ASSERT_TRUE(WaitForOnlineAt(other));
    EXPECT_NE(DeviceAt(other), device);
    // The first device is offline but still has the plain name, so the new one is numbered.
    EXPECT_EQ(StringOf(DeviceAt(other), kMIDIPropertyName), "Skiffway USB #2");
}

} // namespace
