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

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using driver_test::IntegerOf;
using driver_test::StringOf;

class ZervMIDIDriverModuleTest : public coremidi_test::ServerTest {
protected:
    void installModules()
    {
        namespace fs = std::filesystem;
        const fs::path build(TEST_DRIVER_DIR);
        fs::copy(build / "ZervMIDIDriver.zervmididriver.so", fs::path(pluginFolder_));
        fs::copy(build / "ZervMIDIDriver.zervmididriver", fs::path(pluginFolder_) / "ZervMIDIDriver.zervmididriver",
                 fs::copy_options::recursive);
        fs::copy(build / "ZervRackEmulator.zervmididriver.so", fs::path(pluginFolder_));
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

} // namespace
