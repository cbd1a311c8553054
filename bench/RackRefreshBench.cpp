// Measures the rack family's two long operations against emulated units at
// MIDI wire timing, through the console's own manager, list and device roots:
// - Init to "data current" (the refresh of the identity, names and active setup);
// - the full read of the eight setups (what a configuration save waits for).
// Each time is printed beside its floor: the waits the protocol mandates plus
// the bytes that crossed the wire at 31250 baud (10 bits a byte). The wire is
// full duplex and the console sends requests in bursts that the unit answers
// while later ones still arrive, so the busier direction sets the floor. The
// unit's own sync status, sent once a second, occupies the wire and counts.
// The ratio shows what the console, the MIDI services and the emulator add.
// The server runs against a private configuration folder and an empty plug-in
// folder. Usage: rack_refresh_bench [rounds]

#include "MediatorRunLoop.h"
#include "MidiInterfaceRZ.h"
#include "MidiMgr.h"
#include "RackAttachment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kSecondsPerWireByte = 10.0 / 31250.0;
// Type 3 pauses between its two bulk-dump requests once per setup it reads.
constexpr double kType3DumpPauseSeconds = 0.250;
constexpr uint32_t kPollMs = 1;
constexpr double kPatienceSeconds = 60.0;

using Clock = std::chrono::steady_clock;

// The emulated units, counting the bytes the console sends them.
class CountingAttachment : public hardware::RackAttachment {
public:
    using RackAttachment::RackAttachment;
    OSStatus Send(const MIDIPacketList* list, void* refCon1, void* refCon2) override
    {
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            bytesToUnits += packet->length;
        return RackAttachment::Send(list, refCon1, refCon2);
    }
    std::atomic<uint64_t> bytesToUnits{0};
};

// Counts the bytes the units send on their control ports.
class ReplyCounter {
public:
    ReplyCounter()
    {
        MIDIClientCreate(CFSTR("rack bench"), nullptr, nullptr, &client_);
        MIDIInputPortCreate(client_, CFSTR("rack bench.input"), &ReplyCounter::Read, this, &port_);
    }
    ~ReplyCounter() { MIDIClientDispose(client_); }
    ReplyCounter(const ReplyCounter&) = delete;
    ReplyCounter& operator=(const ReplyCounter&) = delete;

    void Listen(MIDIEndpointRef source) { MIDIPortConnectSource(port_, source, nullptr); }
    void StopListening(MIDIEndpointRef source) { MIDIPortDisconnectSource(port_, source); }

    std::atomic<uint64_t> bytesFromUnits{0};

private:
    // Thread: a server delivery thread.
    static void Read(const MIDIPacketList* list, void* refCon, void*)
    {
        auto* self = static_cast<ReplyCounter*>(refCon);
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            self->bytesFromUnits += packet->length;
    }
    MIDIClientRef client_ = 0;
    MIDIPortRef port_ = 0;
};

class BenchMgr : public MidiMgr {
public:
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
};

std::string PrivateFolder(const char* name)
{
    std::string folder = std::string("/tmp/rack-bench-") + name + "-XXXXXX";
    return mkdtemp(folder.data()) != nullptr ? folder : std::string("/tmp");
}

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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const char* type, const char* operation, const std::vector<Figure>& figures)
{
    std::vector<double> seconds;
    std::vector<double> floors;
    for (const Figure& figure : figures) {
        seconds.push_back(figure.seconds);
        floors.push_back(figure.floorSeconds);
    }
    const double measured = Median(seconds);
    const double floor = Median(floors);
    std::printf("type %s  %-10s %9.1f ms   floor %9.1f ms   ratio %5.2f\n", type, operation, measured * 1e3,
                floor * 1e3, measured / floor);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    setenv("ZERV_CONFIG_DIR", PrivateFolder("config").c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", PrivateFolder("plugins").c_str(), 1);

    hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
    description.paced = true;
    description.syncBoxes.clear(); // the rack units' figures alone
    auto* units = new CountingAttachment(description);
    MIDIServerRegisterDriver("rack-bench-units", units->Reference());
    BenchMgr manager;
    bool opened = false;
    RunLaterOnMainLoop([&] {
        manager.Open();
        opened = true;
    });
    if (!RunUntil([&] { return opened && manager.GetInterfaceList()->GetNumInterfaces() == units->unitCount(); })) {
        std::fprintf(stderr, "the emulated units did not appear\n");
        return 1;
    }
    ReplyCounter replies;
    const char* names[] = {"3", "5", "6"};
    for (uint32_t n = 0; n < manager.GetInterfaceList()->GetNumInterfaces(); ++n) {
        MidiInterfaceProvider* root = manager.GetInterfaceList()->GetNthMidiInterface(n);
        root->AddReference();
        root->GetMidiPort()->Open(manager.GetMidiPortOpenParams());
        auto* mediator = dynamic_cast<MIDIMediatorRZ*>(root->GetMidiPort());
        replies.Listen(ControlSource(units->device(n))); // this unit only
        const bool type3 = root->GetDeviceInfo()->type == zerv::kDeviceTypeRack3;
        DataCurrentWatcher watcher;
        watcher.DependUpon(root);

        const auto measure = [&](const auto& start, const auto& done, double waits) {
            const uint64_t sentBefore = units->bytesToUnits;
            const uint64_t receivedBefore = replies.bytesFromUnits;
            const Clock::time_point begin = Clock::now();
            start();
            const bool finished = RunUntil(done);
            const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            const auto bytes = static_cast<double>(
                std::max(units->bytesToUnits - sentBefore, replies.bytesFromUnits - receivedBefore));
            return finished ? Figure{seconds, waits + bytes * kSecondsPerWireByte} : Figure{0, 1};
        };
        std::vector<Figure> refreshes;
        std::vector<Figure> fullReads;
        for (int round = 0; round < rounds; ++round) {
            refreshes.push_back(measure([&] {
                watcher.dataCurrent = false;
                root->Init();
            }, [&] { return watcher.dataCurrent; }, type3 ? kType3DumpPauseSeconds : 0.0));
            fullReads.push_back(measure([&] { mediator->BeginGetAllData(); },
                                        [&] { return !mediator->gettingAllData; },
                                        type3 ? kUserSetupCount * kType3DumpPauseSeconds : 0.0));
        }
        Print(names[std::min<uint32_t>(n, 2)], "refresh", refreshes);
        Print(names[std::min<uint32_t>(n, 2)], "full read", fullReads);
        replies.StopListening(ControlSource(units->device(n)));
        watcher.CancelDepandancy(root);
        root->RemoveReference();
    }
    manager.Close();
    MIDIServerUnregisterDriver("rack-bench-units");
    units->Release();
    return 0;
}
