// The MIDI time code of the FireWire engine's sync port, through the driver, against
// the simulated engine's clock, which is the ground truth:
// - time-stamp error: each quarter frame's time stamp less the ideal time of its
//   quarter frame (where the clock is at that many quarters), p50 and p99 of its size,
//   per frame format, beside the target of 1 us and the floor of one sample (the record
//   names whole samples; a quarter frame that falls between two is rounded down);
// - delivery lateness: the time a client received a quarter frame less its time
//   stamp, p50 and p99, beside the 4.17 ms time constraint of the generator's thread;
// - while the clock stands: the generator thread's CPU and the messages it sends, and
//   likewise without time code at all.
// The server and the driver run in-process against a private folder, removed at exit.
// Usage: mtc_bench [seconds per format]

#include "ZervMIDIDriver.h"

#include "BenchFolder.h"
#include "CFBundle.h"
#include "ConfigurationFolder.h"
#include "DriverHostTime.h"
#include "FireWireEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Message {
    uint64_t timeStamp;
    uint64_t receivedAt;
    std::vector<uint8_t> bytes;
};

class Listener {
public:
    Listener()
    {
        MIDIClientCreate(CFSTR("mtc bench"), nullptr, nullptr, &fClient);
        MIDIInputPortCreate(fClient, CFSTR("mtc bench.input"), &Listener::Read, this, &fInput);
    }
    ~Listener() { MIDIClientDispose(fClient); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void Listen(MIDIEndpointRef source) { MIDIPortConnectSource(fInput, source, nullptr); }
    std::vector<Message> Take()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return std::move(fMessages);
    }

private:
    static void Read(const MIDIPacketList* list, void* refCon, void*)
    {
        auto* self = static_cast<Listener*>(refCon);
        const uint64_t now = MIDIGetCurrentHostTime();
        std::lock_guard<std::mutex> lock(self->fMutex);
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i, packet = MIDIPacketNext(packet))
            self->fMessages.push_back(Message{packet->timeStamp, now, {packet->data, packet->data + packet->length}});
    }

    MIDIClientRef fClient = 0;
    MIDIPortRef fInput = 0;
    std::mutex fMutex;
    std::vector<Message> fMessages;
};

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// CPU seconds of the process's thread of that name (its time on a CPU, in ns in
// schedstat).
double ThreadCpuSeconds(const std::string& name)
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    double seconds = 0;
    while (dirent* entry = readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name)
            continue;
        std::ifstream schedstat(task + "/schedstat");
        unsigned long long onCpuNs = 0;
        if (schedstat >> onCpuNs)
            seconds += static_cast<double>(onCpuNs) / 1e9;
    }
    closedir(tasks);
    return seconds;
}

struct Format {
    const char* name;
    uint8_t frameFormat;
    uint8_t countFormat;
    double framesPerSecond;
};

} // namespace

int main(int argc, char** argv)
{
    const double secondsPerFormat = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 2.0;
    const BenchFolder folder("mtc-bench");
    setenv("ZERV_CONFIG_DIR", folder.Sub("config").c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", folder.Sub("plugins").c_str(), 1);
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", folder.Sub("extensions").c_str(), 1);
    CFHolder<CFURLRef> bundle(CFURLCreateWithPOSIXPath(CopyExecutableFolderPath() + "/ZervMIDIDriver.zervmididriver"));
    CFBundleCreate(nullptr, bundle.get());

    hardware::FireWireEngine engine;
    auto* driver = new ZervMIDIDriver;
    MIDIServerRegisterDriver("ZervMIDIDriver", driver->Self());
    MIDIDeviceRef device = MIDIGetNumberOfDevices() != 0 ? MIDIGetDevice(0) : 0;
    if (device == 0 || MIDIDeviceGetNumberOfEntities(device) != 2) {
        std::fprintf(stderr, "the engine was not published\n");
        return 1;
    }
    const MIDIEndpointRef sync = MIDIEntityGetSource(MIDIDeviceGetEntity(device, 1), 0);
    Listener listener;
    listener.Listen(sync);
    const uint32_t rate = 48000;

    const Format formats[] = {{"24", 0, 0, 24.0},       {"25", 1, 1, 25.0},          {"29.97 drop", 2, 2, 30000.0 / 1001},
                              {"30", 3, 3, 30.0},       {"23.976", 5, 0, 24000.0 / 1001}, {"29.97 non-drop", 2, 3, 30000.0 / 1001}};
    std::vector<double> allErrors;
    std::vector<double> lateness;
    std::printf("MIDI time code through the driver, %.1f s per frame format at %u Hz\n", secondsPerFormat, rate);
    std::printf("  quarter-frame time stamp error against the ideal time (target under 1 us; floor: one sample, "
                "%.1f us, where a quarter frame falls between samples)\n",
                1e6 / rate);
    for (const Format& format : formats) {
        engine.Stop();
        engine.SetFormat(format.frameFormat, format.countFormat);
        engine.Locate(static_cast<uint64_t>(rate) * 3600);
        engine.Run();
        // Standing, the generator wakes about once a second, and the record it then
        // finds is as old as its sleep: it starts within two seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        listener.Take();
        std::this_thread::sleep_for(std::chrono::duration<double>(secondsPerFormat));
        std::vector<double> errors;
        int expected = 0;
        int64_t sequenceFrame = -1;
        for (const Message& message : listener.Take()) {
            if (message.bytes.size() != 2 || message.bytes[0] != 0xF1)
                continue;
            const int piece = message.bytes[1] >> 4;
            if (piece == 0)
                sequenceFrame = std::llround(engine.PositionAt(message.timeStamp) * format.framesPerSecond / rate);
            if (piece != expected || sequenceFrame < 0) {
                expected = 0;
                continue;
            }
            expected = (expected + 1) % 8;
            const double quarter = static_cast<double>(sequenceFrame * 4 + piece);
            const double ideal = engine.TimeOfPosition(quarter * rate / (4 * format.framesPerSecond));
            errors.push_back(std::fabs(static_cast<double>(message.timeStamp) - ideal));
            lateness.push_back(static_cast<double>(static_cast<int64_t>(message.receivedAt - message.timeStamp)));
        }
        allErrors.insert(allErrors.end(), errors.begin(), errors.end());
        std::printf("    %-15s %5zu quarter frames: p50 %8.3f us, p99 %8.3f us\n", format.name, errors.size(),
                    Percentile(errors, 0.5) / 1e3, Percentile(errors, 0.99) / 1e3);
    }
    std::printf("    all formats     %5zu quarter frames: p50 %8.3f us, p99 %8.3f us\n", allErrors.size(),
                Percentile(allErrors, 0.5) / 1e3, Percentile(allErrors, 0.99) / 1e3);
    std::printf("  delivery lateness (received less time stamp; the thread's constraint is 4170 us): p50 %.1f us, "
                "p99 %.1f us, max %.1f us\n",
                Percentile(lateness, 0.5) / 1e3, Percentile(lateness, 0.99) / 1e3,
                lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()) / 1e3);

    const double standSeconds = std::max(2.0, secondsPerFormat);
    for (const bool enabled : {true, false}) {
        engine.Stop();
        engine.SetEnabled(enabled);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        listener.Take();
        const double before = ThreadCpuSeconds("ZervMTC");
        std::this_thread::sleep_for(std::chrono::duration<double>(standSeconds));
        const double cpu = ThreadCpuSeconds("ZervMTC") - before;
        const size_t messages = listener.Take().size();
        std::printf("  %s: generator CPU %.4f %% of a core, %.2f messages a second (one full frame a second while "
                    "standing, none without time code)\n",
                    enabled ? "clock standing" : "no time code", 100.0 * cpu / standSeconds,
                    static_cast<double>(messages) / standSeconds);
    }
    MIDIServerUnregisterDriver("ZervMIDIDriver");
    driver->Release();
    return 0;
}
