#pragma once

// The byte budget of a rack interface's outputs. Each port of the unit sends at the
// MIDI wire rate from a buffer of its own; a bucket per cable models that buffer: it
// fills by one for each byte sent to the port and drains kDrainPerFrame bytes per bus
// frame (31 250 baud is 3.125 bytes a millisecond; the drain is a little under, so the
// model never runs ahead of the wire). Cable 0 ("All Cables") reaches every port and
// counts in every port's bucket.
//
// Thread: used only by the rack output processor, under its pipe's lock.

#include "MacTypes.h"

#include <array>

class USBMIDIThrottler {
public:
    static constexpr double kDrainPerFrame = 3.0922031249999997;
    // Above this many bytes waiting, the port's buffer counts as full.
    static constexpr double kFullLevel = 192.0;
    static constexpr UInt64 kNanosPerByte = 323394;
    static constexpr size_t kBuckets = 128;

    USBMIDIThrottler();

    // Counts a byte of the output stream sent in frame `frame` (cable selects F5 n
    // follow the stream and count nothing). True when a bucket it counted in is above
    // the full level.
    bool AddMIDIByteToFrame(UInt32 frame, Byte byte);
    // Roughly how long the bytes waiting for the cable's port take to leave it.
    UInt64 ApproxTimeInBuffer(UInt32 frame, Byte cable) const;
    // The stream's cable is unknown again (bytes were lost on their way): the next
    // select sets it. The buckets keep their levels, erring on the side of a port that
    // is fuller than it is.
    void ResetStream();

private:
    struct Bucket {
        UInt32 lastFrame = 0;
        double level = 0.0;
    };

    bool Count(Bucket& bucket, UInt32 frame);

    std::array<Bucket, kBuckets> fBuckets{};
    Byte fCable = 0;
    bool fExpectingCable = false;
    const UInt64 fTimePerByte;
};
