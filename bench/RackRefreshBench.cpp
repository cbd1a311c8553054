// Measures the rack family's two long operations against emulated units at
// MIDI wire timing, through the console's own manager, list and device roots:
// - Init to "data current" (the refresh of the identity, names and active setup);
// - the full read of the eight setups (what a configuration save waits for).
// Each time is printed beside its floor: the waits the protocol mandates plus
// the bytes that crossed the wire at 31250 baud (10 bits a byte). The wire is
// full duplex and the console sends requests in bursts that the unit answers
// while later ones still arrive, so the busier direction sets the floor. The
// unit's own sync status, sent once a second, occupies the wire and counts.
// The ratio shows what the console, the MIDI services and the emulator add;
// the round trips (the console's sends that answer a reply of the unit) show
// how much of it each exchange adds. Rows are labelled by the unit's device
// type. A unit that stalls (no end within a minute) fails the run, naming it.
// The server runs against a private configuration folder and an empty plug-in
// folder. The units are attached to the MIDI server directly, or, with --driver,
// plugged into a simulated USB bus behind the simulated USB MIDI kernel service and
// published by the driver, through whose pipes and throttle every byte then goes
// (the round trips are counted on the direct path only).
// Usage: rack_refresh_bench [rounds] [--driver]

#include "BenchFolder.h"
#include "MediatorRunLoop.h"
#include "MidiInterfaceRZ.h"
#include "MidiMgr.h"
#include "RackAttachment.h"
#include "UsbRackHardware.h"
#include "ZervMIDIDriver.h"

#include "CFBundle.h"
#include "ConfigurationFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kSecondsPerWireByte = 10.0 / 31250.0;
// Type 3 pauses between its two bulk-dump requests once per setup it reads.
constexpr double kType3DumpPauseSeconds = 0.250;
constexpr uint32_t kPollMs = 1;
constexpr double kPatienceSeconds = 60.0;

using Clock = std::chrono::steady_clock;

// What crossed the wire in each direction, and the round trips: sends of the
// console that follow a reply of the unit. Thread: any.
struct WireCounters {
    std::atomic<uint64_t> bytesToUnits{0};
    std::atomic<uint64_t> bytesFromUnits{0};
    std::atomic<uint64_t> roundTrips{0};
    std::atomic<bool> repliedSinceSend{false};
};

// The emulated units, counting what the console sends them.
class CountingAttachment : public hardware::RackAttachment {
public:
    CountingAttachment(const hardware::HardwareDescription& description, WireCounters& counters)
        : RackAttachment(description), counters_(counters)
    {
    }
    // Thread: a server output thread.
    OSStatus Send(const MIDIPacketList* list, void* refCon1, void* refCon2) override
    {
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            counters_.bytesToUnits += packet->length;
        if (counters_.repliedSinceSend.exchange(false))
            ++counters_.roundTrips;
        return RackAttachment::Send(list, refCon1, refCon2);
    }

private:
    WireCounters& counters_;
};

// Counts the bytes the units send on their control ports.
class ReplyCounter {
public:
    explicit ReplyCounter(WireCounters& counters) : counters_(counters)
    {
        MIDIClientCreate(CFSTR("rack bench"), nullptr, nullptr, &client_);
        MIDIInputPortCreate(client_, CFSTR("rack bench.input"), &ReplyCounter::Read, this, &port_);
    }
    ~ReplyCounter() { MIDIClientDispose(client_); }
    ReplyCounter(const ReplyCounter&) = delete;
    ReplyCounter& operator=(const ReplyCounter&) = delete;

    void Listen(MIDIEndpointRef source) { MIDIPortConnectSource(port_, source, nullptr); }
    void StopListening(MIDIEndpointRef source) { MIDIPortDisconnectSource(port_, source); }

private:
    // Thread: a server delivery thread.
    static void Read(const MIDIPacketList* list, void* refCon, void*)
    {
        WireCounters& counters = static_cast<ReplyCounter*>(refCon)->counters_;
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            counters.bytesFromUnits += packet->length;
        counters.repliedSinceSend = true;
    }
    WireCounters& counters_;
    MIDIClientRef client_ = 0;
    MIDIPortRef port_ = 0;
};

// The rack family's roots alone.
DeviceRootFactory RackRoots()
{
    DeviceRootFactory roots;
    MidiInterfaceRZ::RegisterRoots(roots);
    return roots;
}

class BenchMgr : public MidiMgr {
public:
    BenchMgr() : MidiMgr(RackRoots()) {}
    void InterfaceListChanged() override {}
};

class DataCurrentWatcher : public MidiInterfaceProvider::Listener {
public:
    void SaveComplete(CStream*) override {}
    void MidiInterfaceMsg(uint32_t code) override { dataCurrent = dataCurrent || code == kInterfaceDataCurrent; }
    void MemoryRemainingChanged(uint16_t) override {}
    void PanicHit(bool) override {}
    bool dataCurrent = false;
};

struct Figure {
    double seconds;
    double floorSeconds;
    uint64_t roundTrips;
};

// Runs the loop until done, as the outermost run would; false on no progress.
template <class Done>
bool RunUntil(Done done)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (std::chrono::duration<double>(Clock::now() - start).count() > kPatienceSeconds)
            return false;
        SleepAndRunLoop(kPollMs);
    }
    return true;
}

MIDIEndpointRef ControlSource(MIDIDeviceRef device)
{
    const MIDIEntityRef entity = GetEntityForPortNum(static_cast<uint32_t>(zerv::kControlPortNumber), device);
    return MIDIEntityGetSource(entity, 0);
}

// The online device of a rack type (each type is plugged in once).
MIDIDeviceRef DeviceOfType(uint32_t type)
{
    for (ItemCount i = 0; i < MIDIGetNumberOfDevices(); ++i) {
        const MIDIDeviceRef device = MIDIGetDevice(i);
        SInt32 value = 0;
        SInt32 offline = 1;
        if (MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), &value) == noErr &&
            MIDIObjectGetIntegerProperty(device, kMIDIPropertyOffline, &offline) == noErr &&
            static_cast<uint32_t>(value) == type && offline == 0)
            return device;
    }
    return 0;
}

// The emulated units, attached directly or through the driver, with the bytes the
// console sent their control logic.
struct Units {
    const char* path;
    size_t count = 0;
    bool countsRoundTrips = false;
    std::function<uint64_t()> bytesToUnits;
    std::function<void()> detach;
};

Units AttachDirectly(const hardware::HardwareDescription& description, WireCounters& counters)
{
    auto* attachment = new CountingAttachment(description, counters);
    MIDIServerRegisterDriver("rack-bench-units", attachment->Reference());
    return Units{"direct path", attachment->unitCount(), true, [&counters] { return counters.bytesToUnits.load(); },
                 [attachment] {
                     MIDIServerUnregisterDriver("rack-bench-units");
                     attachment->Release();
                 }};
}

Units AttachThroughTheDriver(const hardware::HardwareDescription& description)
{
    CFHolder<CFURLRef> bundle(CFURLCreateWithPOSIXPath(CopyExecutableFolderPath() + "/ZervMIDIDriver.zervmididriver"));
    CFBundleCreate(nullptr, bundle.get());
    auto hardware = std::make_shared<hardware::UsbRackHardware>(description);
    auto* driver = new ZervMIDIDriver;
    // Returns once the driver has configured the units.
    MIDIServerRegisterDriver("ZervMIDIDriver", driver->Self());
    return Units{"driver path", hardware->LinkCount(), false,
                 [hardware] {
                     uint64_t total = 0;
                     for (size_t i = 0; i < hardware->LinkCount(); ++i)
                         total += hardware->Link(i).GetHealth().controlBytes;
                     return total;
                 },
                 [hardware, driver]() mutable {
                     MIDIServerUnregisterDriver("ZervMIDIDriver");
                     driver->Release();
                     hardware.reset();
                 }};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const Units& units, uint32_t type, const char* operation, const std::vector<Figure>& figures)
{
    std::vector<double> seconds;
    std::vector<double> floors;
    std::vector<double> roundTrips;
    for (const Figure& figure : figures) {
        seconds.push_back(figure.seconds);
        floors.push_back(figure.floorSeconds);
        roundTrips.push_back(static_cast<double>(figure.roundTrips));
    }
    const double measured = Median(seconds);
    const double floor = Median(floors);
    std::printf("%s  type %u  %-10s %9.1f ms   floor %9.1f ms   ratio %5.2f", units.path, type, operation,
                measured * 1e3, floor * 1e3, measured / floor);
    const double trips = Median(roundTrips);
    if (units.countsRoundTrips) {
        const double excessPerTripMs = trips > 0 ? (measured - floor) / trips * 1e3 : 0.0;
        std::printf("   round trips %4.0f   excess %5.2f ms per round trip", trips, excessPerTripMs);
    }
    std::printf("\n");
}

// Measures the unit behind root; false, after saying which unit and
// operation stalled, when one never ended.
bool MeasureUnit(MidiInterfaceProvider* root, size_t position, int rounds, const Units& units, WireCounters& counters)
{
    auto* mediator = dynamic_cast<MIDIMediatorRZ*>(root->GetMidiPort());
    const uint32_t type = root->GetDeviceInfo()->type;
    const bool type3 = type == zerv::kDeviceTypeRack3;
    DataCurrentWatcher watcher;
    watcher.DependUpon(root);

    const char* stalled = nullptr;
    const auto measure = [&](const char* operation, const auto& start, const auto& done, double waits) {
        const uint64_t sentBefore = units.bytesToUnits();
        const uint64_t receivedBefore = counters.bytesFromUnits;
        const uint64_t tripsBefore = counters.roundTrips;
        counters.repliedSinceSend = false;
        const Clock::time_point begin = Clock::now();
        start();
        if (!RunUntil(done)) {
            stalled = operation;
            return Figure{};
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto bytes = static_cast<double>(
            std::max(units.bytesToUnits() - sentBefore, counters.bytesFromUnits - receivedBefore));
        return Figure{seconds, waits + bytes * kSecondsPerWireByte, counters.roundTrips - tripsBefore};
    };
    std::vector<Figure> refreshes;
    std::vector<Figure> fullReads;
    for (int round = 0; round < rounds && stalled == nullptr; ++round) {
        refreshes.push_back(measure("refresh", [&] {
            watcher.dataCurrent = false;
            root->Init();
        }, [&] { return watcher.dataCurrent; }, type3 ? kType3DumpPauseSeconds : 0.0));
        if (stalled == nullptr)
            fullReads.push_back(measure("full read", [&] { mediator->BeginGetAllData(); },
                                        [&] { return !mediator->gettingAllData; },
                                        type3 ? kUserSetupCount * kType3DumpPauseSeconds : 0.0));
    }
    watcher.CancelDepandancy(root);
    if (stalled != nullptr) {
        char name[64];
        root->GetDeviceString(name, sizeof name);
        std::fprintf(stderr, "the type %u unit \"%s\" (unit %zu) stalled: its %s did not end within %.0f s\n", type,
                     name, position + 1, stalled, kPatienceSeconds);
        return false;
    }
    Print(units, type, "refresh", refreshes);
    Print(units, type, "full read", fullReads);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool throughDriver = argc > 2 && std::strcmp(argv[2], "--driver") == 0;
    const BenchFolder folder("rack-bench");
    setenv("ZERV_CONFIG_DIR", folder.Sub("config").c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", folder.Sub("plugins").c_str(), 1);
    // The bench plugs in its own units: no kernel extension adds others.
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", folder.Sub("extensions").c_str(), 1);

    WireCounters counters;
    hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
    description.paced = true;
    description.syncBoxes.clear(); // the rack units' figures alone
    const Units units = throughDriver ? AttachThroughTheDriver(description) : AttachDirectly(description, counters);
    bool allEnded = true;
    {
        BenchMgr manager;
        bool opened = false;
        RunLaterOnMainLoop([&] {
            manager.Open();
            opened = true;
        });
        if (!RunUntil([&] { return opened && manager.GetInterfaceList()->GetNumInterfaces() == units.count; })) {
            std::fprintf(stderr, "the emulated units did not appear\n");
            allEnded = false;
        }
        ReplyCounter replies(counters);
        MidiInterfaceList* list = manager.GetInterfaceList();
        for (uint32_t n = 0; allEnded && n < list->GetNumInterfaces(); ++n) {
            MidiInterfaceProvider* root = list->GetNthMidiInterface(n);
            root->AddReference();
            root->GetMidiPort()->Open(manager.GetMidiPortOpenParams());
            const MIDIDeviceRef device = DeviceOfType(root->GetDeviceInfo()->type);
            replies.Listen(ControlSource(device)); // this unit only
            allEnded = MeasureUnit(root, n, rounds, units, counters);
            replies.StopListening(ControlSource(device));
            root->RemoveReference();
        }
        manager.Close();
    }
    units.detach();
    return allEnded ? 0 : 1;
}
