// Timing of MIDI through the driver's USB pipes, against a rack unit on a simulated
// USB bus whose frame clock is the ground truth:
// - scheduled output: a packet's time on the bus (the start of the frame the unit got
//   it in, plus its byte slot within that frame) less its time stamp, p50 and p99 of
//   the size of that error, beside the floor of half a byte slot;
// - output as soon as possible: the time on the bus less the time of the send, beside
//   the floor of the writer's lead of three frames;
// - input: the time stamp the driver gave a message less the time its first byte had
//   arrived at the unit, beside the floor of the one frame a unit may hold it.
// The server and the driver run in-process against private folders.
// Usage: driver_usb_bench [packets]

#include "BenchFolder.h"
#include "ZervMIDIDriver.h"

#include "CFBundle.h"
#include "ConfigurationFolder.h"
#include "DriverHostTime.h"
#include "UsbRackHardware.h"

#include "ZervIdentifiers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kNsPerUs = 1000.0;
constexpr uint64_t kMs = 1'000'000;
constexpr uint8_t kFrameBytes = 64;

template <class Done>
bool WaitUntil(Done done, double seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Input of one source with its time stamps.
class Listener {
public:
    Listener()
    {
        MIDIClientCreate(CFSTR("usb bench"), nullptr, nullptr, &fClient);
        MIDIInputPortCreate(fClient, CFSTR("usb bench.input"), &Listener::Read, this, &fInput);
        MIDIOutputPortCreate(fClient, CFSTR("usb bench.output"), &fOutput);
    }
    ~Listener() { MIDIClientDispose(fClient); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void Listen(MIDIEndpointRef source) { MIDIPortConnectSource(fInput, source, nullptr); }
    void Send(MIDIEndpointRef destination, std::vector<uint8_t> bytes, MIDITimeStamp time)
    {
        uint32_t storage[16] = {};
        auto* list = reinterpret_cast<MIDIPacketList*>(storage);
        MIDIPacketListAdd(list, sizeof storage, MIDIPacketListInit(list), time, bytes.size(), bytes.data());
        MIDISend(fOutput, destination, list);
    }
    std::vector<MIDITimeStamp> Stamps()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fStamps;
    }

private:
    static void Read(const MIDIPacketList* list, void* refCon, void*)
    {
        auto* self = static_cast<Listener*>(refCon);
        std::lock_guard<std::mutex> lock(self->fMutex);
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet)) {
            const MIDITimeStamp stamp = packet->timeStamp;
            self->fStamps.push_back(stamp);
        }
    }
    MIDIClientRef fClient = 0;
    MIDIPortRef fInput = 0;
    MIDIPortRef fOutput = 0;
    std::mutex fMutex;
    std::vector<MIDITimeStamp> fStamps;
};

MIDIEndpointRef EndpointOfPort(MIDIDeviceRef device, SInt32 port, bool source)
{
    for (ItemCount i = 0; i < MIDIDeviceGetNumberOfEntities(device); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        SInt32 number = -1;
        MIDIObjectGetIntegerProperty(entity, CFSTR(zerv::kPropertyPortNumber), &number);
        if (number == port)
            return source ? MIDIEntityGetSource(entity, 0) : MIDIEntityGetDestination(entity, 0);
    }
    return 0;
}

void Print(const char* what, std::vector<double> microseconds, const char* floorText, double floorUs)
{
    if (microseconds.empty()) {
        std::printf("%-28s no figures\n", what);
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double share) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<size_t>(share * microseconds.size()))];
    };
    std::printf("%-28s p50 %8.1f us   p99 %8.1f us   floor %8.1f us (%s)\n", what, at(0.5), at(0.99), floorUs,
                floorText);
}

} // namespace

int main(int argc, char** argv)
{
    const int packets = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const BenchFolder folder("driver-usb-bench");
    setenv("ZERV_CONFIG_DIR", folder.Sub("config").c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", folder.Sub("plugins").c_str(), 1);
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", folder.Sub("extensions").c_str(), 1);
    CFHolder<CFURLRef> bundle(CFURLCreateWithPOSIXPath(CopyExecutableFolderPath() + "/ZervMIDIDriver.zervmididriver"));
    CFBundleCreate(nullptr, bundle.get());

    hardware::UsbRackHardware hardware;
    hardware::RackUsbLinkSettings link;
    link.ports1To8 = hardware::RackLinkUnit::Modern(hardware::RackUnitType::kMidi8, hardware::RackUnitIdentity{});
    link.outputFrameBytes = kFrameBytes;
    link.paced = false;
    hardware.Plug(link);
    auto* driver = new ZervMIDIDriver;
    MIDIServerRegisterDriver("ZervMIDIDriver", driver->Self());
    MIDIDeviceRef device = 0;
    if (!WaitUntil([&] {
            device = MIDIGetNumberOfDevices() != 0 ? MIDIGetDevice(0) : 0;
            SInt32 offline = 1;
            return device != 0 && MIDIObjectGetIntegerProperty(device, kMIDIPropertyOffline, &offline) == noErr &&
                   offline == 0;
        })) {
        std::fprintf(stderr, "the unit was not published\n");
        return 1;
    }
    hardware::RackUsbLink& unit = hardware.Link(0);
    hardware::UsbBusClock& clock = hardware.Bus().Clock();
    const double slotNs = clock.FrameNs() / (kFrameBytes - 2);
    const auto busTime = [&](const hardware::RackUsbLink::WireByte& wire) {
        return static_cast<double>(clock.FrameStart(wire.frame)) + (static_cast<double>(wire.position) + 0.5) * slotNs;
    };
    Listener listener;
    const MIDIEndpointRef output = EndpointOfPort(device, 1, false);

    // Scheduled output: program changes on two channels in turn, so that each goes whole.
    std::vector<MIDITimeStamp> stamps;
    unit.StartCapture();
    const uint64_t start = MIDIGetCurrentHostTime() + 20 * kMs;
    for (int i = 0; i < packets; ++i) {
        const MIDITimeStamp stamp = start + static_cast<uint64_t>(i) * 2 * kMs + static_cast<uint64_t>(i % 7) * 131'000;
        stamps.push_back(stamp);
        listener.Send(output, {static_cast<uint8_t>(0xC0 | (i % 2)), static_cast<uint8_t>(i & 0x7F)}, stamp);
    }
    std::vector<hardware::RackUsbLink::WireByte> captured;
    WaitUntil([&] {
        for (auto& wire : unit.TakeCapture())
            captured.push_back(wire);
        return captured.size() >= static_cast<size_t>(2 * packets);
    });
    std::vector<double> scheduled;
    for (size_t i = 0; i + 1 < captured.size() && i / 2 < stamps.size(); i += 2)
        scheduled.push_back(std::fabs(busTime(captured[i]) - static_cast<double>(stamps[i / 2])) / kNsPerUs);

    // As soon as possible, one at a time.
    std::vector<double> asap;
    for (int i = 0; i < packets / 3; ++i) {
        unit.TakeCapture();
        const uint64_t sent = MIDIGetCurrentHostTime();
        listener.Send(output, {0xC2, static_cast<uint8_t>(i & 0x7F)}, 0);
        std::vector<hardware::RackUsbLink::WireByte> arrived;
        if (!WaitUntil([&] {
                for (auto& wire : unit.TakeCapture())
                    arrived.push_back(wire);
                return !arrived.empty();
            }, 1.0))
            break;
        asap.push_back((busTime(arrived.front()) - static_cast<double>(sent)) / kNsPerUs);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    unit.StopCapture();

    // Input: a note arriving at port 2's input jack.
    listener.Listen(EndpointOfPort(device, 2, true));
    std::vector<double> input;
    for (int i = 0; i < packets / 3; ++i) {
        const size_t before = listener.Stamps().size();
        const uint64_t firstByteStart = MIDIGetCurrentHostTime() + kMs;
        unit.InjectPortInput(2, {0x90, static_cast<uint8_t>(i & 0x7F), 0x40}, firstByteStart);
        if (!WaitUntil([&] { return listener.Stamps().size() > before; }, 1.0))
            break;
        const MIDITimeStamp stamp = listener.Stamps()[before];
        const double arrived = static_cast<double>(firstByteStart + hardware::MidiWirePacer::kNanosPerByte);
        input.push_back(std::fabs(static_cast<double>(stamp) - arrived) / kNsPerUs);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }

    Print("scheduled output error", scheduled, "half a byte slot", slotNs / 2 / kNsPerUs);
    Print("as-soon-as-possible latency", asap, "the writer's 3-frame lead", 3 * clock.FrameNs() / kNsPerUs);
    Print("input time-stamp error", input, "one frame held by the unit", clock.FrameNs() / kNsPerUs);

    MIDIServerUnregisterDriver("ZervMIDIDriver");
    driver->Release();
    return 0;
}
