#pragma once

// The driver object against rack units on a simulated USB bus, in a fresh in-process
// MIDI server: the units are plugged in first (as hardware is present when the
// server loads the driver), then the driver is registered and runs its blocking
// start-up. The driver bundle is the build's, or a copy of it with other settings,
// made known before anything else asks for it (each test runs in a process of its
// own).
//
// A MIDI client listens to every source of the driver's devices and sends to their
// destinations.

#include "ZervMIDIDriver.h"

#include "DriverTestHelpers.h"
#include "ServerFixture.h"
#include "UsbRackHardware.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rack_test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kDriverIdentity = "ZervMIDIDriver";

struct BundleSettings {
    bool ignoreDeviceUID = false;
    // Empty: the build's console.
    std::string editorApplication;
};

struct Received {
    MIDIEndpointRef source;
    MIDITimeStamp timeStamp;
    Bytes bytes;
    uint64_t receivedAt;
};

// A client with one input port connected to every source it is given, recording what
// arrives, and an output port.
class RackClient {
public:
    RackClient();
    ~RackClient();
    RackClient(const RackClient&) = delete;
    RackClient& operator=(const RackClient&) = delete;

    void Listen(MIDIEndpointRef source);
    void Unlisten(MIDIEndpointRef source);
    void Send(MIDIEndpointRef destination, const Bytes& bytes, MIDITimeStamp timeStamp = 0);
    std::vector<Received> Take();
    // Waits (bounded) until `count` bytes arrived from the source.
    bool WaitForBytes(MIDIEndpointRef source, size_t count, int timeoutMs = 10000);
    MIDIPortRef OutputPort() const { return fOutput; }

private:
    static void Read(const MIDIPacketList* list, void* refCon, void* connection);

    MIDIClientRef fClient = 0;
    MIDIPortRef fInput = 0;
    MIDIPortRef fOutput = 0;
    std::mutex fMutex;
    std::vector<Received> fReceived;
};

class RackDriverTest : public coremidi_test::ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bundle this test's driver sees; call before startDriver.
    void UseBundle(const BundleSettings& settings);
    hardware::UsbRackHardware& Hardware(const hardware::UsbBusSettings& bus = {});
    // Plugs in a link, by default one modern unit of the type behind ports 1-8.
    size_t Plug(const hardware::RackUsbLinkSettings& link, const hardware::ZervUSBServiceSettings& service = {});
    size_t PlugUnit(hardware::RackUnitType type, uint32_t identityWord = 0x2A5A0100, uint8_t frameBytes = 64);
    // Registers the driver; returns once its Start has returned.
    ZervMIDIDriver* StartDriver();
    void StopDriver();

    // The driver's MIDI device of a link (by its USB location): the online one, else
    // the latest made; 0 when none.
    MIDIDeviceRef DeviceOfLink(size_t link) const;
    bool WaitForOnline(size_t link, int timeoutMs = 10000);
    // The port numbers of the device's entities with their numbers of sources and
    // destinations, "1:11 2:11 ... 0:11".
    static std::string EntityLayout(MIDIDeviceRef device);
    // The names of the device's entities with their numbers of sources and
    // destinations, "Port 1:11 Port 2:01".
    static std::string EntityNames(MIDIDeviceRef device);
    static MIDIEntityRef EntityOfPort(MIDIDeviceRef device, SInt32 port);
    static MIDIEndpointRef SourceOfPort(MIDIDeviceRef device, SInt32 port);
    static MIDIEndpointRef DestinationOfPort(MIDIDeviceRef device, SInt32 port);

    std::unique_ptr<hardware::UsbRackHardware> fHardware;
    std::unique_ptr<RackClient> fClient;
    ZervMIDIDriver* fDriver = nullptr;
    bool fBundleMade = false;
};

// Waits on the calling thread.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

} // namespace rack_test
