#pragma once

// The packets an output pipe holds for one stream, due first on top (a heap ordered
// by time stamp and then arrival), and the one packet whose bytes are being sent.
// Also the output running status of the stream.
//
// Packets of up to kInlineBytes are stored in the heap's own elements; only longer
// ones (SysEx dumps) allocate, when pushed, and that array is freed when the packet
// has been sent or flushed. Times are host times; signed differences order them, so
// the order holds across the clock's wrap, and sequence numbers likewise.
//
// Thread: no lock of its own; every call comes with the output pipe's lock held.

#include "CoreMIDI.h"

#include <cstdint>
#include <vector>

struct WriteQueueElem {
    static constexpr UInt16 kInlineBytes = 64;

    UInt64 time; // 0: as soon as possible
    UInt16 length;
    UInt32 sequence;
    union {
        Byte inlineData[kInlineBytes];
        Byte* heapData; // length > kInlineBytes; owned by the queue
    } data;

    const Byte* Bytes() const { return length > kInlineBytes ? data.heapData : data.inlineData; }
};

class MIDIWriteQueue {
public:
    // Running status is renewed after this long without being sent.
    static constexpr UInt64 kTimeOutDurationNs = 5000000000;

    // `firstSequence`: the number of the first packet pushed (tests of the wrap).
    explicit MIDIWriteQueue(UInt32 firstSequence = 0);
    ~MIDIWriteQueue();
    MIDIWriteQueue(const MIDIWriteQueue&) = delete;
    MIDIWriteQueue& operator=(const MIDIWriteQueue&) = delete;

    // Queues the packet for its time stamp less the latency (a time stamp of 0 stays
    // 0). A packet without bytes carries nothing and is dropped.
    void Push(const MIDIPacket& packet, UInt64 latency);

    // Nothing queued and nothing in progress.
    bool Empty() const { return !fInProgress && fHeap.empty(); }
    bool InProgress() const { return fInProgress; }
    bool HasQueued() const { return !fHeap.empty(); }
    // The packet due first; only while HasQueued().
    const WriteQueueElem& Top() const { return fHeap.front(); }
    // The packet being sent; only while InProgress().
    const WriteQueueElem& Current() const { return fCurrent; }
    // The time of the packet in progress, else of the one due first; only while not Empty().
    UInt64 NextTime() const { return fInProgress ? fCurrent.time : fHeap.front().time; }

    // When nothing is in progress and the packet due first is due at `referenceTime`
    // (the reference is after its time), makes it the packet in progress. True when a
    // packet is in progress afterwards.
    bool TakeNextIfDue(UInt64 referenceTime);
    // The next byte of the packet in progress; false when there is none. After the
    // last byte the packet is done.
    bool NextByte(Byte& byte);

    // Whether `byte` must be sent, given the running status; renews it (see the
    // Algorithms of output running status): a status byte equal to the running status
    // is left out; another status byte becomes the running status (channel messages)
    // or clears it (system messages); data and real-time bytes are always sent.
    bool CheckForRunningStatus(Byte byte, UInt64 time);
    // Clears a running status set more than kTimeOutDurationNs before `now`.
    void MaybeTimeOutRunningStatus(UInt64 now);
    // The next status byte is sent whole again (a write that was lost, a cable select).
    void ClearRunningStatus() { fRunningStatus = 0; }
    Byte RunningStatus() const { return fRunningStatus; }

    // Drops every queued packet; a packet in progress is left to finish.
    void Flush();

private:
    static void FreeBytes(WriteQueueElem& element);

    std::vector<WriteQueueElem> fHeap;
    UInt32 fNextSequence;
    Byte fRunningStatus = 0;
    UInt64 fRunningStatusTime = 0;
    WriteQueueElem fCurrent{};
    bool fInProgress = false;
    UInt16 fCursor = 0;
};
