// The driver module as the MIDI server loads it from its plug-in folder: found with
// its bundle, made through the factory its information dictionary names, started,
// stopped, released and loaded again, beside the emulated rack units' module.

#include "DriverTestHelpers.h"
#include "ServerFixture.h"

#include "CFBundle.h"
#include "CFDictionary.h"
#include "CFPlugIn.h"
#include "CFUUID.h"
#include "InProcessMIDIDriver.h"

#include "SystemLogFile.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using driver_test::IntegerOf;
using driver_test::StringOf;

class ZervMIDIDriverModuleTest : public coremidi_test::ServerTest {
protected:
    // The driver module in the plug-in folder and the simulated USB MIDI kernel service
    // in a folder of kernel extensions, which is answered.
    std::filesystem::path installDefaultRun()
    {
        namespace fs = std::filesystem;
        const fs::path build(TEST_DRIVER_DIR);
        fs::copy(build / "ZervMIDIDriver.zervmididriver.so", fs::path(pluginFolder_));
        fs::copy(build / "ZervMIDIDriver.zervmididriver", fs::path(pluginFolder_) / "ZervMIDIDriver.zervmididriver",
                 fs::copy_options::recursive);
        const fs::path extensions = fs::path(pluginFolder_).parent_path() / "extensions";
        fs::create_directories(extensions);
        fs::copy(build / "ZervUSBMIDI.zervkext.so", extensions);
        return extensions;
    }

    void installModules()
    {
        namespace fs = std::filesystem;
        const fs::path build(TEST_DRIVER_DIR);
        fs::copy(build / "ZervMIDIDriver.zervmididriver.so", fs::path(pluginFolder_));
        fs::copy(build / "ZervMIDIDriver.zervmididriver", fs::path(pluginFolder_) / "ZervMIDIDriver.zervmididriver",
                 fs::copy_options::recursive);
        fs::copy(build / "DirectAttachment" / "ZervRackEmulator.zervmididriver.so", fs::path(pluginFolder_));
    }

};

// A device of an earlier run of the driver.
class EarlierRun : public InProcessMIDIDriver {
public:
    OSStatus Start(MIDIDeviceListRef) override
    {
        MIDIDeviceCreate(Reference(), CFSTR("MIDI Fennik LQ"), CFSTR("ZERV"), CFSTR("MIDI Fennik LQ"), &device);
        MIDIDeviceAddEntity(device, CFSTR("Port 1"), 0, 1, 1, nullptr);
        MIDIObjectSetIntegerProperty(device, CFSTR("com_zerv_DeviceType"), zerv::kDeviceTypeRack5);
        MIDIObjectSetStringProperty(device, kMIDIPropertyDriverDeviceEditorApp, CFSTR("/Applications/Tempolaris.app"));
        MIDISetupAddDevice(device);
        return noErr;
    }
    MIDIDeviceRef device = 0;
};

// The factory the bundle registers for MIDI drivers.
CFHolder<CFUUIDRef> RegisteredFactory()
{
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(zerv::kDriverIdentifier));
    const auto* factories =
        static_cast<CFDictionaryRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInFactories")));
    if (factories == nullptr || CFDictionaryGetCount(factories) != 1)
        return CFHolder<CFUUIDRef>();
    const void* key = nullptr;
    CFDictionaryGetKeysAndValues(factories, &key, nullptr);
    return CFHolder<CFUUIDRef>(CFUUIDCreateFromString(nullptr, static_cast<CFStringRef>(key)));
}

TEST_F(ZervMIDIDriverModuleTest, TheServerLoadsStartsStopsAndReloadsTheModuleWhichFindsItsDevicesOffline)
{
    testing_helpers::ClearSystemLog();
    auto* earlier = new EarlierRun;
    ASSERT_EQ(MIDIServerRegisterDriver("ZervMIDIDriver", earlier->Reference()), noErr);
    const MIDIDeviceRef device = earlier->device;
    const SInt32 uniqueID = IntegerOf(device, kMIDIPropertyUniqueID);
    restartServer();
    earlier->Release();

    installModules();
    ASSERT_GT(MIDIGetNumberOfDevices(), 0u); // the first call starts the server, which loads both modules
    MIDIObjectRef found = 0;
    ASSERT_EQ(MIDIObjectFindByUniqueID(uniqueID, &found, nullptr), noErr);
    EXPECT_EQ(IntegerOf(found, kMIDIPropertyOffline), 1) << "marked offline until a unit claims it";
    const std::string resources =
        std::filesystem::canonical(pluginFolder_).string() + "/ZervMIDIDriver.zervmididriver/Resources/";
    EXPECT_EQ(StringOf(found, kMIDIPropertyImage), resources + "lq.png") << "from the loaded module's own bundle";
    EXPECT_EQ(StringOf(found, kMIDIPropertyDriverDeviceEditorApp), "");
    EXPECT_EQ(testing_helpers::CountInSystemLog("ZervMIDIDriver::Start"), 1);

    // The emulated units' module runs beside it and publishes its units online.
    bool emulatedUnitOnline = false;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef candidate = MIDIGetDevice(i);
        emulatedUnitOnline = emulatedUnitOnline || (candidate != found && IntegerOf(candidate, kMIDIPropertyOffline) == 0);
    }
    EXPECT_TRUE(emulatedUnitOnline);

    const CFHolder<CFUUIDRef> factory = RegisteredFactory();
    ASSERT_TRUE(factory) << "the bundle registers one factory";
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(factory), 1) << "the driver counts as an instance of it";

    ASSERT_EQ(MIDIServerUnregisterDriver("ZervMIDIDriver"), noErr);
    EXPECT_EQ(testing_helpers::CountInSystemLog("ZervMIDIDriver::Stop"), 1);
    EXPECT_EQ(testing_helpers::CountInSystemLog("ZervMIDIDriver::~ZervMIDIDriver"), 1) << "released";
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(factory), 0);

    // A new run loads it again; its device of the earlier run is still there, offline.
    restartServer();
    ASSERT_EQ(MIDIObjectFindByUniqueID(uniqueID, &found, nullptr), noErr);
    EXPECT_EQ(testing_helpers::CountInSystemLog("ZervMIDIDriver::Start"), 2);
    EXPECT_EQ(IntegerOf(found, kMIDIPropertyOffline), 1);
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(factory), 1);
}

// The default run: the driver module in the plug-in folder, and the simulated USB MIDI
// kernel service as a kernel extension, which plugs in the units of the hardware
// description; the driver publishes them as it would the maker's units.
TEST_F(ZervMIDIDriverModuleTest, TheDefaultRunPublishesTheDescribedUnitsThroughTheDriver)
{
    namespace fs = std::filesystem;
    testing_helpers::ClearSystemLog();
    const fs::path extensions = installDefaultRun();
    std::ofstream(extensions / "Broken.zervkext.so") << "not a module";
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", extensions.c_str(), 1);
    const fs::path description = fs::path(pluginFolder_).parent_path() / "hardware.txt";
    std::ofstream(description) << "rack 5\nrack 3\n";
    setenv("ZERV_HARDWARE", description.c_str(), 1);
    setenv("ZERV_HARDWARE_FAST", "1", 1);

    // The first call starts the server, which loads the driver; its start-up waits
    // for the units to be configured.
    ASSERT_EQ(MIDIGetNumberOfDevices(), 2u);
    const std::string resources =
        fs::canonical(pluginFolder_).string() + "/ZervMIDIDriver.zervmididriver/Resources/";
    std::vector<SInt32> types;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        const SInt32 type = IntegerOf(device, CFSTR("com_zerv_DeviceType"));
        types.push_back(type);
        SCOPED_TRACE(type);
        EXPECT_EQ(IntegerOf(device, kMIDIPropertyOffline), 0);
        EXPECT_EQ(StringOf(device, kMIDIPropertyImage), resources + (type == 5 ? "lq.png" : "QBR RZ.tiff"));
        EXPECT_EQ(StringOf(device, kMIDIPropertyDriverDeviceEditorApp), std::string(TEST_DRIVER_DIR) + "/Tempolaris")
            << "the console named by the bundle";
        EXPECT_NE(IntegerOf(device, CFSTR("com_zerv_GSDriverData"), 0), 0);
        EXPECT_EQ(IntegerOf(device, CFSTR("USBVendorProduct")), 0x2A5A0001);
        EXPECT_NE(IntegerOf(device, CFSTR("USBLocationID"), 0), 0);
    }
    EXPECT_EQ(types, (std::vector<SInt32>{5, 3}));
    EXPECT_EQ(testing_helpers::CountInSystemLog("cannot open kernel extension"), 1) << "a broken one is skipped, said so";
}

// Without a hardware description the default set is plugged in: the rack units of
// each type, an Hsd interface, a Skiffway and a FireWire engine, all published through
// the driver, and the sync box on a port of the type-3 unit.
TEST_F(ZervMIDIDriverModuleTest, TheDefaultSetPublishesEveryFamily)
{
    namespace fs = std::filesystem;
    const fs::path extensions = installDefaultRun();
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", extensions.c_str(), 1);
    unsetenv("ZERV_HARDWARE");
    setenv("ZERV_HARDWARE_FAST", "1", 1);

    ASSERT_EQ(MIDIGetNumberOfDevices(), 6u);
    std::vector<std::pair<SInt32, std::string>> published;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        EXPECT_EQ(IntegerOf(device, kMIDIPropertyOffline), 0);
        published.emplace_back(IntegerOf(device, CFSTR("com_zerv_DeviceType")), StringOf(device, kMIDIPropertyName));
    }
    std::sort(published.begin(), published.end());
    EXPECT_EQ(published, (std::vector<std::pair<SInt32, std::string>>{{3, "MIDI Brasca RZ"},
                                                                      {5, "MIDI Fennik LQ"},
                                                                      {6, "Pico Fennik USB"},
                                                                      {8, "Skiffway USB"},
                                                                      {9, "Hsd 5x5"},
                                                                      {10, "Orba"}}));

    // The sync box on port 1 of the type-3 unit is declared once the driver has
    // published the unit, connected both ways to that port's endpoints.
    MIDIEntityRef port1 = 0;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        for (ItemCount e = 0; e < MIDIDeviceGetNumberOfEntities(device); ++e) {
            if (IntegerOf(device, CFSTR("com_zerv_DeviceType")) == 3 &&
                IntegerOf(MIDIDeviceGetEntity(device, e), CFSTR("com_zerv_PortNumber")) == 1)
                port1 = MIDIDeviceGetEntity(device, e);
        }
    }
    ASSERT_NE(port1, 0u);
    ASSERT_TRUE(runMainLoopUntil([] { return MIDIGetNumberOfExternalDevices() == 1; }));
    const MIDIDeviceRef box = MIDIGetExternalDevice(0);
    EXPECT_EQ(StringOf(box, kMIDIPropertyName), "Digital Brasca");
    EXPECT_EQ(StringOf(box, kMIDIPropertyManufacturer), "Zerv Instruments");
    const MIDIEntityRef boxEntity = MIDIDeviceGetEntity(box, 0);
    EXPECT_EQ(IntegerOf(MIDIEntityGetSource(port1, 0), kMIDIPropertyConnectionUniqueID),
              IntegerOf(MIDIEntityGetSource(boxEntity, 0), kMIDIPropertyUniqueID));
    EXPECT_EQ(IntegerOf(MIDIEntityGetDestination(port1, 0), kMIDIPropertyConnectionUniqueID),
              IntegerOf(MIDIEntityGetDestination(boxEntity, 0), kMIDIPropertyUniqueID));
}

} // namespace
