#pragma once

// The pipes of the USB interfaces that describe themselves. Pipe 0 carries every port
// both ways.
//
// Input frame: byte 0 the low byte of its bus frame, byte 1 flags (bit 0: ignore the
// frame unless a chunk goes on), then chunks: a port mask and one byte per set bit,
// in increasing port order; a chunk may go on in the next frame. A message is stamped
// by the place among its frame's chunks of the chunk it began in.
//
// Output frame: byte 0 the low byte of the frame, byte 1 zero, then three slices, one
// per third of the frame, each a port mask and at most one byte per output.
//
// After each start of input the output sends one frame at once (at least the 5-byte
// empty one), and after the system powers on again a running input is restarted.

#include "InputPacketList.h"
#include "USBPipes.h"

#include "MIDIInputParser.h"

#include "IOPowerManagement.h"

#include <vector>

class HsdOutputProcessor : public MultiQueueProcessor {
public:
    static constexpr size_t kSlices = 3;
    static constexpr size_t kHeaderBytes = 2;

    explicit HsdOutputProcessor(Byte outputs) : MultiQueueProcessor(outputs) {}

    // The next frame is sent even when it carries nothing.
    void Prime() { fPrimed = true; }
    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart, UInt64 frameEnd) override;
    size_t NumberOfDataBytes(size_t) const override { return kSlices; }
    bool GetFrameByte(size_t, Byte& frameByte) const override
    {
        frameByte = 0;
        return true;
    }
    // The least frame that carries three slices of every output.
    static size_t FrameBytesFor(size_t outputs) { return kSlices * outputs + kHeaderBytes + kSlices; }

private:
    bool fPrimed = false;
};

class HsdOutputPipe : public USBOutputPipe {
public:
    HsdOutputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator, int outputs,
                  const ZervUSB::DeviceInfo& info);

    // Thread: any. Under the pipe's lock: primes the processor and wakes the writer now.
    void Prime();
};

class HsdInputPipe : public USBInputPipe {
public:
    static constexpr size_t kListBytes = 128;
    static constexpr size_t kMostPorts = 8;

    HsdInputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator, int inputs,
                 RCPtr<HsdOutputPipe> output, CFRunLoopRef runLoop);
    ~HsdInputPipe() override;

    // Thread: the driver thread. Registers for the system's power messages on the run
    // loop first and only then starts the pipe's thread, so a failed registration
    // (ThrownError -108) leaves nothing running that uses the pipe.
    void Start();
    // Thread: the driver thread. Deregisters from the power messages here, where their
    // callback runs, before the thread ends.
    void Die() override;
    void DoRead() override;
    void HandleRead(const Byte* bytes, size_t length, UInt64 frame) override;

private:
    static void NotifyCallback(void* refCon, io_service_t service, natural_t messageType, void* argument);
    void EndPowerRegistration();
    // How many chunks the frame's data holds: the rest of one going on counts as one.
    int CountChunksInInput(const Byte* data, size_t length) const;
    void Feed(size_t port, Byte byte, InputPacketList& list);

    RCPtr<BusFrameCalibrator> fCalibrator;
    std::vector<MIDIInputParser> fParsers;
    // The chunk going on: its port mask (0: none), the next port in it, and the frame,
    // index and chunk count of the frame it began in.
    Byte fChunkMask = 0;
    size_t fChunkPort = 0;
    UInt64 fChunkFrame = 0;
    UInt32 fChunkIndex = 0;
    UInt32 fChunkCount = 1;
    RCPtr<HsdOutputPipe> fOutput;
    CFRunLoopRef fRunLoop;
    IONotificationPortRef fPowerPort = nullptr;
    io_connect_t fPowerRootPort = 0;
    io_object_t fNotification = 0;
};
