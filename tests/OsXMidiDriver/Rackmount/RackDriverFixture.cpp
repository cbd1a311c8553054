/*
 * Runs the driver against simulated rack units and observes it as a MIDI client would. A test
 * plugs units in, and StartDriver then completes whatever is still missing, registers the driver
 * and creates the client. From there the link index returned by Plug leads to a MIDI device, and a
 * port number leads to its endpoints. Received packets are stored by a callback and collected by
 * the test under one mutex, and waits poll with a time limit so that a silent driver fails a test
 * instead of hanging it.
 */
#include "RackDriverFixture.h"

#include "CFBundle.h"
#include "SystemLogFile.h"
#include "DriverHostTime.h"

#include "ZervIdentifiers.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace rack_test {

namespace {

// Changes the first occurrence only, and returns the text as it was when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The condition is tested before the deadline, so it is evaluated at least once even with a
// timeout of 0. The limit is checked between calls and cannot interrupt a condition that blocks.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// --- RackClient ---------------------------------------------------------------------

RackClient::RackClient()
{
    MIDIClientCreate(CFSTR("rack test"), nullptr, nullptr, &fClient);
    // Read is static and gets the object back through the refCon, so the object has to stay at
    // this address until the client is disposed of.
    MIDIInputPortCreate(fClient, CFSTR("rack test.input"), &RackClient::Read, this, &fInput);
    MIDIOutputPortCreate(fClient, CFSTR("rack test.output"), &fOutput);
}

RackClient::~RackClient()
{
    // Disposing of the client also disposes of both its ports.
    MIDIClientDispose(fClient);
}

void RackClient::Listen(MIDIEndpointRef source)
{
    // The endpoint itself is the connection's refCon, which is how Read tells the sources apart.
    // The step through uintptr_t widens the 32-bit reference to pointer size.
    MIDIPortConnectSource(fInput, source, reinterpret_cast<void*>(static_cast<uintptr_t>(source)));
}

void RackClient::Unlisten(MIDIEndpointRef source)
{
    MIDIPortDisconnectSource(fInput, source);
}

void RackClient::Read(const MIDIPacketList* list, void* refCon, void* connection)
{
    auto* self = static_cast<RackClient*>(refCon);
    // Taken before the lock, so that waiting for the mutex does not make packets look late. All
    // packets of one list share this time.
    const uint64_t now = MIDIGetCurrentHostTime();
    const auto source = static_cast<MIDIEndpointRef>(reinterpret_cast<uintptr_t>(connection));
    std::lock_guard<std::mutex> lock(self->fMutex);
    const MIDIPacket* packet = list->packet;
    // Packets vary in length, so the next one must be found with MIDIPacketNext rather than by
    // indexing.
    for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet)) {
        const MIDITimeStamp stamp = packet->timeStamp;
        self->fReceived.push_back(Received{source, stamp, Bytes(packet->data, packet->data + packet->length), now});
    }
}

void RackClient::Send(MIDIEndpointRef destination, const Bytes& bytes, MIDITimeStamp timeStamp)
{
    // Leaves 64 bytes for the list and packet headers and uses 32-bit words for alignment. Three
    // bytes give (3 + 64) / 4 + 1 = 17 words, or 68 bytes, of which 14 go to headers and 3 to
    // data.
    std::vector<uint32_t> storage((bytes.size() + 64) / 4 + 1);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacketListAdd(list, storage.size() * 4, MIDIPacketListInit(list), timeStamp, bytes.size(), bytes.data());
    MIDISend(fOutput, destination, list);
}

std::vector<Received> RackClient::Take()
{
    std::lock_guard<std::mutex> lock(fMutex);
    // Moving out leaves fReceived empty, so each call returns only what arrived since the one
    // before.
    return std::move(fReceived);
}

bool RackClient::WaitForBytes(MIDIEndpointRef source, size_t count, int timeoutMs)
{
    return WaitUntil(
        [&] {
            // Locked anew for each poll; holding the mutex across the wait would keep Read from
            // adding anything.
            std::lock_guard<std::mutex> lock(fMutex);
            size_t total = 0;
            for (const Received& received : fReceived)
                total += received.source == source ? received.bytes.size() : 0;
            return total >= count;
        },
        timeoutMs);
}

// --- RackDriverTest -----------------------------------------------------------------

void RackDriverTest::SetUp()
{
    ServerTest::SetUp();
}

void RackDriverTest::TearDown()
{
    // What the driver reported tells why a unit did not come up.
    if (HasFailure())
        std::printf("The system log:\n%s", testing_helpers::SystemLogText().c_str());
    // The client goes first, while the server it belongs to is still up.
    fClient.reset();
    // The driver closes its connections before the hardware goes.
    ServerTest::TearDown();
    // Gives back the reference that new created in StartDriver; the pointer is null if the test
    // never started a driver.
    if (fDriver != nullptr)
        fDriver->Release();
    fDriver = nullptr;
    fHardware.reset();
}

void RackDriverTest::UseBundle(const BundleSettings& settings)
{
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(std::getenv("HOME")) / "ZervMIDIDriver.zervmididriver";
    // Without an overwrite option this throws if the files already exist, so a test can call
    // UseBundle only once for a given HOME.
    fs::copy(fs::path(TEST_DRIVER_DIR) / "ZervMIDIDriver.zervmididriver", copy, fs::copy_options::recursive);
    std::ifstream in(copy / "Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    std::string info = text.str();
    if (settings.ignoreDeviceUID)
        info = Replaced(info, "<key>com_zerv_driver_USBMidi_IgnoreDeviceUID</key>\n\t<false/>",
                        "<key>com_zerv_driver_USBMidi_IgnoreDeviceUID</key>\n\t<true/>");
    // Only the matched part of the path is replaced; whatever follows it in the property list
    // stays.
    if (!settings.editorApplication.empty())
        info = Replaced(info, std::string(TEST_DRIVER_DIR) + "/Tempolaris", settings.editorApplication);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // bundle is created from it.
    std::ofstream(copy / "Info.plist") << info;
    CFHolder<CFURLRef> url(CFURLCreateWithPOSIXPath(copy.string()));
    ASSERT_NE(CFBundleCreate(nullptr, url.get()), nullptr);
    fBundleMade = true;
}

hardware::UsbRackHardware& RackDriverTest::Hardware(const hardware::UsbBusSettings& bus)
{
    // The bus settings count only on the call that creates the hardware. A test that needs its own
    // must pass them before Plug or StartDriver, which would otherwise create it with the
    // defaults.
    if (!fHardware)
        fHardware = std::make_unique<hardware::UsbRackHardware>(bus);
    return *fHardware;
}

size_t RackDriverTest::Plug(const hardware::RackUsbLinkSettings& link, const hardware::ZervUSBServiceSettings& service)
{
    return Hardware().Plug(link, service);
}

size_t RackDriverTest::PlugUnit(hardware::RackUnitType type, uint32_t identityWord, uint8_t frameBytes)
{
    hardware::RackUnitIdentity identity;
    identity.identityWord = identityWord;
    hardware::RackUsbLinkSettings link;
    link.ports1To8 = hardware::RackLinkUnit::Modern(type, identity);
    link.outputFrameBytes = frameBytes;
    link.paced = false;
    return Plug(link);
}

ZervMIDIDriver* RackDriverTest::StartDriver()
{
    if (!fBundleMade)
        UseBundle({});
    Hardware();
    fDriver = new ZervMIDIDriver;
    // The fixture keeps ownership of the driver it returns, so a test must not release it.
    EXPECT_EQ(MIDIServerRegisterDriver(kDriverIdentity, fDriver->Self()), noErr);
    fClient = std::make_unique<RackClient>();
    return fDriver;
}

void RackDriverTest::StopDriver()
{
    // Leaves fDriver and the client in place, so both can still be used until TearDown.
    EXPECT_EQ(MIDIServerUnregisterDriver(kDriverIdentity), noErr);
}

// Several devices may carry the same location. An online one is returned as soon as it is found;
// with two offline ones, the later in the server's order wins. The hardware must already exist.
MIDIDeviceRef RackDriverTest::DeviceOfLink(size_t link) const
{
    const auto location = static_cast<SInt32>(fHardware->Service(link).LocationID());
    MIDIDeviceRef found = 0;
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        if (driver_test::IntegerOf(device, CFSTR("USBLocationID"), 0) != location)
            continue;
        if (driver_test::IntegerOf(device, kMIDIPropertyOffline) == 0)
            return device;
        found = device; // the latest of those offline
    }
    return found;
}

bool RackDriverTest::WaitForOnline(size_t link, int timeoutMs)
{
    return WaitUntil(
        [&] {
            // Looked up afresh on each poll, because the device may appear during the wait or a
            // different one may come online.
            const MIDIDeviceRef device = DeviceOfLink(link);
            return device != 0 && driver_test::IntegerOf(device, kMIDIPropertyOffline) == 0;
        },
        timeoutMs);
}

std::string RackDriverTest::EntityLayout(MIDIDeviceRef device)
{
    std::string layout;
    for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        if (!layout.empty())
            layout += ' ';
        // Port 5 with no source and one destination becomes "5:01". Entities keep the order they
        // have in the device, so port 0 can come last.
        layout += std::to_string(driver_test::IntegerOf(entity, CFSTR(zerv::kPropertyPortNumber))) + ':' +
                  std::to_string(MIDIEntityGetNumberOfSources(entity)) +
                  std::to_string(MIDIEntityGetNumberOfDestinations(entity));
    }
    return layout;
}

std::string RackDriverTest::EntityNames(MIDIDeviceRef device)
{
    std::string layout;
    for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        layout += (layout.empty() ? "" : " ") + driver_test::StringOf(entity, kMIDIPropertyName) + ":" +
                  std::to_string(MIDIEntityGetNumberOfSources(entity)) +
                  std::to_string(MIDIEntityGetNumberOfDestinations(entity));
    }
    return layout;
}

// Returns the first entity with that port number, or 0 if the device has none.
MIDIEntityRef RackDriverTest::EntityOfPort(MIDIDeviceRef device, SInt32 port)
{
    for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        if (driver_test::IntegerOf(entity, CFSTR(zerv::kPropertyPortNumber)) == port)
            return entity;
    }
    return 0;
}

MIDIEndpointRef RackDriverTest::SourceOfPort(MIDIDeviceRef device, SInt32 port)
{
    return MIDIEntityGetSource(EntityOfPort(device, port), 0);
}

MIDIEndpointRef RackDriverTest::DestinationOfPort(MIDIDeviceRef device, SInt32 port)
{
    return MIDIEntityGetDestination(EntityOfPort(device, port), 0);
}

} // namespace rack_test
