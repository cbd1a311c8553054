// The descriptor-described USB interfaces through the driver: published with their
// ports, names and icons; MIDI both ways in chunks and slices; restarted after the
// computer wakes; unplugged and plugged in again; and a failed power registration.

#include "InterfaceDriverFixture.h"

#include "CoreMIDIProperties.h"
#include "DriverHostTime.h"
#include "IOPowerManagement.h"
#include "SystemLogFile.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

namespace {

using driver_test::IntegerOf;
using driver_test::StringOf;
using interface_test::Bytes;
using interface_test::WaitUntil;

// Drives the driver from both ends of a simulated USB unit: bytes injected at the unit are read
// back at the MIDI client, and bytes the client sends are captured at the unit. Units are plugged
// in before the driver starts and are then addressed by the order of plugging, from 0, which gives
// the USB location a device is looked up by. Input runs only once the client listens to a source,
// so tests that count starts or restarts listen first and wait for the unit's empty-frame count.
// Driver work is asynchronous, hence the polling before results are compared.
class HsdDeviceTest : public interface_test::InterfaceDriverTest {
protected:
    // The model text is built from the port counts, so 5 and 5 give "Hsd 5x5", which the
    // publishing test expects back as both name and model. A small inputFrameBytes forces the
    // input of one round to spill over several frames.
    size_t PlugHsd(uint8_t inputs, uint8_t outputs, bool numeric = true, size_t inputFrameBytes = 64)
    {
        hardware::HsdUnitSettings settings;
        settings.model = "Hsd " + std::to_string(inputs) + "x" + std::to_string(outputs);
        settings.inputs = inputs;
        settings.outputs = outputs;
        settings.numericNames = numeric;
        settings.inputFrameBytes = inputFrameBytes;
        return Interfaces().PlugHsd(settings);
    }
    uint32_t Location(size_t unit) { return Interfaces().HsdService(unit).LocationID(); }
    // Plug the unit in before calling this. The wait uses EXPECT because ASSERT cannot return from
    // a function with a result: after a time-out the test is marked failed but goes on with
    // whatever DeviceAt finds.
    MIDIDeviceRef StartAndWait(size_t unit = 0)
    {
        StartDriver();
        EXPECT_TRUE(WaitForOnlineAt(Location(unit)));
        return DeviceAt(Location(unit));
    }
};

struct PublishCase {
    uint8_t inputs;
    uint8_t outputs;
    bool numeric;
    // One entry per port: its name, then a digit for a source and a digit for a destination. With
    // 2 inputs and 4 outputs the larger count gives four ports, and ports 3 and 4 read "01"
    // because they only have an output.
    const char* layout;
    const char* icon;
};

TEST_F(HsdDeviceTest, EachKindOfUnitIsPublishedWithItsPortsNamesAndIcon)
{
    const PublishCase cases[] = {
        {5, 5, true, "Port 1:11 Port 2:11 Port 3:11 Port 4:11 Port 5:11", "wisp.png"},
        {8, 8, false, "Port A:11 Port B:11 Port C:11 Port D:11 Port E:11 Port F:11 Port G:11 Port H:11", "grande.png"},
        {2, 4, true, "Port 1:11 Port 2:11 Port 3:01 Port 4:01", ""},
    };
    // The loop below uses the case's index as the unit's index, so the plugging order must stay
    // that of the table.
    for (const PublishCase& c : cases)
        PlugHsd(c.inputs, c.outputs, c.numeric);
    StartDriver();
    for (size_t unit = 0; unit < std::size(cases); ++unit) {
        const PublishCase& c = cases[unit];
        SCOPED_TRACE(c.layout);
        ASSERT_TRUE(WaitForOnlineAt(Location(unit)));
        const MIDIDeviceRef device = DeviceAt(Location(unit));
        EXPECT_EQ(EntityNames(device), c.layout);
        EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyDeviceType)), zerv::kDeviceTypeHsd);
        const std::string model = "Hsd " + std::to_string(c.inputs) + "x" + std::to_string(c.outputs);
        EXPECT_EQ(StringOf(device, kMIDIPropertyName), model);
        EXPECT_EQ(StringOf(device, kMIDIPropertyModel), model);
        EXPECT_EQ(StringOf(device, kMIDIPropertyManufacturer), "ZERV");
        EXPECT_EQ(IntegerOf(device, kMIDIPropertyAdvanceScheduleTimeMuSec), 7000);
        EXPECT_EQ(IntegerOf(device, CFSTR("USBVendorProduct")), 0x2A5A0001);
        // A case without an icon compares the raw image property with "(none)"; otherwise the name
        // from IconOf is compared.
        EXPECT_EQ(*c.icon == 0 ? std::string("(none)") : std::string(c.icon),
                  *c.icon == 0 ? StringOf(device, kMIDIPropertyImage) : IconOf(device));
    }
}

TEST_F(HsdDeviceTest, MidiGoesBothWaysAndEveryStartOfInputSendsOnePrimedFrame)
{
    PlugHsd(5, 5);
    const MIDIDeviceRef device = StartAndWait();
    hardware::HsdUnit& unit = Interfaces().Hsd(0);
    const MIDIEndpointRef source = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 2), 0);
    fClient->Listen(source);
    ASSERT_TRUE(WaitUntil([&] { return unit.GetHealth().emptyFrames == 1; })) << "the start of input primes";
    EXPECT_EQ(Interfaces().HsdService(0).InputStarts(0), 1u);

    const uint64_t before = MIDIGetCurrentHostTime();
    // Six bytes go in and seven come out: 3E 41 has no status of its own and gets the 90 of the
    // note before it. The index 2 is the third port, the same entity the source was taken from.
    unit.InjectInput(2, {0x90, 0x3C, 0x40, 0x3E, 0x41, 0xF8});
    ASSERT_TRUE(fClient->WaitForBytes(source, 6));
    const std::vector<interface_test::Received> received = fClient->Take();
    EXPECT_EQ(BytesFrom(received, source), (Bytes{0x90, 0x3C, 0x40, 0x90, 0x3E, 0x41, 0xF8}))
        << "the second note's running status restored";
    for (const auto& packet : received) {
        // The slack is added to the stamp instead of being subtracted from the unsigned start
        // time, which could wrap.
        EXPECT_GE(packet.timeStamp + 2'000'000, before) << "stamped by its bus frame";
        EXPECT_LE(packet.timeStamp, packet.receivedAt);
    }

    // Three notes for output 0 due at once: one byte per slice, a note per frame.
    unit.TakeOutput();
    const MIDIEndpointRef destination = MIDIEntityGetDestination(MIDIDeviceGetEntity(device, 0), 0);
    fClient->Send(destination, {0x90, 0x3C, 0x40, 0x90, 0x3D, 0x40, 0x90, 0x3E, 0x40});
    std::vector<hardware::CapturedByte> out;
    // The bytes are spread over several frames, so each poll appends what it takes to what earlier
    // polls took.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& byte : unit.TakeOutput())
            out.push_back(byte);
        return out.size() >= 7;
    }));
    Bytes wire;
    for (const auto& byte : out) {
        EXPECT_EQ(byte.port, 0);
        wire.push_back(byte.byte);
    }
    // Nine bytes were sent; running status drops the second and third 90, leaving 3 + 2 + 2 = 7.
    EXPECT_EQ(wire, (Bytes{0x90, 0x3C, 0x40, 0x3D, 0x40, 0x3E, 0x40}));
    // Three bytes fit a frame, whatever the note boundaries: bytes 0-2 are in the first frame, 3-5
    // in the second and byte 6 in the third, so the last note is split between two frames.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].frame, out[0].frame + (i / 3)) << "slices " << out[i].place;
    EXPECT_EQ(unit.GetHealth().malformedFrames, 0u);
}

TEST_F(HsdDeviceTest, ChunksThatRunIntoTheNextFrameAndLongSysExArriveWhole)
{
    // Four bytes a frame: every chunk of three ports runs into the next frame.
    PlugHsd(3, 3, true, 4);
    const MIDIDeviceRef device = StartAndWait();
    hardware::HsdUnit& unit = Interfaces().Hsd(0);
    MIDIEndpointRef sources[3];
    for (ItemCount i = 0; i < 3; ++i) {
        sources[i] = MIDIEntityGetSource(MIDIDeviceGetEntity(device, i), 0);
        fClient->Listen(sources[i]);
    }
    // F0, the data bytes 0 to 67 and F7 make 70 bytes.
    Bytes sysex{0xF0};
    for (int i = 0; i < 68; ++i)
        sysex.push_back(static_cast<uint8_t>(i));
    sysex.push_back(0xF7);
    unit.InjectIgnoredFrame({0x90, 0x3C, 0x40}); // nothing is going on: ignored
    unit.InjectInput(0, {0x90, 0x3C, 0x40});
    unit.InjectInput(1, sysex);
    unit.InjectInput(2, {0x80, 0x3C, 0x00, 0xC0, 0x05});
    ASSERT_TRUE(fClient->WaitForBytes(sources[1], sysex.size()));
    ASSERT_TRUE(fClient->WaitForBytes(sources[2], 5));
    const auto received = fClient->Take();
    EXPECT_EQ(BytesFrom(received, sources[0]), (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(BytesFrom(received, sources[1]), sysex) << "no byte twice, no stray F7";
    EXPECT_EQ(BytesFrom(received, sources[2]), (Bytes{0x80, 0x3C, 0x00, 0xC0, 0x05}));
    // BytesFrom joins the packets and hides where they were cut, so the sizes are collected
    // separately.
    std::vector<size_t> pieces;
    for (const auto& packet : received) {
        if (packet.source == sources[1])
            pieces.push_back(packet.bytes.size());
    }
    // 32 + 32 + 6 = 70: the long message arrives in order, cut at 32 bytes.
    EXPECT_EQ(pieces, (std::vector<size_t>{32, 32, 6}));
}

TEST_F(HsdDeviceTest, WakingFromSleepRestartsARunningInputWhichPrimesTheOutput)
{
    PlugHsd(5, 5);
    const MIDIDeviceRef device = StartAndWait();
    hardware::HsdUnit& unit = Interfaces().Hsd(0);
    hardware::ZervUSBService& service = Interfaces().HsdService(0);
    // Acknowledgements are compared with this starting count, so earlier ones do not matter.
    const size_t acknowledged = IOKitSystemPowerAcknowledgements();

    // Not running: acknowledged, nothing restarted.
    IOKitSendSystemPower(kIOMessageSystemHasPoweredOn);
    ASSERT_TRUE(WaitUntil([&] { return IOKitSystemPowerAcknowledgements() == acknowledged + 1; }));
    // Checked only after the acknowledgement, when the message has been handled; earlier, a zero
    // would prove nothing.
    EXPECT_EQ(service.InputStarts(0), 0u);

    const MIDIEndpointRef source = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 0), 0);
    fClient->Listen(source);
    ASSERT_TRUE(WaitUntil([&] { return unit.GetHealth().emptyFrames == 1; }));
    for (const natural_t message : {kIOMessageSystemWillSleep, kIOMessageSystemWillPowerOn, kIOMessageSystemHasPoweredOn})
        IOKitSendSystemPower(message);
    // One acknowledgement from the first message and three from these make four.
    ASSERT_TRUE(WaitUntil([&] { return IOKitSystemPowerAcknowledgements() == acknowledged + 4; }));
    ASSERT_TRUE(WaitUntil([&] { return unit.GetHealth().emptyFrames == 3; })) << "a primed frame per restart";
    EXPECT_EQ(service.InputStops(0), 2u);
    // Listening made the first start and two restarts followed: three starts, two stops and three
    // empty frames.
    EXPECT_EQ(service.InputStarts(0), 3u);
    unit.InjectInput(0, {0xB0, 0x07, 0x64});
    EXPECT_TRUE(fClient->WaitForBytes(source, 3)) << "input runs after waking";
}

TEST_F(HsdDeviceTest, AnUnpluggedUnitGoesOfflineAndComesBackOnTheSameDevice)
{
    PlugHsd(5, 5);
    const MIDIDeviceRef device = StartAndWait();
    // Read before unplugging, to show afterwards that the same device returned and no second one
    // was created.
    const SInt32 uniqueID = IntegerOf(device, kMIDIPropertyUniqueID);
    EXPECT_EQ(IOKitSystemPowerRegistrationCount(), 1u);
    Interfaces().HsdService(0).Unplug();
    ASSERT_TRUE(WaitUntil([&] { return IntegerOf(device, kMIDIPropertyOffline) == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return IOKitSystemPowerRegistrationCount() == 0; })) << "deregistered as it went";
    Interfaces().HsdService(0).Plug();
    ASSERT_TRUE(WaitForOnlineAt(Location(0)));
    EXPECT_EQ(IntegerOf(DeviceAt(Location(0)), kMIDIPropertyUniqueID), uniqueID);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 1u);

    // The device reference obtained before unplugging is used on purpose: it must still lead to
    // working ports.
    const MIDIEndpointRef source = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 4), 0);
    fClient->Listen(source);
    Interfaces().Hsd(0).InjectInput(4, {0x90, 0x40, 0x7F});
    EXPECT_TRUE(fClient->WaitForBytes(source, 3));
    StopDriver();
    EXPECT_EQ(IOKitSystemPowerRegistrationCount(), 0u);
}

TEST_F(HsdDeviceTest, AFailedPowerRegistrationGivesTheUnitUpWithoutHarmAndTheNextUnitIsServed)
{
    testing_helpers::ClearSystemLog();
    PlugHsd(5, 5);
    PlugHsd(8, 8, false);
    // Must come before the driver starts. The single refusal falls to the first unit served, unit
    // 0.
    IOKitRefuseSystemPowerRegistrations(1);
    StartDriver();
    ASSERT_TRUE(WaitForOnlineAt(Location(1))) << "the unit after it";
    EXPECT_EQ(DeviceAt(Location(0)), 0u);
    EXPECT_GE(testing_helpers::CountInSystemLog("Caught exception: error -108"), 1);
    // The one registration belongs to unit 1; the refused unit leaves none behind.
    EXPECT_EQ(IOKitSystemPowerRegistrationCount(), 1u);

    // Plugged in again, it is served.
    Interfaces().HsdService(0).Unplug();
    Interfaces().HsdService(0).Plug();
    // The one refusal is used up, so this time registration succeeds.
    EXPECT_TRUE(WaitForOnlineAt(Location(0)));
}

TEST_F(HsdDeviceTest, AFrameOfMoreMessagesThanOneListHoldsArrivesWhole)
{
    // Thirty-one clocks a frame on one port: more than one 128-byte list.
    PlugHsd(1, 1);
    const MIDIDeviceRef device = StartAndWait();
    const MIDIEndpointRef source = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 0), 0);
    fClient->Listen(source);
    ASSERT_TRUE(WaitUntil([&] { return Interfaces().Hsd(0).GetHealth().emptyFrames == 1; }));
    // 93 clocks fill three frames of 31. The parentheses matter: braces would make a list of the
    // two bytes 93 and F8.
    Interfaces().Hsd(0).InjectInput(0, Bytes(93, 0xF8));
    ASSERT_TRUE(fClient->WaitForBytes(source, 93));
    EXPECT_EQ(BytesFrom(fClient->Take(), source), Bytes(93, 0xF8));
}

TEST_F(HsdDeviceTest, AUnitClaimingMoreThanEightPortsIsHeldToEight)
{
    // Filled in directly, leaving the other settings at their defaults. Nine is the first count
    // past the limit; the publishing test covers eight itself.
    hardware::HsdUnitSettings settings;
    settings.inputs = 9;
    settings.outputs = 9;
    Interfaces().PlugHsd(settings);
    const MIDIDeviceRef device = StartAndWait();
    EXPECT_EQ(MIDIDeviceGetNumberOfEntities(device), 8u);
}

} // namespace
