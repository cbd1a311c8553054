#pragma once

// The frame clock of one simulated USB root hub: a frame begins every millisecond
// of the hub's own crystal, which may run fast or slow against the host clock. The
// frame number is what the hub's USB device interface reports (GetBusFrameNumber);
// some reads can be made to take longer, as a preempted reader's do; the counter can
// also jump (a bus reset).
//
// Thread: any.

#include <cstdint>
#include <mutex>

namespace hardware {

struct UsbBusClockSettings {
    // Frame number at the moment the clock is made; near a wrap of the low byte
    // by default, so that frame bytes wrap early in every run.
    uint64_t firstFrame = 0x12F0;
    // The hub's crystal against the host clock: positive runs fast (more frames).
    double driftPpm = 0.0;
    // Every `delayedReadEvery`th read (0: none) takes this much longer before it
    // samples the frame and the time.
    uint32_t delayedReadEvery = 0;
    uint64_t readDelayNs = 0;
};

class UsbBusClock {
public:
    static constexpr uint64_t kNominalFrameNs = 1'000'000;

    explicit UsbBusClock(const UsbBusClockSettings& settings = {});

    // The frame in progress at a host time, and the host time at which a frame
    // begins.
    uint64_t FrameAt(uint64_t hostTime) const;
    uint64_t FrameStart(uint64_t frame) const;
    double FrameNs() const { return fFrameNs; }

    // GetBusFrameNumber: the frame now and the time of the reading.
    void Read(uint64_t& frame, uint64_t& hostTime);

    // The counter moves by `frames` from now on (a bus reset or a lost stretch).
    void Jump(int64_t frames);
    // As the settings' delayedReadEvery and readDelayNs, from now on.
    void SetReadDelay(uint32_t every, uint64_t delayNs);

private:
    const double fFrameNs;
    const uint64_t fEpoch;
    // Guards everything below.
    mutable std::mutex fMutex;
    uint32_t fDelayedReadEvery;
    uint64_t fReadDelayNs;
    int64_t fOffset;
    uint32_t fReads = 0;
};

} // namespace hardware
