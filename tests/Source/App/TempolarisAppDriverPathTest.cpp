// The application on the default run's path: the emulated units plugged into a
// simulated USB bus behind the simulated USB MIDI kernel service, and the driver
// module, which the MIDI server loads from its plug-in folder when the console first
// opens it. Every window refreshes, reads its unit whole, saves and loads through the
// driver's pipes, for every type; the description's sync box, declared on its port
// once the driver has published the unit it hangs on, is found and read through it.

#include "SyncBoxAppFixture.h"

#include "MIDIMediatorRZ.h"
#include "UsbRackHardware.h"
#include "UsbSyncBoxDeclarer.h"

#include <algorithm>
#include <filesystem>

namespace {

using namespace AppTesting;

class DriverPathTest : public AppFixture {
protected:
    void AttachUnits(const hardware::HardwareDescription& description) override
    {
        namespace fs = std::filesystem;
        fDescription = description;
        fHardware = std::make_unique<hardware::UsbRackHardware>(description);
        const fs::path build(TEST_DRIVER_DIR);
        const fs::path plugins(std::getenv("ZERV_MIDI_DRIVER_PATH"));
        fs::copy(build / "ZervMIDIDriver.zervmididriver.so", plugins);
        fs::copy(build / "ZervMIDIDriver.zervmididriver", plugins / "ZervMIDIDriver.zervmididriver",
                 fs::copy_options::recursive);
        // As the kernel extension does beside its units. With sync boxes its MIDI client
        // starts the server, which loads the driver; without, the server starts when
        // the console opens.
        fSyncBoxes = std::make_unique<hardware::UsbSyncBoxDeclarer>(*fHardware, description);
    }
    void DetachUnits() override
    {
        fSyncBoxes.reset();
        // The driver lets go of the units before they are unplugged.
        MIDIServerUnregisterDriver("ZervMIDIDriver");
        fHardware.reset();
    }
    size_t RackUnitCount() override { return fHardware->LinkCount(); }
    size_t SyncBoxCount() override { return fSyncBoxes->BoxCount(); }
    void WithUnit(size_t unit, const std::function<void(hardware::RackUnit&)>& action) override
    {
        fHardware->Link(unit).WithUnit(0, action);
    }
    void WithSyncBox(size_t n, const std::function<void(hardware::SyncBox&)>& action) override
    {
        const hardware::SyncBoxDescription& box = fDescription.syncBoxes.at(n);
        fHardware->Link(box.rackIndex).WithSyncBox(box.port, action);
    }

    MIDIMediatorRZ* MediatorOf(DeviceDlg* window)
    {
        return const_cast<MIDIMediatorRZ*>(dynamic_cast<const MIDIMediatorRZ*>(window->GetPort()));
    }

    hardware::HardwareDescription fDescription;
    std::unique_ptr<hardware::UsbRackHardware> fHardware;
    std::unique_ptr<hardware::UsbSyncBoxDeclarer> fSyncBoxes;
};

const uint32_t kTypes[] = {3, 5, 6};

TEST_F(DriverPathTest, EveryWindowRefreshesFromItsUnitAndAgainOnRefresh)
{
    for (uint32_t type : kTypes) {
        SCOPED_TRACE(type);
        DeviceDlg* window = WindowOfType(type);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RunUntil([&] { return MediatorOf(window)->refreshState == 0 && !window->IsBusy(); }));
        // The unit's active setup changes behind the console's back; a refresh finds it.
        WithUnit(UnitOfType(type), [](hardware::RackUnit& rack) { rack.memory().activate(4); });
        Activate(type);
        ASSERT_TRUE(Choose(FileItem("Refresh")));
        EXPECT_TRUE(RunUntil([&] { return MediatorOf(window)->currentID == 4 && !window->IsBusy(); }));
    }
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

struct TypeCase {
    uint32_t type;
    uintmax_t fileSize;
};

void PrintTo(const TypeCase& test, std::ostream* out)
{
    *out << "type " << test.type;
}

class DriverPathFileTest : public DriverPathTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DriverPathFileTest, SaveReadsTheUnitWholeAndLoadPutsTheSettingsBack)
{
    const TypeCase& test = GetParam();
    const std::string path = TempFolder() + "/unit.tdx";
    const size_t unit = UnitOfType(test.type);
    const uint8_t saved = MmcIDOfUnit(unit);
    ASSERT_TRUE(SaveTo(test.type, path));
    EXPECT_EQ(test.fileSize, FileSize(path));

    SetMmcIDOfUnit(unit, static_cast<uint8_t>(saved ^ 0x15));
    DeviceDlg* window = Activate(test.type);
    plat::AnswerNextFileDialog(path);
    RunWatchingOverlay(window, "Load Configuration...", 0.2);
    EXPECT_EQ(saved, MmcIDOfUnit(unit));
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryType, DriverPathFileTest,
                         ::testing::Values(TypeCase{3, 9257}, TypeCase{5, 10865}, TypeCase{6, 7777}),
                         [](const ::testing::TestParamInfo<TypeCase>& param) {
                             return "Type" + std::to_string(param.param.type);
                         });


SInt32 IntegerOf(MIDIObjectRef object, CFStringRef property)
{
    SInt32 value = 0;
    MIDIObjectGetIntegerProperty(object, property, &value);
    return value;
}

// The default run's units: the sync box on port 1 of the type-3 unit.
class DriverPathSyncBoxTest : public SyncBoxFixture<DriverPathTest> {
protected:
    hardware::HardwareDescription Hardware() override { return hardware::DefaultHardwareDescription(); }

    void SetUp() override
    {
        DriverPathTest::SetUp();
        ASSERT_TRUE(RunUntil([&] { return BoxDataCurrent(0); }));
        Settle();
    }

    // The type-3 unit's device, as the driver publishes it.
    static MIDIDeviceRef RackUnitDevice()
    {
        for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
            if (IntegerOf(MIDIGetDevice(i), CFSTR(zerv::kPropertyDeviceType)) == 3)
                return MIDIGetDevice(i);
        }
        return 0;
    }
    static bool RackUnitOnline() { return RackUnitDevice() != 0 && IntegerOf(RackUnitDevice(), kMIDIPropertyOffline) == 0; }

    // The endpoints of the unit's port 1.
    static std::pair<MIDIEndpointRef, MIDIEndpointRef> PortOneOfTheRackUnit()
    {
        const MIDIDeviceRef device = RackUnitDevice();
        for (ItemCount e = 0; e < MIDIDeviceGetNumberOfEntities(device); ++e) {
            const MIDIEntityRef entity = MIDIDeviceGetEntity(device, e);
            if (IntegerOf(entity, CFSTR(zerv::kPropertyPortNumber)) == 1)
                return {MIDIEntityGetSource(entity, 0), MIDIEntityGetDestination(entity, 0)};
        }
        return {0, 0};
    }

    // The box is the one external device, connected both ways to port 1.
    void ExpectTheBoxConnectedToPortOne()
    {
        ASSERT_EQ(1u, MIDIGetNumberOfExternalDevices());
        const MIDIDeviceRef box = MIDIGetExternalDevice(0);
        EXPECT_EQ(fSyncBoxes->Device(0), box);
        const MIDIEntityRef entity = MIDIDeviceGetEntity(box, 0);
        const auto [source, destination] = PortOneOfTheRackUnit();
        ASSERT_NE(0u, source);
        ASSERT_NE(0u, destination);
        EXPECT_EQ(IntegerOf(MIDIEntityGetSource(entity, 0), kMIDIPropertyUniqueID),
                  IntegerOf(source, kMIDIPropertyConnectionUniqueID));
        EXPECT_EQ(IntegerOf(source, kMIDIPropertyUniqueID),
                  IntegerOf(MIDIEntityGetSource(entity, 0), kMIDIPropertyConnectionUniqueID));
        EXPECT_EQ(IntegerOf(MIDIEntityGetDestination(entity, 0), kMIDIPropertyUniqueID),
                  IntegerOf(destination, kMIDIPropertyConnectionUniqueID));
        EXPECT_EQ(IntegerOf(destination, kMIDIPropertyUniqueID),
                  IntegerOf(MIDIEntityGetDestination(entity, 0), kMIDIPropertyConnectionUniqueID));
    }
};

TEST_F(DriverPathSyncBoxTest, TheBoxIsDeclaredOnItsPortOnceTheUnitIsPublishedAndItsWindowReadsItWhole)
{
    ASSERT_EQ(4u, fApp->GetNumDeviceWindows());
    ExpectTheBoxsWindow(0, "Digital Brasca");
    ExpectTheBoxConnectedToPortOne();
    ExpectTheImageOfTheBoxsMemory(0);

    // The unit is unplugged and plugged in again: the driver publishes it anew, and
    // the box keeps its connections; a rescan finds it there and reads it again.
    fHardware->Service(0).Unplug();
    ASSERT_TRUE(RunUntil([&] { return !RackUnitOnline(); }));
    fHardware->Service(0).Plug();
    ASSERT_TRUE(RunUntil([&] { return RackUnitOnline(); }));
    fApp->GetInterfaceList()->ResetAll();
    ASSERT_TRUE(RunUntil([&] { return fApp->GetNumDeviceWindows() == 4 && BoxDataCurrent(0); }));
    Settle();
    ExpectTheBoxConnectedToPortOne();
    ExpectTheImageOfTheBoxsMemory(0);
    EXPECT_TRUE(plat::ShownAlerts().empty());
}

TEST_F(DriverPathSyncBoxTest, WithItsRouteRemovedTheBoxIsCutOffAndAnswersAgainWhenRestored)
{
    const Bytes syncMode{0x01, 0x32, 0x40};
    DeviceDlg* window = ActivateBox(0);
    ASSERT_NE(nullptr, window);
    RouteBoxPort(false);
    WithSyncBox(0, [&](hardware::SyncBox& box) { box.memory().set(syncMode, {0x0C}); });
    ForgetHeard();

    // The refresh's request reaches the unit on the box's cable, and stops there.
    ActivateBox(0);
    hardware::RackUsbLink& link = fHardware->Link(0);
    link.StartCapture();
    ASSERT_TRUE(Choose(FileItem("Refresh")));
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<hardware::RackUsbLink::WireByte> sent = link.TakeCapture();
        return std::any_of(sent.begin(), sent.end(), [](const auto& wire) { return wire.cable == 1 && wire.byte == 0xF7; });
    }));
    link.StopCapture();
    Settle();
    EXPECT_EQ(0u, BoxHeard()) << "cut off";
    EXPECT_EQ(0x01, GetPropertyDataAt(kGSPathSyncMode, BoxMediator(0).propertyList, 0)) << "the image as it was";
    EXPECT_TRUE(plat::ShownAlerts().empty());

    RouteBoxPort(true);
    ActivateBox(0);
    ASSERT_TRUE(Choose(FileItem("Refresh")));
    EXPECT_TRUE(RunUntil([&] {
        return !window->IsBusy() && GetPropertyDataAt(kGSPathSyncMode, BoxMediator(0).propertyList, 0) == 0x0C;
    })) << "read again";
    EXPECT_GT(BoxHeard(), 0u);
}

} // namespace
