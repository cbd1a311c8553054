#pragma once

// The maker's FireWire audio engine, simulated: its entry in the I/O registry (class
// "com_zerv_driver_FWA_Engine" with "MidiSupported", "MidiTimeCodeGenerated",
// "MidiModelName" and "IOAudioEngineGlobalUniqueID"), its MIDI user client of type
// 'MIDI', and the engine's SMPTE time-code clock, which it publishes in a shared record.
//
// User client, selectors (no scalars):
//   0 start input, 1 stop input.
//   2 write: in an array of 12-byte {u64 host time, u8 byte, 3 pad}; out {u32 status,
//     u32 taken}. The engine's queue holds kQueueCapacity bytes not yet due; what does
//     not fit is refused with status 1 (full) and the count of those taken.
// Notifications go to the port registered for type 1: {u32 kind at 24}, kind 0 with
// the input bytes from 28 (newest first, at most kMostInputPerMessage a message),
// kind 1 with a u32 output latency in microseconds at 28.
// Memory type 1: the 56-byte record {u32 version 3, two 24-byte slots {u64 host time,
// u64 sample position, u32 sample rate, u8 frame format, u8 counting format, u8
// running, u8 enabled} at 4 and 28, u32 flags at 52}. The flags hand the slots over:
// bit 0 the slot the reader takes, bit 1 new data in it, bit 2 more data in the other.
// The engine writes a slot only when the reader cannot be reading it, and the reader
// changes the flags as it takes a slot: the client maps the record writable.
//
// The clock: its position moves with host time at its sample rate while it runs; it
// can stop, be located, change format and rate, lose its time code (not enabled) or
// go stale (the engine stops updating the record). A writer thread updates the record
// every `updateIntervalNs`. Each published slot pairs a whole sample with its exact
// host time, so what the driver derives from it can be checked exactly.
//
// Thread: any.

#include "IOKitLib.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hardware {

struct FireWireEngineSettings {
    std::string model = "Orba";
    bool publishModelName = true;
    // The engine's unique id; the part after the last ':' names the unit.
    std::string uniqueID = "FWA:1394:000A2700C0FFEE01";
    int32_t midiSupported = 2;
    int32_t timeCodeGenerated = 1;
    size_t queueCapacity = 8;
    // The record as the engine lays it out (other values: an engine the driver must
    // not read).
    uint32_t recordVersion = 3;
    size_t recordSize = 56;
    uint64_t updateIntervalNs = 2'000'000;
};

struct SmpteClockState {
    uint32_t sampleRate = 48000; // 0 is published as is (read as 48000)
    uint8_t frameFormat = 3;
    uint8_t countFormat = 3;
    bool running = false;
    bool enabled = true;
};

struct TimedByte {
    uint64_t hostTime;
    uint8_t byte;
    // Output only: when the engine took the byte from the driver.
    uint64_t writtenAt = 0;
};

class FireWireEngine {
public:
    static constexpr uint32_t kUserClientType = 0x4D494449; // 'MIDI'
    static constexpr size_t kMostInputPerMessage = 89;

    // Published at once; the clock stands at sample 0, enabled.
    explicit FireWireEngine(const FireWireEngineSettings& settings = {});
    ~FireWireEngine();
    FireWireEngine(const FireWireEngine&) = delete;
    FireWireEngine& operator=(const FireWireEngine&) = delete;

    void Plug();
    void Unplug();
    io_service_t Service() const;

    // The clock. Times are host times; a change takes effect now.
    void Run();
    void Stop();
    void Locate(uint64_t samplePosition);
    void SetFormat(uint8_t frameFormat, uint8_t countFormat);
    void SetSampleRate(uint32_t rate);
    void SetEnabled(bool enabled);
    void SetStale(bool stale);
    SmpteClockState ClockState() const;
    // The exact sample position at a host time (fractional).
    double PositionAt(uint64_t hostTime) const;
    // The exact host time at which the clock is (was, will be) at the sample position,
    // given it keeps running as it does now.
    double TimeOfPosition(double samplePosition) const;
    // Records published so far.
    uint64_t RecordUpdates() const;

    // MIDI. Input reaches the driver only while it has input started.
    bool InjectInput(const std::vector<TimedByte>& bytes);
    bool SendLatency(uint32_t microseconds);
    // What left the engine's MIDI out (due by now), in order.
    std::vector<TimedByte> TakeOutput();
    struct Health {
        uint64_t refusedWrites = 0;   // status 1
        uint64_t outOfOrder = 0;      // a byte timed before the one before it
        uint64_t tooClose = 0;        // closer than 343 us to the one before it
        uint64_t inputStarts = 0;
        uint64_t inputStops = 0;
    };
    Health GetHealth() const;

    struct Core;

private:
    void WriterLoop();

    const FireWireEngineSettings fSettings;
    std::shared_ptr<Core> fCore;
    io_service_t fService = 0;
    std::thread fWriter; // started last
};

} // namespace hardware
