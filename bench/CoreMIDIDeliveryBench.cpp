// Measures the MIDI services' two hot paths against the cost of the thread hop they
// cannot avoid:
// - latency from MIDIReceived on a driver thread to the client's read proc, p50 and
//   p99, beside a bare condition-variable wake-up of another thread;
// - SysEx throughput from MIDISendSysex through the driver's Send to the completion,
//   beside the least work that moves the same bytes across one thread: each block
//   handed over by pointer, copied once on the other thread (as the layer copies it
//   once into packets), and its completion signalled back.
// The ratios show the overhead of the layer. A call the layer refuses, or a read or
// completion that never comes, fails the run. The server runs against a private
// configuration folder and an empty plug-in folder, so the user's setup is untouched.

#include "BenchFolder.h"
#include "InProcessMIDIDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both throughput measurements move blocks of this size, which makes their rates comparable.
constexpr size_t kSysExBlockBytes = 4096;
// Far beyond any delivery or completion: one that takes longer is lost.
constexpr auto kPatience = std::chrono::seconds(10);

// Ends the run loudly, before it can wait for something that never comes.
[[noreturn]] void Fail(const char* what, long status)
{
    std::fprintf(stderr, "coremidi_bench: %s (status %ld)\n", what, status);
    // Leaves through the exit handlers, so the private folder is removed after a failed run too.
    std::exit(1);
}

// Publishes one device with one source and one destination; counts the bytes sent.
class BenchDriver : public InProcessMIDIDriver {
public:
    // Fills in the two endpoints, which stay 0 until this has run. The measurements use them, so
    // the driver has to be registered first.
    OSStatus Start(MIDIDeviceListRef) override
    {
        MIDIDeviceRef device = 0;
        MIDIDeviceCreate(Reference(), CFSTR("Bench"), CFSTR("Zerv"), CFSTR("Bench"), &device);
        MIDIEntityRef entity = 0;
        MIDIDeviceAddEntity(device, CFSTR("Port"), 1, 1, 1, &entity);
        MIDISetupAddDevice(device);
        source = MIDIEntityGetSource(entity, 0);
        destination = MIDIEntityGetDestination(entity, 0);
        return noErr;
    }
    OSStatus Send(const MIDIPacketList* list, void*, void*) override
    {
        const MIDIPacket* packet = list->packet;
        for (UInt32 i = 0; i < list->numPackets; ++i) {
            bytesSent += packet->length;
            // Packets vary in length, so the next one is found from the current one and not by
            // array index.
            packet = MIDIPacketNext(packet);
        }
        return noErr;
    }

    MIDIEndpointRef source = 0;
    MIDIEndpointRef destination = 0;
    // Atomic because Send need not run on the thread that prints the total.
    std::atomic<uint64_t> bytesSent{0};
};

// A one-slot mailbox: the sender posts, the receiver takes and answers.
struct Handoff {
    std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable answered;
    // True from the post until the answer. Both waits test this flag under the mutex, so a
    // notification that comes before the other side waits is not lost.
    bool full = false;
    bool done = false;
    // The host time of the post, from which the receiver works out its sample. The sender waits
    // for the answer before posting again, so it is not overwritten early.
    uint64_t value = 0;

    void post(uint64_t v)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            value = v;
            full = true;
        }
        // Sent after the lock is released, so the woken thread does not run straight into a held
        // mutex.
        posted.notify_one();
    }
    void waitAnswer()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!answered.wait_for(lock, kPatience, [this] { return !full; }))
            Fail("no answer within the patience", 0);
    }
    void answer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            full = false;
        }
        answered.notify_one();
    }
};

struct Percentiles {
    double p50Us;
    double p99Us;
};

// Sorts the caller's vector in place and needs at least one sample, since the size less one would
// wrap on an empty one. The index is cut down to a whole number: with 20000 samples, p50 is
// element 9999 and p99 element 19799. Dividing by 1e3 turns nanoseconds into microseconds.
Percentiles Summarise(std::vector<uint64_t>& nanos)
{
    std::sort(nanos.begin(), nanos.end());
    const auto at = [&](double q) { return nanos[static_cast<size_t>(q * static_cast<double>(nanos.size() - 1))] / 1e3; };
    return Percentiles{at(0.50), at(0.99)};
}

// One thread posts the current time, the other wakes and notes how much time has passed. Each
// round waits for its answer, so one wake-up at a time is measured, with no queueing.
Percentiles BareLatency(int rounds)
{
    Handoff handoff;
    std::vector<uint64_t> samples;
    // Reserved ahead so that no round pays for growing the vector.
    samples.reserve(static_cast<size_t>(rounds));
    std::thread receiver([&] {
        for (int i = 0; i < rounds; ++i) {
            std::unique_lock<std::mutex> lock(handoff.mutex);
            handoff.posted.wait(lock, [&] { return handoff.full; });
            samples.push_back(AudioGetCurrentHostTime() - handoff.value);
            // answer() locks the same mutex, which is not recursive, so it has to be free by then.
            lock.unlock();
            handoff.answer();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        handoff.post(AudioGetCurrentHostTime());
        handoff.waitAnswer();
    }
    // After the join, the samples the receiver wrote can be read without a lock.
    receiver.join();
    return Summarise(samples);
}

struct LatencyProbe {
    Handoff handoff;
    std::vector<uint64_t> samples;
};

void ProbeReadProc(const MIDIPacketList* list, void* refCon, void*)
{
    auto* probe = static_cast<LatencyProbe*>(refCon);
    // The packet's time stamp is the moment just before sending. The sample is stored before the
    // answer, because the answer lets the measuring thread go on and, after the last round, read
    // the samples.
    probe->samples.push_back(AudioGetCurrentHostTime() - list->packet[0].timeStamp);
    probe->handoff.answer();
}

// Sends one packet per round from the driver's source and waits until ProbeReadProc has answered.
// The wait keeps a single packet in flight, as in BareLatency, so the two sets of figures compare
// like with like.
Percentiles LayerLatency(BenchDriver& driver, MIDIClientRef client, int rounds)
{
    LatencyProbe probe;
    probe.samples.reserve(static_cast<size_t>(rounds));
    MIDIPortRef port = 0;
    OSStatus status = MIDIInputPortCreate(client, CFSTR("bench.input"), ProbeReadProc, &probe, &port);
    if (status != noErr)
        Fail("no input port", status);
    status = MIDIPortConnectSource(port, driver.source, nullptr);
    if (status != noErr)
        Fail("the bench source cannot be connected", status);
    // 32-bit words give the packet list its alignment; 16 of them are 64 bytes, enough for the
    // list header and one three-byte packet.
    std::vector<uint32_t> storage(16);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    const Byte note[3] = {0x90, 0x40, 0x7F};
    for (int i = 0; i < rounds; ++i) {
        // The list is started afresh each round and so holds exactly one packet, stamped with the
        // current time.
        MIDIPacketListAdd(list, storage.size() * 4, MIDIPacketListInit(list), AudioGetCurrentHostTime(), 3, note);
        {
            std::lock_guard<std::mutex> lock(probe.handoff.mutex);
            // Set before sending, since the read proc may answer before MIDIReceived returns. Set
            // afterwards, it would overwrite that answer and waitAnswer would run into its time
            // limit. post() is not needed: the time travels in the packet and no thread waits on
            // `posted`.
            probe.handoff.full = true;
        }
        status = MIDIReceived(driver.source, list);
        if (status != noErr)
            Fail("MIDIReceived refused the packet", status);
        probe.handoff.waitAnswer();
    }
    // The port holds a pointer to the local probe, so it is disposed of before the probe goes out
    // of scope.
    MIDIPortDispose(port);
    return Summarise(probe.samples);
}

// A producer queues pointers to one shared block; a consumer copies each block and counts it. One
// condition variable serves both directions, each side waiting with its own predicate.
double BareThroughputMBs(int blocks)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<const Byte*> queue;
    int completed = 0;
    const std::vector<Byte> block(kSysExBlockBytes, 0x11);
    std::thread consumer([&] {
        std::vector<Byte> sink(kSysExBlockBytes);
        for (int i = 0; i < blocks; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !queue.empty(); });
            const Byte* taken = queue.front();
            queue.pop_front();
            // The copy runs without the lock, so the producer can go on queueing meanwhile.
            lock.unlock();
            std::memcpy(sink.data(), taken, kSysExBlockBytes);
            lock.lock();
            ++completed;
            lock.unlock();
            changed.notify_all();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(block.data());
        }
        changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return completed == blocks; });
    }
    // Taken once the last block is counted and before the join, so ending the thread is not part
    // of the figure.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    consumer.join();
    // Megabytes of 10^6 bytes: 5000 blocks are 20.48 MB, which in 0.01 seconds gives 2048 MB/s.
    return static_cast<double>(blocks) * kSysExBlockBytes / seconds / 1e6;
}

struct SysExCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int completed = 0;
};

// Called once for each finished request; the reference set in the request leads back to the shared
// counter.
void CountCompletion(MIDISysexSendRequest* request)
{
    auto* counter = static_cast<SysExCounter*>(request->completionRefCon);
    {
        std::lock_guard<std::mutex> lock(counter->mutex);
        ++counter->completed;
    }
    counter->changed.notify_all();
}

double LayerThroughputMBs(BenchDriver& driver, int blocks)
{
    std::vector<Byte> block(kSysExBlockBytes, 0x11);
    // A SysEx message starts with 0xF0 and ends with 0xF7; the filler 0x11 is below 0x80, as data
    // bytes must be.
    block.front() = 0xF0;
    block.back() = 0xF7;
    SysExCounter counter;
    // Sized once and not changed afterwards: sending goes on after MIDISendSysex returns, so each
    // request has to stay at its address until its completion. The block they all point to must
    // last as long.
    std::vector<MIDISysexSendRequest> requests(static_cast<size_t>(blocks));
    const auto start = std::chrono::steady_clock::now();
    for (auto& request : requests) {
        request = MIDISysexSendRequest{driver.destination, block.data(), static_cast<UInt32>(block.size()), 0, {},
                                       CountCompletion, &counter};
        const OSStatus status = MIDISendSysex(&request);
        if (status != noErr)
            Fail("MIDISendSysex refused the request", status);
    }
    {
        std::unique_lock<std::mutex> lock(counter.mutex);
        // The time limit starts after the last request has been handed over, not with the first.
        if (!counter.changed.wait_for(lock, kPatience, [&] { return counter.completed == blocks; }))
            Fail("SysEx sends did not complete within the patience", 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(blocks) * kSysExBlockBytes / seconds / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is no number counts as 0 and so gives the minimum of 100 rounds.
    const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    // Created before the first MIDI call: exit handlers run in reverse order, so the folder's
    // removal comes after those registered later.
    const BenchFolder folder("coremidi-bench");
    setenv("ZERV_CONFIG_DIR", folder.Sub("config").c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", folder.Sub("plugins").c_str(), 1);

    auto* driver = new BenchDriver;
    OSStatus status = MIDIServerRegisterDriver("Bench", driver->Reference());
    if (status != noErr)
        Fail("the bench driver was not registered", status);
    MIDIClientRef client = 0;
    status = MIDIClientCreate(CFSTR("bench"), nullptr, nullptr, &client);
    if (status != noErr)
        Fail("no client", status);

    const Percentiles bare = BareLatency(rounds);
    const Percentiles layer = LayerLatency(*driver, client, rounds);
    // A quarter of the rounds but at least 100: the default 20000 gives 5000 blocks, and 100
    // rounds still give 100.
    const int blocks = std::max(100, rounds / 4);
    const double bareMBs = BareThroughputMBs(blocks);
    const double layerMBs = LayerThroughputMBs(*driver, blocks);

    std::printf("MIDI services, %d rounds\n", rounds);
    std::printf("%-34s %12s %12s %8s\n", "figure", "layer", "bare hop", "ratio");
    std::printf("%-34s %10.1fus %10.1fus %8.2f\n", "MIDIReceived -> read proc, p50", layer.p50Us, bare.p50Us,
                layer.p50Us / bare.p50Us);
    std::printf("%-34s %10.1fus %10.1fus %8.2f\n", "MIDIReceived -> read proc, p99", layer.p99Us, bare.p99Us,
                layer.p99Us / bare.p99Us);
    // The rates are divided the other way round from the latencies, so a larger ratio means a
    // costlier layer in every row. A bare 500 MB/s against 250 MB/s through the layer prints 2.00.
    std::printf("%-34s %8.1fMB/s %8.1fMB/s %8.2f\n", "SysEx 4 KiB blocks to completion", layerMBs, bareMBs,
                bareMBs / layerMBs);
    std::printf("(ratio = layer cost / bare cost; SysEx bytes through the driver: %llu)\n",
                static_cast<unsigned long long>(driver->bytesSent.load()));

    // The client goes first, then the driver's registration, and last the reference this function
    // holds; the byte total was read from the driver before that.
    MIDIClientDispose(client);
    MIDIServerUnregisterDriver("Bench");
    driver->Release();
    return 0;
}
