/*
 * Estimates how many bytes wait in each port's output buffer. AddMIDIByteToFrame follows the cable
 * selects in the stream to find the bucket for a data byte, and Count first drains that bucket for
 * the frames since its last byte, then adds one. ApproxTimeInBuffer applies the same drain to a
 * copy, so asking changes nothing.
 */
#include "USBMIDIThrottler.h"

#include "DriverHostTime.h"

#include "ZervIdentifiers.h"

namespace {

constexpr Byte kCableSelect = 0xF5;
// The buckets that "All Cables" fills besides the ADAT port's: 1 to 18.
constexpr Byte kAllCablesLastPort = 18;

} // namespace

USBMIDIThrottler::USBMIDIThrottler() : fTimePerByte(MIDIConvertNanosToHostTime(kNanosPerByte)) {}

bool USBMIDIThrottler::Count(Bucket& bucket, UInt32 frame)
{
    if (frame != bucket.lastFrame) {
        // The unsigned difference survives a wrap of the frame counter: lastFrame 0xFFFFFFFF and
        // frame 1 give 2 frames.
        bucket.level -= kDrainPerFrame * static_cast<double>(static_cast<UInt32>(frame - bucket.lastFrame));
        if (bucket.level < 0.0)
            bucket.level = 0.0;
        bucket.lastFrame = frame;
    }
    bucket.level += 1.0;
    return bucket.level > kFullLevel;
}

bool USBMIDIThrottler::AddMIDIByteToFrame(UInt32 frame, Byte byte)
{
    if (fExpectingCable) {
        fExpectingCable = false;
        fCable = byte;
        return false;
    }
    if (byte == kCableSelect) {
        fExpectingCable = true;
        return false;
    }
    if (fCable >= kBuckets)
        return false;
    if (fCable != 0)
        return Count(fBuckets[fCable], frame);
    bool full = false;
    // Count stands left of the || so that each bucket takes the byte even after one has reported
    // full.
    for (Byte port = 1; port <= kAllCablesLastPort; ++port)
        full = Count(fBuckets[port], frame) || full;
    return Count(fBuckets[zerv::kAdatPortNumber], frame) || full;
}

UInt64 USBMIDIThrottler::ApproxTimeInBuffer(UInt32 frame, Byte cable) const
{
    if (cable == 0 || cable >= kBuckets)
        return 0;
    const Bucket& bucket = fBuckets[cable];
    const double level =
        bucket.level - kDrainPerFrame * static_cast<double>(static_cast<UInt32>(frame - bucket.lastFrame));
    if (level < 0.0)
        return 0;
    // Part bytes are cut off: level 100 ten frames later is about 69.08, so 69 byte times.
    return static_cast<UInt64>(level) * fTimePerByte;
}

void USBMIDIThrottler::ResetStream()
{
    fCable = 0;
    fExpectingCable = false;
}
