// The rack device's identity word, its remembered devices and their entities, its
// configuration in steps, and units and buses that misbehave.

#include "RackDriverFixture.h"

#include "CoreMIDIProperties.h"
#include "DriverHostTime.h"
#include "SystemLogFile.h"
#include "ZervIdentifiers.h"

#include "CFData.h"
#include "CFNumber.h"
#include "IOKitRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using hardware::RackLinkUnit;
using hardware::RackUnit;
using hardware::RackUnitIdentity;
using hardware::RackUnitType;
using hardware::RackUsbLinkSettings;
using rack_test::RackDriverTest;
using rack_test::WaitUntil;
using driver_test::IntegerOf;
using driver_test::StringOf;
using Clock = std::chrono::steady_clock;

uint32_t WordOfUnit(hardware::RackUsbLink& link)
{
    uint32_t word = 0;
    link.WithUnit(0, [&](RackUnit& unit) { word = unit.memory().identity().identityWord; });
    return word;
}

SInt32 UniqueIDOf(MIDIObjectRef object)
{
    return IntegerOf(object, kMIDIPropertyUniqueID, 0);
}

// Runs `work` on its own thread and joins it at the end of the scope.
class Beside {
public:
    explicit Beside(std::function<void()> work) : fThread(std::move(work)) {}
    ~Beside() { fThread.join(); }

private:
    std::thread fThread;
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class RackDeviceTest : public RackDriverTest {};

TEST_F(RackDeviceTest, AUnitWithoutIdentityWordGetsANewOneThatItIsFoundByAgainAfterAReplug)
{
    const size_t link = PlugUnit(RackUnitType::kMidi8, 0);
    StartDriver();
    ASSERT_TRUE(WaitForOnline(link));
    const MIDIDeviceRef device = DeviceOfLink(link);
    ASSERT_TRUE(WaitUntil([&] { return WordOfUnit(fHardware->Link(link)) != 0; })) << "the word is written to the unit";
    const auto word = static_cast<SInt32>(WordOfUnit(fHardware->Link(link)));
    EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyGSDriverData), 0), word);
    EXPECT_EQ(StringOf(device, kMIDIPropertyDriverDeviceEditorApp), std::string(TEST_DRIVER_DIR) + "/Tempolaris");
    EXPECT_EQ(IntegerOf(device, CFSTR("USBVendorProduct")), 0x2A5A0001);
    EXPECT_EQ(static_cast<uint32_t>(IntegerOf(device, CFSTR("USBLocationID"))), fHardware->Service(link).LocationID());
    const std::string icon = StringOf(device, kMIDIPropertyImage);
    EXPECT_TRUE(icon.ends_with("/ZervMIDIDriver.zervmididriver/Resources/lq.png") && std::filesystem::exists(icon))
        << icon;
    EXPECT_EQ(IntegerOf(device, kMIDIPropertyAdvanceScheduleTimeMuSec), 7000);

    fHardware->Service(link).Unplug();
    ASSERT_TRUE(WaitUntil([&] { return IntegerOf(device, kMIDIPropertyOffline) == 1; })) << "gone offline";
    EXPECT_EQ(StringOf(device, kMIDIPropertyDriverDeviceEditorApp), "") << "no editor for an absent unit";
    fHardware->Service(link).Plug();
    ASSERT_TRUE(WaitForOnline(link));
    EXPECT_EQ(DeviceOfLink(link), device) << "the remembered device, found by its word";
    EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyGSDriverData), 0), word);
}

TEST_F(RackDeviceTest, TwoUnitsOfOneTypeGetADeviceEachAndKeepThemInTheNextRun)
{
    const size_t first = PlugUnit(RackUnitType::kMidi8, 0x11111111);
    const size_t second = PlugUnit(RackUnitType::kMidi8, 0x22222222);
    StartDriver();
    // The blocking start-up waits for both.
    EXPECT_EQ(IntegerOf(DeviceOfLink(first), kMIDIPropertyOffline), 0);
    EXPECT_EQ(IntegerOf(DeviceOfLink(second), kMIDIPropertyOffline), 0);
    const SInt32 firstID = UniqueIDOf(DeviceOfLink(first));
    const SInt32 secondID = UniqueIDOf(DeviceOfLink(second));
    EXPECT_NE(firstID, secondID);
    // Whichever configured first took the plain name.
    std::set<std::string> names = {StringOf(DeviceOfLink(first), kMIDIPropertyName),
                                   StringOf(DeviceOfLink(second), kMIDIPropertyName)};
    EXPECT_EQ(names, (std::set<std::string>{"MIDI Fennik LQ", "MIDI Fennik LQ #2"}));

    StopDriver();
    fDriver->Release();
    StartDriver();
    EXPECT_EQ(UniqueIDOf(DeviceOfLink(first)), firstID);
    EXPECT_EQ(UniqueIDOf(DeviceOfLink(second)), secondID);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 2u);
}

// Runs a driver against a unit with one word, then against the same unit with
// another word, and answers whether the second run took the device of the first.
class RememberedWordTest : public RackDriverTest {
protected:
    bool SecondRunTakesTheFirstDevice()
    {
        const size_t link = PlugUnit(RackUnitType::kMidi6, 0x0C0FFEE);
        StartDriver();
        EXPECT_TRUE(WaitForOnline(link));
        const SInt32 remembered = UniqueIDOf(DeviceOfLink(link));
        StopDriver();
        fDriver->Release();
        fHardware->Service(link).Unplug();
        fHardware->Link(link).WithUnit(0, [](RackUnit& unit) { unit.memory().identity().identityWord = 0xBEEF; });
        fHardware->Service(link).Plug();
        StartDriver();
        EXPECT_TRUE(WaitForOnline(link));
        name = StringOf(DeviceOfLink(link), kMIDIPropertyName);
        return UniqueIDOf(DeviceOfLink(link)) == remembered;
    }
    std::string name;
};

TEST_F(RememberedWordTest, ARememberedDeviceOfAnotherWordIsNotTaken)
{
    EXPECT_FALSE(SecondRunTakesTheFirstDevice());
    EXPECT_EQ(name, "Pico Fennik USB #2");
}

TEST_F(RememberedWordTest, ARememberedDeviceOfAnotherWordIsTakenWhenTheBundleSaysToIgnoreWords)
{
    UseBundle({true, {}});
    EXPECT_TRUE(SecondRunTakesTheFirstDevice());
    EXPECT_EQ(name, "Pico Fennik USB");
}

// Configuring one step per 10 ms, two units of one type both bind remembered devices
// while they are still offline: each must get its own.
TEST_F(RackDeviceTest, TwoUnitsConfiguringTogetherNeverBindTheSameRememberedDevice)
{
    UseBundle({true, {}});
    const size_t first = PlugUnit(RackUnitType::kMidi8, 0x1);
    const size_t second = PlugUnit(RackUnitType::kMidi8, 0x2);
    StartDriver();
    ASSERT_TRUE(WaitForOnline(first) && WaitForOnline(second));
    StopDriver();
    fDriver->Release();
    setenv("ZERV_MIDI_SERVER_VERSION", "16000000", 1);
    CoreMIDIProperties::ForgetVersions();
    ASSERT_TRUE(CoreMIDIProperties::HasNotifyDeadlockBug());
    StartDriver();
    ASSERT_TRUE(WaitForOnline(first) && WaitForOnline(second));
    EXPECT_NE(DeviceOfLink(first), DeviceOfLink(second));
    EXPECT_EQ(MIDIGetNumberOfDevices(), 2u) << "both remembered devices were used, no new one made";
    unsetenv("ZERV_MIDI_SERVER_VERSION");
    CoreMIDIProperties::ForgetVersions();
}

// With the server's notification fault every configuration step waits for its own
// 10 ms time-out: a new type-5 device (nine entities) takes 1 + 1 + 9 + 14 of them
// from its creation to going online; without the fault the steps run at once.
TEST_F(RackDeviceTest, ConfigurationIsPacedOneStepPerTimeoutOnlyWhileTheServerHasTheFault)
{
    for (const char* version : {"21000000", "16000000"}) {
        SCOPED_TRACE(version);
        setenv("ZERV_MIDI_SERVER_VERSION", version, 1);
        CoreMIDIProperties::ForgetVersions();
        const bool paced = CoreMIDIProperties::HasNotifyDeadlockBug();
        const size_t link = PlugUnit(RackUnitType::kMidi8, 0x50 + static_cast<uint32_t>(paced));
        std::atomic<double> configuringSeconds{-1};
        {
            Beside watch([&] {
                if (!WaitUntil([&] { return DeviceOfLink(link) != 0; }))
                    return;
                const Clock::time_point created = Clock::now();
                if (WaitForOnline(link))
                    configuringSeconds = SecondsSince(created);
            });
            StartDriver();
        }
        if (paced) {
            EXPECT_GE(configuringSeconds.load(), 0.2);
        } else {
            EXPECT_LT(configuringSeconds.load(), 0.1);
        }
        EXPECT_GE(configuringSeconds.load(), 0.0);
        StopDriver();
        fDriver->Release();
        fDriver = nullptr;
    }
    unsetenv("ZERV_MIDI_SERVER_VERSION");
    CoreMIDIProperties::ForgetVersions();
}

struct UnpublishedCase {
    const char* name;
    std::function<void(RackDriverTest&, hardware::UsbRackHardware&)> plug;
    // What the system log says (empty: nothing in particular).
    const char* logged;
};

void PlugSilentUnit(RackDriverTest&, hardware::UsbRackHardware& hardware)
{
    RackUsbLinkSettings link;
    link.ports1To8 = RackLinkUnit::Modern(RackUnitType::kMidi8, RackUnitIdentity{});
    link.paced = false;
    const size_t index = hardware.Plug(link);
    hardware.Link(index).WithUnit(0, [](RackUnit& unit) { unit.faults().silent = true; });
}

void PlugUnitWithoutGSID(RackDriverTest&, hardware::UsbRackHardware& hardware)
{
    RackUnitIdentity identity;
    identity.gsid = 0x80; // not an id: the answer is ignored and asked for again
    RackUsbLinkSettings link;
    link.ports1To8 = RackLinkUnit::Modern(RackUnitType::kMidi8, identity);
    link.paced = false;
    hardware.Plug(link);
}

void PlugWithFrameBytes(hardware::UsbRackHardware& hardware, uint8_t frameBytes)
{
    RackUsbLinkSettings link;
    link.ports1To8 = RackLinkUnit::Modern(RackUnitType::kMidi8, RackUnitIdentity{});
    link.outputFrameBytes = frameBytes;
    link.paced = false;
    hardware.Plug(link);
}

void PlugWithService(hardware::UsbRackHardware& hardware, const hardware::ZervUSBServiceSettings& service)
{
    RackUsbLinkSettings link;
    link.ports1To8 = RackLinkUnit::Modern(RackUnitType::kMidi8, RackUnitIdentity{});
    link.paced = false;
    hardware.Plug(link, service);
}

const UnpublishedCase kUnpublishedCases[] = {
    {"AUnitThatNeverAnswers", PlugSilentUnit, "Failed to detect device!"},
    {"AUnitWhoseGSIDIsNoID", PlugUnitWithoutGSID, ""},
    // A frame of two bytes holds the counter and the frame byte but no MIDI.
    {"FramesTooShortForMIDI", [](RackDriverTest&, hardware::UsbRackHardware& hw) { PlugWithFrameBytes(hw, 2); },
     "fDevInfo.FrameBytes (0) >= 3"},
    {"FramesOfNoBytes", [](RackDriverTest&, hardware::UsbRackHardware& hw) { PlugWithFrameBytes(hw, 0); },
     "fDevInfo.FrameBytes (0) >= 3"},
    {"AServiceOfAnotherVersion",
     [](RackDriverTest&, hardware::UsbRackHardware& hw) {
         hardware::ZervUSBServiceSettings service;
         service.kextVersion = 1;
         PlugWithService(hw, service);
     },
     ""},
    {"AServiceOfAnUnknownKind",
     [](RackDriverTest&, hardware::UsbRackHardware& hw) {
         hardware::ZervUSBServiceSettings service;
         service.subclass = 4;
         PlugWithService(hw, service);
     },
     ""},
    {"ADeviceInfoCutShort",
     [](RackDriverTest&, hardware::UsbRackHardware& hw) {
         hardware::ZervUSBServiceSettings service;
         service.deviceInfoBytes = 15;
         PlugWithService(hw, service);
     },
     "size == sizeof (fDevInfo)"},
    {"AServiceWithoutARootHubAboveIt",
     [](RackDriverTest&, hardware::UsbRackHardware& hw) {
         hardware::ZervUSBServiceSettings service;
         service.belowRootHub = false;
         PlugWithService(hw, service);
     },
     "fCalibrator"},
};

void PrintTo(const UnpublishedCase& unpublished, std::ostream* out)
{
    *out << unpublished.name;
}

class UnpublishedUnitTest : public RackDriverTest, public ::testing::WithParamInterface<UnpublishedCase> {};

TEST_P(UnpublishedUnitTest, IsGivenUpWithoutADeviceAndWithoutHoldingUpTheStart)
{
    testing_helpers::ClearSystemLog();
    GetParam().plug(*this, Hardware());
    const Clock::time_point start = Clock::now();
    StartDriver();
    // The blocking start-up waits at most 5 s, and not for a unit given up on.
    EXPECT_LT(SecondsSince(start), 4.0);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
    if (*GetParam().logged != '\0') {
        EXPECT_GE(testing_helpers::CountInSystemLog(GetParam().logged), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, UnpublishedUnitTest, ::testing::ValuesIn(kUnpublishedCases),
                         [](const ::testing::TestParamInfo<UnpublishedCase>& param) { return param.param.name; });

// A hub whose USB device interface cannot be opened never calibrates: its units are
// refused at once instead of waiting for a calibration that never comes.
TEST_F(RackDeviceTest, AUnitOnAHubWithoutDeviceInterfaceIsRefusedAtOnce)
{
    testing_helpers::ClearSystemLog();
    hardware::UsbBusSettings bus;
    bus.offersDeviceInterface = false;
    Hardware(bus);
    PlugUnit(RackUnitType::kMidi8);
    const Clock::time_point start = Clock::now();
    StartDriver();
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
    EXPECT_GE(testing_helpers::CountInSystemLog("fUSBDevIntf"), 1);
}

TEST_F(RackDeviceTest, AUnitUnpluggedWhileDetectedNoLongerHoldsUpTheStart)
{
    const size_t link = PlugUnit(RackUnitType::kMidi8);
    const Clock::time_point start = Clock::now();
    {
        Beside unplug([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            fHardware->Service(link).Unplug();
        });
        StartDriver();
    }
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
}

// Identity known before the bus is calibrated: the device waits for the calibration
// and configures when it comes.
TEST_F(RackDeviceTest, AUnitWaitsForTheCalibrationBeforeItIsPublished)
{
    hardware::UsbBusSettings bus;
    bus.clock.delayedReadEvery = 1; // every reading too slow to bracket an edge
    bus.clock.readDelayNs = 80'000;
    Hardware(bus);
    const size_t link = PlugUnit(RackUnitType::kMidi8);
    std::atomic<bool> publishedEarly{false};
    {
        Beside calibrateLate([&] {
            // Detection and the identity word are done well before this.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            publishedEarly = DeviceOfLink(link) != 0;
            fHardware->Bus().Clock().SetReadDelay(0, 0);
        });
        StartDriver();
    }
    EXPECT_FALSE(publishedEarly.load()) << "nothing is made before the calibration";
    EXPECT_TRUE(WaitForOnline(link));
}

// A remembered device of one unit, configured now for two: the entities in front of
// the first wrong one stay as they are; the rest are removed one by one, their
// connections kept, and given back to the new entities of the same ports.
TEST_F(RackDeviceTest, ARememberedDeviceIsRebuiltForASecondUnitAndKeepsItsConnections)
{
    RackUnitIdentity first;
    first.gsid = 1;
    first.identityWord = 0x77000001;
    RackUsbLinkSettings one;
    one.ports1To8 = RackLinkUnit::Modern(RackUnitType::kSync, first);
    one.paced = false;
    Plug(one);
    StartDriver();
    ASSERT_TRUE(WaitForOnline(0));
    const MIDIDeviceRef device = DeviceOfLink(0);
    const SInt32 port1 = UniqueIDOf(EntityOfPort(device, 1));
    const SInt32 oldNet = UniqueIDOf(EntityOfPort(device, 17));
    MIDIObjectSetIntegerProperty(SourceOfPort(device, 17), kMIDIPropertyConnectionUniqueID, 0x11223344);
    const uint8_t two[] = {0x01, 0x02, 0x03, 0x04, 0x7F, 0x00, 0x00, 0x01};
    CFHolder<CFDataRef> data(CFDataCreate(nullptr, two, sizeof two));
    MIDIObjectSetDataProperty(DestinationOfPort(device, 99), kMIDIPropertyConnectionUniqueID, data.get());
    MIDIObjectSetIntegerProperty(SourceOfPort(device, 1), kMIDIPropertyConnectionUniqueID, 0x55);
    StopDriver();
    fDriver->Release();
    fHardware->Service(0).Unplug();

    RackUnitIdentity second;
    second.gsid = 2;
    second.identityWord = 0x77000002;
    RackUsbLinkSettings pair = one;
    pair.ports9To16 = RackLinkUnit::Modern(RackUnitType::kSync, second);
    const size_t link = Plug(pair);
    StartDriver();
    ASSERT_TRUE(WaitForOnline(link));
    EXPECT_EQ(DeviceOfLink(link), device) << "matched by the first unit's word";
    EXPECT_EQ(EntityLayout(device),
              "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 9:11 10:11 11:11 12:11 13:11 14:11 15:11 16:11 17:11 99:11 0:11");
    EXPECT_EQ(UniqueIDOf(EntityOfPort(device, 1)), port1) << "untouched";
    EXPECT_EQ(IntegerOf(SourceOfPort(device, 1), kMIDIPropertyConnectionUniqueID), 0x55);
    EXPECT_NE(UniqueIDOf(EntityOfPort(device, 17)), oldNet) << "made again after ports 9-16";
    EXPECT_EQ(IntegerOf(SourceOfPort(device, 17), kMIDIPropertyConnectionUniqueID), 0x11223344)
        << "one connection as an integer";
    CFDataRef restored = nullptr;
    ASSERT_EQ(MIDIObjectGetDataProperty(DestinationOfPort(device, 99), kMIDIPropertyConnectionUniqueID, &restored),
              noErr)
        << "two as data";
    CFHolder<CFDataRef> held(restored);
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(restored), CFDataGetBytePtr(restored) + CFDataGetLength(restored)),
              std::vector<uint8_t>(std::begin(two), std::end(two)))
        << "in the big-endian form every reader of the setup expects";
}

// Entities beyond those the unit needs are removed too, whatever they are.
TEST_F(RackDeviceTest, EntitiesPastTheExpectedOnesAreRemoved)
{
    const size_t link = PlugUnit(RackUnitType::kMidi8, 0x88000001);
    StartDriver();
    ASSERT_TRUE(WaitForOnline(link));
    const MIDIDeviceRef device = DeviceOfLink(link);
    StopDriver();
    fDriver->Release();
    MIDIEntityRef extra = 0;
    ASSERT_EQ(MIDIDeviceAddEntity(device, CFSTR("Extra"), false, 1, 1, &extra), noErr);
    MIDIObjectSetIntegerProperty(extra, CFSTR(zerv::kPropertyPortNumber), 42);
    MIDIObjectSetIntegerProperty(MIDIEntityGetSource(extra, 0), kMIDIPropertyConnectionUniqueID, 0x42);
    MIDIDeviceAddEntity(device, CFSTR("Without port"), false, 0, 1, nullptr);
    StartDriver();
    ASSERT_TRUE(WaitForOnline(link));
    EXPECT_EQ(EntityLayout(device), "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 0:11");
}

// The last step finds an entity gone: the device is given up, and it no longer
// counts as configuring, so the start-up does not wait out its 5 s for it.
TEST_F(RackDeviceTest, ADeviceThatCannotAttachItsEndpointsIsGivenUpWithoutHoldingUpTheStart)
{
    testing_helpers::ClearSystemLog();
    setenv("ZERV_MIDI_SERVER_VERSION", "16000000", 1); // 10 ms between steps
    CoreMIDIProperties::ForgetVersions();
    const size_t link = PlugUnit(RackUnitType::kMidi8, 0x99000001);
    const Clock::time_point start = Clock::now();
    {
        Beside removeAnEntity([&] {
            // Once the device says it transmits time code (step 18), four steps remain.
            WaitUntil([&] {
                const MIDIDeviceRef device = DeviceOfLink(link);
                return device != 0 && IntegerOf(device, kMIDIPropertyTransmitsMTC) == 1;
            });
            const MIDIDeviceRef device = DeviceOfLink(link);
            MIDIDeviceRemoveEntity(device, MIDIDeviceGetEntity(device, 0));
        });
        StartDriver();
    }
    EXPECT_LT(SecondsSince(start), 4.0);
    EXPECT_EQ(IntegerOf(DeviceOfLink(link), kMIDIPropertyOffline), 1);
    EXPECT_GE(testing_helpers::CountInSystemLog("AttachAllEndpoints ()"), 1);
    unsetenv("ZERV_MIDI_SERVER_VERSION");
    CoreMIDIProperties::ForgetVersions();
}

// A service whose user client cannot be opened: the device gives up without
// releasing a reference it never took.
TEST_F(RackDeviceTest, AServiceThatCannotBeOpenedIsLeftWithItsReferencesAsTheyWere)
{
    testing_helpers::ClearSystemLog();
    CFHolder<CFMutableDictionaryRef> properties(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    for (const auto& [key, value] : {std::pair<const char*, SInt32>{"com_zerv_driver_ZervUSB_KextVersion", 2},
                                     {"com_zerv_driver_ZervUSB_Subclass", 1},
                                     {"com_zerv_driver_ZervUSB_UniqueID", 0x7777}}) {
        CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
        CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
        CFDictionarySetValue(properties.get(), name.get(), number.get());
    }
    const io_service_t service =
        IOKitPublishService({"com_zerv_driver_ZervUSBService", "IOService"}, "No user client", properties.get());
    StartDriver();
    EXPECT_EQ(MIDIGetNumberOfDevices(), 0u);
    EXPECT_GE(testing_helpers::CountInSystemLog("IOServiceOpen"), 1);
    EXPECT_EQ(testing_helpers::CountInSystemLog("IOObjectRelease"), 0) << "no release of what was not taken";
    StopDriver();
    EXPECT_EQ(IOKitTerminateService(service), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS) << "the publisher's own reference is still there";
}

} // namespace
