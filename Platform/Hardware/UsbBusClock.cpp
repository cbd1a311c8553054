/*
 * Converts between host time and frame numbers with a linear rule: a fixed epoch and frame length,
 * plus an offset that Jump moves. Read samples the time, after an optional busy wait, and derives
 * the frame from it. The epoch and frame length are constant, so the lock covers only the offset
 * and the read delay state.
 */
#include "UsbBusClock.h"

#include "HostTime.h"

#include <cmath>

namespace hardware {

UsbBusClock::UsbBusClock(const UsbBusClockSettings& settings)
    : fFrameNs(static_cast<double>(kNominalFrameNs) / (1.0 + settings.driftPpm * 1e-6)),
      fEpoch(AudioGetCurrentHostTime()), fDelayedReadEvery(settings.delayedReadEvery),
      fReadDelayNs(settings.readDelayNs), fOffset(static_cast<int64_t>(settings.firstFrame))
{
}

uint64_t UsbBusClock::FrameAt(uint64_t hostTime) const
{
    // The signed cast and floor keep times before the epoch in order: half a frame early gives -1,
    // not 0.
    const double elapsed = static_cast<double>(static_cast<int64_t>(hostTime - fEpoch));
    const auto frames = static_cast<int64_t>(std::floor(elapsed / fFrameNs));
    std::lock_guard<std::mutex> lock(fMutex);
    return static_cast<uint64_t>(fOffset + frames);
}

uint64_t UsbBusClock::FrameStart(uint64_t frame) const
{
    int64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        offset = fOffset;
    }
    const auto frames = static_cast<double>(static_cast<int64_t>(frame) - offset);
    // The first whole nanosecond inside the frame, so that FrameAt(FrameStart(n)) is n.
    return fEpoch + static_cast<uint64_t>(static_cast<int64_t>(std::ceil(frames * fFrameNs)));
}

void UsbBusClock::Read(uint64_t& frame, uint64_t& hostTime)
{
    uint64_t delayNs = 0;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // With fDelayedReadEvery at 3 from the start, reads 3, 6 and 9 wait. The lock is released
        // before the wait, so other callers are not held up.
        if (fDelayedReadEvery != 0 && ++fReads % fDelayedReadEvery == 0)
            delayNs = fReadDelayNs;
    }
    if (delayNs != 0) {
        // The reader is held up for a few tens of microseconds: too short to sleep.
        const uint64_t until = AudioGetCurrentHostTime() + delayNs;
        while (AudioGetCurrentHostTime() < until) {
        }
    }
    hostTime = AudioGetCurrentHostTime();
    frame = FrameAt(hostTime);
}

void UsbBusClock::SetReadDelay(uint32_t every, uint64_t delayNs)
{
    std::lock_guard<std::mutex> lock(fMutex);
    fDelayedReadEvery = every;
    fReadDelayNs = delayNs;
}

void UsbBusClock::Jump(int64_t frames)
{
    std::lock_guard<std::mutex> lock(fMutex);
    fOffset += frames;
}

} // namespace hardware
