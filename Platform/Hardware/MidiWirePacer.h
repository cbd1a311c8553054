#pragma once

// Paces an emulated unit's output at the MIDI wire rate: 31250 baud, ten bits a
// byte, so 3125 bytes per second on each port. Pure arithmetic over times given
// by the caller; the caller holds the packets until their due time.

#include <cstddef>
#include <cstdint>

namespace hardware {

class MidiWirePacer {
public:
    static constexpr uint64_t kBytesPerSecond = 3125;
    static constexpr uint64_t kNanosPerByte = 1'000'000'000 / kBytesPerSecond;

    // Pacing is on unless switched off (fast tests).
    explicit MidiWirePacer(bool paced = true) : fPaced(paced) {}

    void setPaced(bool paced) { fPaced = paced; }
    bool isPaced() const { return fPaced; }

    // The time at which a packet of byteCount bytes, ready at nowNs, has been
    // sent completely: after everything scheduled before it. Without pacing,
    // nowNs itself.
    // Thread: the caller's; one pacer per port, used by one thread at a time.
    uint64_t schedule(uint64_t nowNs, size_t byteCount);

private:
    bool fPaced;
    uint64_t fWireFreeAtNs = 0;
};

} // namespace hardware
