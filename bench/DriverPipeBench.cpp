// Measures the driver's byte paths and the server's scheduling, each beside the least
// work that does the same:
// - Send into an output pipe and out of its processor again (queue, heap, running
//   status), in bytes per second on one core, beside a memcpy of the same bytes;
// - the input parser over mixed traffic (running status, SysEx, clocks), likewise;
// - how late the MIDI server hands a time-stamped packet to the driver (time stamp
//   less the schedule-ahead time), p50 and p99, beside a bare timed wait of a thread.
// Usage: driver_bench [rounds]. The server runs in a private folder, removed at exit
// once the server has saved its setup.

#include "BenchFolder.h"
#include "MIDIInputParser.h"
#include "MIDIPipe.h"

#include "DriverHostTime.h"
#include "InProcessMIDIDriver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A processor that hands out every due byte, through running status.
class BenchProcessor : public SingleQueueProcessor {
public:
    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 now, UInt64, UInt64) override
    {
        size_t count = 0;
        // The room left is tested before anything is taken, in both loops, so no byte leaves the
        // queue without a place in the buffer.
        while (count < capacity && fQueue.TakeNextIfDue(now)) {
            Byte byte = 0;
            while (count < capacity && fQueue.NextByte(byte)) {
                // A byte refused here is a status byte the receiver can infer from the one before.
                // It is taken from the queue but not counted, so the result can be smaller than
                // the number of bytes sent in.
                if (fQueue.CheckForRunningStatus(byte, now))
                    buffer[count++] = byte;
            }
        }
        return count;
    }
};

class BenchPipe : public MIDIOutputPipe {
public:
    BenchPipe() : MIDIOutputPipe(std::make_unique<BenchProcessor>(), 1) { SetRunning(true); }
    void Die() override { MIDIOutputPipe::Die(); }
    // What the writer thread does on each wake, here on the caller's thread.
    size_t Drain(Byte* buffer, size_t capacity)
    {
        // The queue is used under the pipe's own mutex. The two zeros fill parameters that
        // BenchProcessor ignores.
        MutexLocker lock(fMutex);
        return fProcessor->PrepareOutput(buffer, capacity, MIDIGetCurrentHostTime(), 0, 0);
    }

protected:
    // Nothing is written here, because the bytes leave through Drain.
    void DoWrite() override {}
    UInt64 GetNextWakeTime() override { return fProcessor->NextPacketTime(); }
};

// Lists of 32 note messages on one channel, sent as soon as possible.
std::vector<uint32_t> NoteList(size_t& bytes)
{
    constexpr int kPackets = 32;
    // Four words per packet: 8 bytes of time stamp, 2 of length and 3 of data make 13, at most 16
    // with padding. The 8 extra words leave room for the list header.
    std::vector<uint32_t> storage(kPackets * 4 + 8);
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    MIDIPacket* packet = MIDIPacketListInit(list);
    bytes = 0;
    for (int i = 0; i < kPackets; ++i) {
        // Every second message has velocity 0, which means note off under a note-on status. The
        // status byte therefore stays 0x90 throughout and running status can apply.
        const Byte note[] = {0x90, static_cast<Byte>(0x30 + i), static_cast<Byte>(i % 2 == 0 ? 0x40 : 0x00)};
        // Time stamp 0 means now, so a packet is already due when Drain asks for it.
        packet = MIDIPacketListAdd(list, storage.size() * 4, packet, 0, sizeof note, note);
        bytes += sizeof note;
    }
    return storage;
}

struct Rate {
    double layerMBs;
    double floorMBs;
};

// Sends the same list and drains it again on one thread, then copies as many bytes with memcpy for
// the floor. The default 2000 rounds make 100000 passes over 96 bytes, or 9.6 MB.
Rate PipeThroughput(int rounds)
{
    RCPtr<BenchPipe> pipe(new BenchPipe);
    pipe->Start();
    size_t listBytes = 0;
    const std::vector<uint32_t> storage = NoteList(listBytes);
    const auto* list = reinterpret_cast<const MIDIPacketList*>(storage.data());
    std::vector<Byte> out(4096);
    size_t moved = 0;
    const auto start = Clock::now();
    for (int round = 0; round < rounds * 50; ++round) {
        pipe->Send(list, 0);
        // Draining after each Send keeps the queue short; 4096 bytes of room are ample for a list
        // of 96.
        moved += pipe->Drain(out.data(), out.size());
    }
    // Read before Die, so shutting the pipe down is not timed.
    const double seconds = SecondsSince(start);
    pipe->Die();
    // The floor: the same bytes copied once into the frame buffer.
    const std::vector<Byte> flat(listBytes, 0x40);
    // Writing a copied byte to a volatile keeps the compiler from dropping the memcpy as unused.
    volatile Byte sink = 0;
    const auto floorStart = Clock::now();
    for (int round = 0; round < rounds * 50; ++round) {
        std::memcpy(out.data(), flat.data(), flat.size());
        sink = static_cast<Byte>(sink + out[static_cast<size_t>(round) % flat.size()]);
    }
    const double floorSeconds = SecondsSince(floorStart);
    // Counts the bytes put in, not those that came out, so both rates share one numerator although
    // running status shortens the output.
    const double bytes = static_cast<double>(rounds) * 50 * static_cast<double>(listBytes);
    std::printf("(pipe: %zu of %.0f bytes out, running status leaving out the repeated status bytes)\n", moved, bytes);
    return Rate{bytes / seconds / 1e6, bytes / floorSeconds / 1e6};
}

// Each block is one note-on status, 40 data pairs with 4 clocks among them, and a SysEx message of
// 102 bytes: 187 bytes in all, 47872 for the 256 blocks.
std::vector<Byte> MixedTraffic()
{
    std::vector<Byte> bytes;
    for (int block = 0; block < 256; ++block) {
        // Sent once for the 40 pairs that follow. A SysEx message cancels running status, so each
        // block has to begin with a status of its own.
        bytes.push_back(0x90);
        for (int i = 0; i < 40; ++i) {
            bytes.push_back(static_cast<Byte>(0x30 + i % 24));
            bytes.push_back(i % 2 == 0 ? 0x40 : 0x00);
            // The clock falls between two messages, after pairs 0, 10, 20 and 30; as a real-time
            // byte it leaves running status in force.
            if (i % 10 == 0)
                bytes.push_back(0xF8);
        }
        bytes.push_back(0xF0);
        for (int i = 0; i < 100; ++i)
            bytes.push_back(static_cast<Byte>(i));
        bytes.push_back(0xF7);
    }
    return bytes;
}

// Feeds the whole traffic to one parser in every round. The traffic ends with the end of a SysEx
// message, so no round begins in the middle of one.
Rate ParserThroughput(int rounds)
{
    const std::vector<Byte> traffic = MixedTraffic();
    MIDIInputParser parser;
    size_t messageBytes = 0;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        size_t position = 0;
        for (;;) {
            const MIDIInputParser::Result result = parser.ParseInput(traffic.data(), traffic.size(), position, 1);
            // The input is used up; this is the way out of the inner loop.
            if (result == MIDIInputParser::kNeedMore)
                break;
            if (result == MIDIInputParser::kMessageComplete || result == MIDIInputParser::kSysExInterrupted)
                messageBytes += parser.MessageLength();
            // The byte that interrupts a SysEx message belongs to the next message, so the
            // position stays on it and the next call parses it. After the other results the loop
            // steps past the current byte.
            if (result != MIDIInputParser::kSysExInterrupted)
                ++position;
        }
    }
    const double seconds = SecondsSince(start);
    std::vector<Byte> copy(traffic.size());
    volatile Byte sink = 0;
    const auto floorStart = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        std::memcpy(copy.data(), traffic.data(), traffic.size());
        sink = static_cast<Byte>(sink + copy[static_cast<size_t>(round) % copy.size()]);
    }
    const double floorSeconds = SecondsSince(floorStart);
    const double bytes = static_cast<double>(rounds) * static_cast<double>(traffic.size());
    std::printf("(parser: %zu message bytes out)\n", messageBytes);
    return Rate{bytes / seconds / 1e6, bytes / floorSeconds / 1e6};
}

struct Percentiles {
    double p50Us;
    double p99Us;
};

// Works on its own copy, which it may sort. With 2000 samples it picks elements 1000 and 1980;
// size * 99 / 100 is below the size for any non-empty list.
Percentiles Summarise(std::vector<double> samples)
{
    if (samples.empty())
        return Percentiles{0, 0};
    std::sort(samples.begin(), samples.end());
    return Percentiles{samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// Records when each packet reached the driver, against when it was due there.
class LatenessDriver : public InProcessMIDIDriver {
public:
    // How far before its time stamp a packet is to reach the driver, in microseconds. Start
    // publishes it as a device property and Send subtracts it, so the two must agree.
    static constexpr SInt32 kAdvanceUs = 1000;

    OSStatus Start(MIDIDeviceListRef) override
    {
        MIDIDeviceRef device = 0;
        MIDIDeviceCreate(Reference(), CFSTR("Bench"), CFSTR("Zerv"), CFSTR("Bench"), &device);
        MIDIEntityRef entity = 0;
        MIDIDeviceAddEntity(device, CFSTR("Port"), 1, 1, 1, &entity);
        MIDIObjectSetIntegerProperty(device, kMIDIPropertyAdvanceScheduleTimeMuSec, kAdvanceUs);
        MIDISetupAddDevice(device);
        destination = MIDIEntityGetDestination(entity, 0);
        return noErr;
    }
    OSStatus Send(const MIDIPacketList* list, void*, void*) override
    {
        // The clock is read first, so waiting for the lock does not count as lateness.
        const UInt64 now = MIDIGetCurrentHostTime();
        const MIDITimeStamp stamp = list->packet[0].timeStamp;
        std::lock_guard<std::mutex> lock(mutex);
        // The due time is the stamp less 1000000 ns. A stamp of 50000000 is due at 49000000, and
        // arrival at 49030000 gives 30.0. The subtraction is unsigned; the cast to a signed type
        // turns an early arrival into a negative value.
        latenessUs.push_back(static_cast<double>(static_cast<int64_t>(now - (stamp - kAdvanceUs * 1000))) / 1000.0);
        changed.notify_all();
        return noErr;
    }

    MIDIEndpointRef destination = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> latenessUs;
};

// Queues all packets ahead of time and lets the server release them by their stamps, while the
// driver notes each arrival. The packets lie 0.5 ms apart, so 2000 rounds span about one second.
Percentiles ServerLateness(int rounds)
{
    auto* driver = new LatenessDriver;
    MIDIServerRegisterDriver("Bench", driver->Reference());
    MIDIClientRef client = 0;
    MIDIPortRef port = 0;
    MIDIClientCreate(CFSTR("bench"), nullptr, nullptr, &client);
    MIDIOutputPortCreate(client, CFSTR("out"), &port);
    // The 20 ms lead gives the loop a start on queueing before the first packet falls due.
    const UInt64 first = MIDIGetCurrentHostTime() + 20'000'000;
    for (int i = 0; i < rounds; ++i) {
        std::vector<uint32_t> storage(8);
        auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
        const Byte clock = 0xF8;
        // One packet every 0.5 ms, from 20 ms ahead.
        MIDIPacketListAdd(list, storage.size() * 4, MIDIPacketListInit(list), first + static_cast<UInt64>(i) * 500'000, 1,
                          &clock);
        MIDISend(port, driver->destination, list);
    }
    std::vector<double> samples;
    {
        std::unique_lock<std::mutex> lock(driver->mutex);
        // Ends when every packet has arrived or after 30 seconds; in the second case the figures
        // come from the packets received so far, and Summarise returns zeros if there are none.
        driver->changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return driver->latenessUs.size() == static_cast<size_t>(rounds); });
        // Copied under the lock, because the driver appends to this list in Send.
        samples = driver->latenessUs;
    }
    MIDIClientDispose(client);
    MIDIServerUnregisterDriver("Bench");
    driver->Release();
    return Summarise(samples);
}

// The floor for ServerLateness: a thread sleeps until a set time and notes how late it wakes, with
// the same 0.5 ms spacing.
Percentiles BareTimedWaitLateness(int rounds)
{
    std::mutex mutex;
    std::condition_variable never;
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        // Set anew from the current time in each round, so one late wake-up does not carry over
        // into the next.
        const auto due = Clock::now() + std::chrono::microseconds(500);
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is always false and nothing notifies, so only the deadline ends the wait;
        // a spurious wake-up goes back to sleep.
        never.wait_until(lock, due, [] { return false; });
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - due).count());
    }
    return Summarise(samples);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    const BenchFolder folder("driver-bench");
    // The environment is set before the pipe and the server are first used, so their files go into
    // the private folder.
    setenv("ZERV_CONFIG_DIR", folder.Sub("config").c_str(), 1);
    setenv("ZERV_MIDI_DRIVER_PATH", folder.Sub("plugins").c_str(), 1);
    // The pipe's own log lines are no figures.
    setenv("ZERV_SYSTEM_LOG", (folder.Sub("log") + "/system.log").c_str(), 1);

    const Rate pipe = PipeThroughput(rounds);
    const Rate parser = ParserThroughput(rounds);
    const Percentiles server = ServerLateness(rounds);
    const Percentiles bare = BareTimedWaitLateness(rounds);

    std::printf("Zerv MIDI Driver, %d rounds\n", rounds);
    std::printf("%-40s %12s %12s %8s\n", "figure", "layer", "floor", "ratio");
    // For rates the floor is divided by the layer, so a ratio above 1 means the layer is slower
    // than a plain copy.
    std::printf("%-40s %8.1fMB/s %8.1fMB/s %8.2f\n", "Send -> pipe -> processor, one core", pipe.layerMBs,
                pipe.floorMBs, pipe.floorMBs / pipe.layerMBs);
    std::printf("%-40s %8.1fMB/s %8.1fMB/s %8.2f\n", "input parser, one core", parser.layerMBs, parser.floorMBs,
                parser.floorMBs / parser.layerMBs);
    // The lower bound of 0.001 keeps the division defined when the bare wait measures 0.
    std::printf("%-40s %10.1fus %10.1fus %8.2f\n", "server Send lateness to driver, p50", server.p50Us, bare.p50Us,
                server.p50Us / std::max(bare.p50Us, 0.001));
    std::printf("%-40s %10.1fus %10.1fus %8.2f\n", "server Send lateness to driver, p99", server.p99Us, bare.p99Us,
                server.p99Us / std::max(bare.p99Us, 0.001));
    std::printf("(floor: memcpy of the same bytes; for lateness a bare timed wait of a thread; ratio = floor / "
                "layer for rates, layer / floor for lateness)\n");
    return 0;
}
