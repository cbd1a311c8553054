#pragma once

// The driver against the Hsd and Skiffway interfaces on a simulated USB bus of their
// own, in the in-process MIDI server of the rack fixture (its client, start and stop).

#include "RackDriverFixture.h"
#include "UsbInterfaceUnits.h"

#include "DriverTestHelpers.h"

#include <memory>

namespace interface_test {

using rack_test::Bytes;
using rack_test::Received;
using rack_test::WaitUntil;

class InterfaceDriverTest : public rack_test::RackDriverTest {
protected:
    void TearDown() override
    {
        // The driver closes its connections before the units go, and they before the bus.
        rack_test::RackDriverTest::TearDown();
        fInterfaces.reset();
        fBus.reset();
    }

    hardware::UsbInterfaceHardware& Interfaces()
    {
        if (!fInterfaces) {
            fBus = std::make_unique<hardware::UsbBus>();
            fInterfaces = std::make_unique<hardware::UsbInterfaceHardware>(*fBus);
        }
        return *fInterfaces;
    }

    // The online device of the USB location, else the latest of those offline; 0 when none.
    static MIDIDeviceRef DeviceAt(uint32_t location)
    {
        MIDIDeviceRef found = 0;
        for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
            const MIDIDeviceRef device = MIDIGetDevice(i);
            if (driver_test::IntegerOf(device, CFSTR("USBLocationID"), 0) != static_cast<SInt32>(location))
                continue;
            if (driver_test::IntegerOf(device, kMIDIPropertyOffline) == 0)
                return device;
            found = device;
        }
        return found;
    }

    static bool WaitForOnlineAt(uint32_t location, int timeoutMs = 10000)
    {
        return WaitUntil(
            [&] {
                const MIDIDeviceRef device = DeviceAt(location);
                return device != 0 && driver_test::IntegerOf(device, kMIDIPropertyOffline) == 0;
            },
            timeoutMs);
    }

    // The file name of the device's icon.
    static std::string IconOf(MIDIDeviceRef device)
    {
        const std::string path = driver_test::StringOf(device, kMIDIPropertyImage);
        return path.substr(path.rfind('/') + 1);
    }

    // The bytes that arrived from the source, in order.
    static Bytes BytesFrom(const std::vector<Received>& received, MIDIEndpointRef source)
    {
        Bytes bytes;
        for (const Received& packet : received) {
            if (packet.source == source)
                bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
        }
        return bytes;
    }

    std::unique_ptr<hardware::UsbBus> fBus;
    std::unique_ptr<hardware::UsbInterfaceHardware> fInterfaces;
};

} // namespace interface_test
