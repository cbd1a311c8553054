/*
 * Checks how a driver device finds, makes, names and gives up its entry in the MIDI setup. A test
 * may first seed devices under the driver's identity, then starts the driver, and then works
 * through a TestDevice or the static helpers of MIDIDriverDevice. Seeding has to come first,
 * because it registers and unregisters a driver under the same identity. Results are read back
 * from the properties of the MIDI objects, so the tests see what a client of the server would see.
 */
#include "DriverFixture.h"
#include "MIDIDriverDevice.h"
#include "PipeFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace driver_test;

namespace {

// A family for the tests: which remembered devices it accepts in which pass is
// given, by device name; a new device is made under a unique box name.
class TestDevice : public MIDIDriverDevice {
public:
    TestDevice(ZervMIDIDriver* driver, ZervDeviceType type, int passes) : MIDIDriverDevice(driver), fType(type), fPasses(passes)
    {
    }
    ZervDeviceType GetDeviceTypeID() const override { return fType; }
    io_service_t GetIOService() const override { return 0; }
    bool Initialize() override { return true; }
    int NumberOfMatchingPasses() const override { return fPasses; }
    // Looks the device up by its present name. A name absent from accepts is refused in every
    // pass; {"Late Pass", {2}} is refused in pass 1 and taken in pass 2.
    bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) override
    {
        auto found = accepts.find(StringOf(device, kMIDIPropertyName));
        return found != accepts.end() && found->second.count(pass) != 0;
    }
    // Gives 0 when either the name or the device can't be made. The box name may carry a number
    // such as "#2", while the model stays the plain name, which the icon check relies on.
    MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef driver) override
    {
        CFHolder<CFStringRef> name(CreateBoxNameCFString(CFSTR("MIDI Fennik LQ")));
        MIDIDeviceRef device = 0;
        if (!name || MIDIDeviceCreate(driver, name, CFSTR("ZERV"), CFSTR("MIDI Fennik LQ"), &device) != noErr)
            return 0;
        // One source and one destination, the pair the cleanup test attaches its pipes to.
        MIDIDeviceAddEntity(device, CFSTR("Port 1"), 0, 1, 1, nullptr);
        return device;
    }

    // The device keeps its own references to the pipes. A caller that still holds one keeps the
    // pipe alive after Cleanup.
    void AddPipes(RCPtr<MIDIInputPipe> input, RCPtr<MIDIOutputPipe> output)
    {
        fInputPipes.push_back(std::move(input));
        fOutputPipes.push_back(std::move(output));
    }
    // The passes that accept a device, by device name. Tests replace it between two matches on the
    // same object.
    std::map<std::string, std::set<int>> accepts;

protected:
    bool MessageReceived(UInt32, UInt32, UInt32, UInt32, UInt32) override { return true; }

private:
    const ZervDeviceType fType;
    const int fPasses;
};

class MIDIDriverDeviceTest : public DriverTest {};

TEST_F(MIDIDriverDeviceTest, TheEarliestPassTakesARememberedOfflineDeviceOfTheSameType)
{
    const std::vector<MIDIDeviceRef> remembered = seed({
        {"Online", zerv::kDeviceTypeRack5, "", true, 1},
        {"Late Pass", zerv::kDeviceTypeRack5, "", false, 1},
        {"Other Type", zerv::kDeviceTypeRack6, "", false, 1},
        {"Early Pass", zerv::kDeviceTypeRack5, "", false, 1},
    });
    ZervMIDIDriver* driver = startZervDriver(); // marks them all offline
    // The online one is set online again (as a running unit would be) and never taken.
    MIDIObjectSetIntegerProperty(remembered[0], kMIDIPropertyOffline, 0);
    TestDevice device(driver, zerv::kDeviceTypeRack5, 2);
    device.accepts = {{"Online", {1}}, {"Late Pass", {2}}, {"Other Type", {1}}, {"Early Pass", {1}}};
    // In pass 1 the online device is out, "Late Pass" accepts only pass 2 and "Other Type" has the
    // wrong type, so "Early Pass" wins although it is last in the list.
    EXPECT_EQ(device.MatchToExistingMIDIDevice(), remembered[3]);
    device.accepts = {{"Online", {1}}, {"Late Pass", {2}}, {"Early Pass", {2}}};
    // Both candidates now wait for pass 2, so the pass no longer decides between them and the
    // order in the setup does.
    EXPECT_EQ(device.MatchToExistingMIDIDevice(), remembered[1]) << "within a pass, the first in the list";
    TestDevice noPasses(driver, zerv::kDeviceTypeRack5, 0);
    noPasses.accepts = {{"Early Pass", {1}}};
    // With no passes the device is never asked, even though accepts names pass 1 for it.
    EXPECT_EQ(noPasses.MatchToExistingMIDIDevice(), 0u);
}

TEST_F(MIDIDriverDeviceTest, AMatchedDeviceIsBoundAgainAfterARestartAndANewOneIsAddedOffline)
{
    ZervMIDIDriver* driver = startZervDriver();
    MIDIDeviceRef created = 0;
    {
        TestDevice device(driver, zerv::kDeviceTypeRack5, 1);
        ASSERT_TRUE(device.InitMIDIDevice());
        created = device.MIDIDevice();
        EXPECT_EQ(IntegerOf(created, CFSTR("com_zerv_DeviceType")), zerv::kDeviceTypeRack5);
        EXPECT_EQ(StringOf(created, kMIDIPropertyImage), ResourcePath("lq.png"));
        EXPECT_EQ(IntegerOf(created, kMIDIPropertyOffline), 1) << "a new device stays offline until its family sets it online";
        // Set online first, so that the offline value read after Cleanup can only come from
        // Cleanup.
        device.SetOnline(true);
        device.Cleanup();
        EXPECT_EQ(IntegerOf(created, kMIDIPropertyOffline), 1);
    }
    // The unique ID is read before the restart because it is what finds the same device in the new
    // server.
    const SInt32 uniqueID = IntegerOf(created, kMIDIPropertyUniqueID);
    restartServer();
    driver = startZervDriver();
    MIDIObjectRef found = 0;
    ASSERT_EQ(MIDIObjectFindByUniqueID(uniqueID, &found, nullptr), noErr) << "the setup kept it";
    TestDevice again(driver, zerv::kDeviceTypeRack5, 1);
    again.accepts = {{"MIDI Fennik LQ", {1}}};
    ASSERT_TRUE(again.InitMIDIDevice());
    EXPECT_EQ(again.MIDIDevice(), found) << "matched, not made again";
    // A second device here would mean that InitMIDIDevice had made a new one beside the match.
    EXPECT_EQ(MIDIGetNumberOfDevices(), 1u);
}

TEST_F(MIDIDriverDeviceTest, ANameTakenButForLetterCaseGetsTheNextFreeNumber)
{
    seed({{"midi fennik LQ", zerv::kDeviceTypeRack6, "", true, 1}});
    ZervMIDIDriver* driver = startZervDriver();
    // Zero passes rule out a match, so InitMIDIDevice has to create a device and choose a name for
    // it.
    TestDevice second(driver, zerv::kDeviceTypeRack5, 0);
    ASSERT_TRUE(second.InitMIDIDevice());
    EXPECT_EQ(StringOf(second.MIDIDevice(), kMIDIPropertyName), "MIDI Fennik LQ #2");
    TestDevice third(driver, zerv::kDeviceTypeRack5, 0);
    ASSERT_TRUE(third.InitMIDIDevice());
    EXPECT_EQ(StringOf(third.MIDIDevice(), kMIDIPropertyName), "MIDI Fennik LQ #3");
    // Letter case is ignored for numbered names too: "#3" was taken just above, and "#4" is still
    // free.
    EXPECT_FALSE(third.DeviceNameIsUnique(CFSTR("MIDI FENNIK LQ #3")));
    EXPECT_TRUE(third.DeviceNameIsUnique(CFSTR("MIDI Fennik LQ #4")));
}

TEST_F(MIDIDriverDeviceTest, IconsComeByTypeAndForTheLargerFamiliesFromTheDevice)
{
    const std::vector<MIDIDeviceRef> devices = seed({
        {"Rack", zerv::kDeviceTypeRack3, "", true, 1},
        {"Five by four", zerv::kDeviceTypeHsd, "", true, 0},
        {"Eight by eight", zerv::kDeviceTypeHsd, "", true, 8},
        {"Orba", zerv::kDeviceTypeOrba, "", true, 1},
        {"Beyond the table", 12, "", true, 1},
    });
    startZervDriver();
    // Five sources and four destinations.
    for (int i = 0; i < 4; ++i)
        MIDIDeviceAddEntity(devices[1], CFSTR("Port"), 0, 1, 1, nullptr);
    // This entity has a source but no destination, which makes 4 + 1 sources against 4
    // destinations. The device was seeded without entities so that the count starts from zero.
    MIDIDeviceAddEntity(devices[1], CFSTR("Port 5"), 0, 1, 0, nullptr);
    // Clears the icons so that what is read below was set by the direct calls to SetDeviceIcon and
    // not earlier.
    for (MIDIDeviceRef device : devices)
        MIDIObjectRemoveProperty(device, kMIDIPropertyImage);
    const SInt32 types[] = {zerv::kDeviceTypeRack3, zerv::kDeviceTypeHsd, zerv::kDeviceTypeHsd, zerv::kDeviceTypeOrba,
                            12};
    for (size_t i = 0; i < devices.size(); ++i)
        MIDIDriverDevice::SetDeviceIcon(devices[i], types[i]);
    // The seeded model is "Rack", so this file name comes from the type and not from the model.
    EXPECT_EQ(StringOf(devices[0], kMIDIPropertyImage), ResourcePath("QBR RZ.tiff"));
    EXPECT_EQ(StringOf(devices[1], kMIDIPropertyImage), "(none)");
    EXPECT_EQ(StringOf(devices[2], kMIDIPropertyImage), ResourcePath("grande.png"));
    // seed() uses the device's name as its model as well, hence "Orba" leads to Orba.png.
    EXPECT_EQ(StringOf(devices[3], kMIDIPropertyImage), ResourcePath("Orba.png")) << "the model's name";
    EXPECT_EQ(StringOf(devices[4], kMIDIPropertyImage), "(none)");
    // A model whose icon the bundle lacks, or whose name would leave the resources, changes nothing.
    MIDIObjectSetStringProperty(devices[3], kMIDIPropertyModel, CFSTR("../../Info"));
    MIDIDriverDevice::SetDeviceIcon(devices[3], zerv::kDeviceTypeOrba);
    EXPECT_EQ(StringOf(devices[3], kMIDIPropertyImage), ResourcePath("Orba.png"));

    for (SInt32 type : {zerv::kDeviceTypeSkiffway, zerv::kDeviceTypeHsd, zerv::kDeviceTypeOrba}) {
        // Written anew in each round, so every type is judged from the same starting value.
        MIDIObjectSetStringProperty(devices[0], kMIDIPropertyDriverDeviceEditorApp, CFSTR("/Console"));
        MIDIDriverDevice::ClearEditorAppProperty(devices[0], type);
        EXPECT_EQ(StringOf(devices[0], kMIDIPropertyDriverDeviceEditorApp), "/Console") << type;
    }
}

TEST_F(MIDIDriverDeviceTest, CleanupTakesThePipesOffEveryEndpointBeforeTheyEnd)
{
    ZervMIDIDriver* driver = startZervDriver();
    TestDevice device(driver, zerv::kDeviceTypeRack5, 0);
    ASSERT_TRUE(device.InitMIDIDevice());
    const MIDIEntityRef entity = MIDIDeviceGetEntity(device.MIDIDevice(), 0);
    const MIDIEndpointRef source = MIDIEntityGetSource(entity, 0);
    const MIDIEndpointRef destination = MIDIEntityGetDestination(entity, 0);
    // Counts the pipes that were deleted. It is polled at the end, so the test does not demand
    // that both are gone when Cleanup returns.
    std::atomic<int> deletions{0};
    RCPtr<TestInputPipe> input(new TestInputPipe(1, &deletions));
    RCPtr<TestOutputPipe> output(new TestOutputPipe(1, &deletions));
    output->Start();
    input->AttachEndpoint(driver, source, 0);
    output->AttachEndpoint(driver, destination, 0);
    input->EnableSource();
    device.AddPipes(input, output);
    // Drops the test's own references; with them held, the count of deletions could not reach 2.
    input.reset();
    output.reset();

    device.Cleanup();
    for (MIDIEndpointRef endpoint : {source, destination}) {
        // Starts as a non-null value, so the null expected below must have been read from the
        // endpoint.
        void* refCon1 = reinterpret_cast<void*>(1);
        ASSERT_EQ(MIDIEndpointGetRefCons(endpoint, &refCon1, nullptr), noErr);
        EXPECT_EQ(refCon1, nullptr) << "neither Send nor EnableSource can reach a pipe that is going";
    }
    EXPECT_EQ(IntegerOf(device.MIDIDevice(), kMIDIPropertyOffline), 1);
    // The driver's EnableSource on the offline source finds no pipe.
    const MIDIDriverRef self = driver->Self();
    EXPECT_EQ((*self)->EnableSource(self, source, 1), noErr);
    EXPECT_TRUE(coremidi_test::ServerTest::waitUntil([&] { return deletions.load() == 2; }))
        << "both pipes were ended and let go";
}

TEST_F(MIDIDriverDeviceTest, AllEntitiesOfADeviceCanBeRemovedLastFirst)
{
    const std::vector<MIDIDeviceRef> devices = seed({{"Three", zerv::kDeviceTypeSkiffway, "", false, 3}});
    ZervMIDIDriver* driver = startZervDriver();
    TestDevice device(driver, zerv::kDeviceTypeSkiffway, 0);
    // Shows that the entities outlived the driver's start, so the zero below is the work of the
    // removal.
    EXPECT_EQ(MIDIDeviceGetNumberOfEntities(devices[0]), 3u);
    device.RemoveAllEntitiesFromDevice(devices[0]);
    EXPECT_EQ(MIDIDeviceGetNumberOfEntities(devices[0]), 0u);
}

} // namespace
