#pragma once

// The driver object in a fresh in-process MIDI server: devices remembered from "an
// earlier run" are made by a seeding driver under the driver's identity, then the
// driver itself is registered under it, as the server does with the module. The
// build's driver bundle is made known, so icons resolve as in a loaded module.

#include "DriverTestHelpers.h"
#include "ZervMIDIDriver.h"

#include "ZervIdentifiers.h"

#include "ServerFixture.h"

#include "CFBundle.h"
#include "InProcessMIDIDriver.h"

#include <optional>
#include <string>
#include <vector>

namespace driver_test {

inline const char* const kDriverIdentity = "ZervMIDIDriver";

struct SeedDevice {
    std::string name;
    std::optional<SInt32> deviceType;
    std::string editorApp;
    bool online = true;
    int entities = 1;
};

// Publishes the given devices, one source and one destination per entity.
class SeedingDriver : public InProcessMIDIDriver {
public:
    explicit SeedingDriver(std::vector<SeedDevice> seeds) : fDevices(std::move(seeds)) {}
    OSStatus Start(MIDIDeviceListRef) override
    {
        for (const SeedDevice& seed : fDevices) {
            MIDIDeviceRef device = 0;
            CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, seed.name.c_str(), kCFStringEncodingUTF8));
            MIDIDeviceCreate(Reference(), name, CFSTR("ZERV"), name, &device);
            for (int i = 0; i < seed.entities; ++i)
                MIDIDeviceAddEntity(device, CFSTR("Port"), 0, 1, 1, nullptr);
            if (seed.deviceType)
                MIDIObjectSetIntegerProperty(device, CFSTR("com_zerv_DeviceType"), *seed.deviceType);
            if (!seed.editorApp.empty()) {
                CFHolder<CFStringRef> app(
                    CFStringCreateWithCString(nullptr, seed.editorApp.c_str(), kCFStringEncodingUTF8));
                MIDIObjectSetStringProperty(device, kMIDIPropertyDriverDeviceEditorApp, app);
            }
            MIDISetupAddDevice(device);
            MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, seed.online ? 0 : 1);
            devices.push_back(device);
        }
        return noErr;
    }
    std::vector<MIDIDeviceRef> devices;

private:
    std::vector<SeedDevice> fDevices;
};

class DriverTest : public coremidi_test::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        CFHolder<CFURLRef> bundle(CFURLCreateWithPOSIXPath(std::string(TEST_DRIVER_DIR) + "/ZervMIDIDriver.zervmididriver"));
        ASSERT_NE(CFBundleCreate(nullptr, bundle), nullptr) << "the build's driver bundle";
    }
    void TearDown() override
    {
        ServerTest::TearDown();
        for (ZervMIDIDriver* driver : drivers_)
            driver->Release();
        drivers_.clear();
    }

    // Devices of an earlier run of the driver, left in the setup.
    std::vector<MIDIDeviceRef> seed(std::vector<SeedDevice> devices)
    {
        auto* seeding = new SeedingDriver(std::move(devices));
        EXPECT_EQ(MIDIServerRegisterDriver(kDriverIdentity, seeding->Reference()), noErr);
        const std::vector<MIDIDeviceRef> made = seeding->devices;
        EXPECT_EQ(MIDIServerUnregisterDriver(kDriverIdentity), noErr);
        seeding->Release();
        return made;
    }

    // The driver, started by the server on its driver thread.
    ZervMIDIDriver* startZervDriver()
    {
        auto* driver = new ZervMIDIDriver;
        drivers_.push_back(driver);
        EXPECT_EQ(MIDIServerRegisterDriver(kDriverIdentity, driver->Self()), noErr);
        return driver;
    }

    static std::string ResourcePath(const char* file)
    {
        return std::string(TEST_DRIVER_DIR) + "/ZervMIDIDriver.zervmididriver/Resources/" + file;
    }

    std::vector<ZervMIDIDriver*> drivers_;
};

} // namespace driver_test
