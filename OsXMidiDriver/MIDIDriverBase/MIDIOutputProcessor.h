#pragma once

// Between Send and the hardware: an output pipe's processor keeps the packets sent
// ahead of time in write queues and hands out their bytes when the pipe's writer asks
// for the next stretch of output. How those bytes are framed for a device
// (PrepareOutput) is the family's.
//
// Thread: no lock of its own; every call comes with the output pipe's lock held,
// from Send on MIDI-server threads and from the writer on the pipe's thread.

#include "MIDIWriteQueue.h"

#include <cstddef>
#include <memory>

class MIDIOutputProcessor {
public:
    virtual ~MIDIOutputProcessor() = default;

    // Fills at most `capacity` bytes of `buffer` with what is due and answers how many
    // it wrote. The three values are the family's (the USB pipes pass the bus frame
    // and its start and end in host time).
    virtual size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 value1, UInt64 value2, UInt64 value3) = 0;
    // Nothing queued and nothing in progress.
    virtual bool Empty() const = 0;
    // The time of the packet due first; only when not Empty().
    virtual UInt64 NextPacketTime() const = 0;
    // How many MIDI data bytes a frame of `frameBytes` holds.
    virtual size_t NumberOfDataBytes(size_t frameBytes) const { return frameBytes; }
    // True when a frame of `length` prepared bytes carries an extra frame byte, given
    // in `frameByte`.
    virtual bool GetFrameByte(size_t /*length*/, Byte& /*frameByte*/) const { return false; }
    virtual void Flush(Byte cable) = 0;
    virtual void FlushAll() = 0;
    // Queues the packet for `cable`; a packet without bytes is dropped.
    virtual void PushPacket(const MIDIPacket& packet, Byte cable, UInt64 latency) = 0;
    // Bytes already taken for output were lost (the write failed): every queue sends
    // its next status byte whole, so what follows does not lean on what never arrived.
    virtual void ForgetRunningStatus() = 0;
};

// One queue for every cable.
class SingleQueueProcessor : public MIDIOutputProcessor {
public:
    bool Empty() const override { return fQueue.Empty(); }
    UInt64 NextPacketTime() const override { return fQueue.NextTime(); }
    void Flush(Byte) override { fQueue.Flush(); }
    void FlushAll() override { fQueue.Flush(); }
    void PushPacket(const MIDIPacket& packet, Byte cable, UInt64 latency) override;
    void ForgetRunningStatus() override { fQueue.ClearRunningStatus(); }

protected:
    MIDIWriteQueue fQueue;
};

// One queue per cable, their number fixed at construction; packets for cables at or
// above it are dropped.
class MultiQueueProcessor : public MIDIOutputProcessor {
public:
    explicit MultiQueueProcessor(Byte cableCount);

    bool Empty() const override;
    // The earliest of the queues' next times (signed difference), the lower cable
    // first on a tie.
    UInt64 NextPacketTime() const override;
    void Flush(Byte cable) override;
    void FlushAll() override;
    void PushPacket(const MIDIPacket& packet, Byte cable, UInt64 latency) override;
    void ForgetRunningStatus() override;

protected:
    Byte CableCount() const { return fCableCount; }
    MIDIWriteQueue& Queue(Byte cable) { return fQueues[cable]; }
    const MIDIWriteQueue& Queue(Byte cable) const { return fQueues[cable]; }

private:
    const Byte fCableCount;
    std::unique_ptr<MIDIWriteQueue[]> fQueues;
};
