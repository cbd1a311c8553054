#pragma once

// The pipes of the FireWire engine's MIDI port.
//
// Input: the engine notifies bytes with their host times, newest first; they are parsed
// oldest first and each message is stamped with the time of its first byte. Another
// notification sets the output latency.
//
// Output: bytes go to the engine with their own host times, spaced at the MIDI wire
// rate, in a window from 1 ms to 3 ms ahead (at most 6 a write). A write the engine's
// queue cannot take whole is sent again from the first byte not taken, re-timed,
// 1 ms later when the queue is full, 1 s later on another refusal.

#include "InputPacketList.h"
#include "USBPipes.h"

#include "MIDIInputParser.h"

class ZervOrbaOutputProcessor : public SingleQueueProcessor {
public:
    static constexpr UInt64 kMidiByteSpacingNs = 343'188;
    static constexpr size_t kMaxBufferSizePerMs = 48;

    ZervOrbaOutputProcessor();

    // Elements of 12 bytes {u64 time, u8 byte, 3 pad} for the window; the frame number
    // is not used.
    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 frame, UInt64 windowStart, UInt64 windowEnd) override;
    // The elements from the first not taken on move to no earlier than `start`, spaced,
    // and the next byte follows the last of them. Answers the byte offset to send from.
    size_t FixTimestampsForRetry(Byte* buffer, size_t length, UInt32 taken, UInt64 start);
    UInt64 NextPacketTime() const override;

private:
    UInt64 fNextByteTime;
    const UInt64 fByteSpacing;
};

class ZervOrbaOutputPipe : public KextTalkOutputPipe {
public:
    static constexpr size_t kBufferBytes = 6 * ZervOrbaOutputProcessor::kMaxBufferSizePerMs;

    explicit ZervOrbaOutputPipe(io_connect_t connection);

    // Starts the pipe's thread and marks it started.
    void Start() override;
    // Under the pipe's lock, from any thread.
    void SetOutputLatency(int microseconds) override;

protected:
    void DoWrite() override;
    UInt64 GetNextWakeTime() override;

private:
    Byte fBuffer[kBufferBytes] = {};
    const UInt64 fWindowStart;
    const UInt64 fWindowEnd;
    const UInt64 fWakeLead;
    bool fRetry = false;
    UInt32 fTaken = 0;
    size_t fPendingLength = 0;
    bool fReportedFailure = false;
};

class ZervOrbaInputPipe : public KextTalkInputPipe {
public:
    static constexpr size_t kListBytes = 512;

    // `output`: the pipe whose latency the engine's latency notifications set (none
    // when null).
    ZervOrbaInputPipe(io_connect_t connection, RCPtr<ZervOrbaOutputPipe> output);

    // Only when listening and not running: starts the engine's input.
    void DoRead() override;
    // Thread: the pipe's. Checks each notification against its size before use.
    void HandleMachMessage(mach_msg_header_t* message) override;
    // Thread: the pipe's. Bytes that arrived at one host time, into the list of the
    // notification being handled.
    void HandleRead(const Byte* bytes, size_t length, UInt64 hostTime) override;

protected:
    // Stops the engine's input, so the next enable starts it again.
    void StopHook() override;

private:
    MIDIInputParser fParser;
    RCPtr<ZervOrbaOutputPipe> fOutput;
    InputPacketList* fList = nullptr; // during HandleMachMessage
};
