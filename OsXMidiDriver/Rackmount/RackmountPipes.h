#pragma once

// The rack interface's pipes. One USB input and one USB output pipe carry the MIDI of
// up to 19 ports (1-16, the network port 17, the ADAT port 99 and the sync port 0) in
// one byte stream in which F5 n selects the cable n of the bytes after it.
//
// Input: the stream is split by cable, time-stamped by bus frame, and every SysEx
// piece on cable 0 runs through the recognizers of the driver's own replies while the
// detection asks for them (RackmountDevHelper.h).
//
// Output frame of B bytes (B from the device info): bytes 0 to B-3 the stream (data,
// cable selects, FF fillers), byte B-2 a frame counter, byte B-1 the low byte of the
// bus frame. The processor chooses which cable's packet goes next by due time,
// including the time each port's buffer needs to drain (USBMIDIThrottler), and never
// interleaves a SysEx on a cable with other cables' bytes. An idle pipe still sends a
// frame of fillers every kEmptyFrameKludgeTime. A client's F5 and its data bytes never
// reach the wire (they would move the unit's stream to another cable); a client's FF
// (system reset) reads as a filler to the unit and is lost.

#include "SysexRecognizer.h"
#include "USBMIDIThrottler.h"
#include "USBPipes.h"

#include "MIDIInputParser.h"

#include <atomic>
#include <bitset>
#include <mutex>

class RackmountDevice;

class RackmountInputPipe : public USBInputPipe {
public:
    static constexpr size_t kCableParsers = 16;
    // The packet lists one frame's input is gathered in, for its cable and for port 0.
    static constexpr size_t kCableListBytes = 512;
    static constexpr size_t kSyncListBytes = 256;

    RackmountInputPipe(RackmountDevice* device, io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator,
                       int cableCount);

    // Thread: the pipe's. One frame's bytes: byte 0 the low byte of its bus frame.
    void HandleRead(const Byte* bytes, size_t length, UInt64 frame) override;

    // Thread: the driver thread. Nested: recognition runs while any helper wants it.
    void StartRecognizingSysex();
    void StopRecognizingSysex();
    // Thread: the driver thread. Once it returns, no reply is posted to the device
    // any more (the device is going).
    void ForgetDevice();

private:
    // A message can begin in one frame and end in a later one: it is stamped by where
    // it began, among that frame's bytes.
    struct RecentFrame {
        UInt64 frame;
        size_t dataLength;
    };
    static constexpr size_t kRecentFrames = 16;
    UInt64 MessageTime(const MIDIInputParser& parser) const;
    void Recognize(const Byte* piece, size_t length);
    void Post(RackmountReply reply, const SysexRecognizer& recognizer);

    std::mutex fDeviceMutex; // guards fDevice against its going while a reply is posted
    RackmountDevice* fDevice;
    Byte fCurrentCable = 0;
    RCPtr<BusFrameCalibrator> fCalibrator;
    MIDIInputParser fParsers[kCableParsers];
    int fRecognitionCount = 0; // the driver thread's
    std::atomic<bool> fRecognizing{false};
    // Set by the driver thread, done by the pipe's thread before its next piece.
    std::atomic<bool> fResetRecognizers{false};
    SysexRecognizer fRecognizers[kRackmountReplyCount];
    RecentFrame fRecentFrames[kRecentFrames] = {};
    size_t fNextRecentFrame = 0;
};

class RackmountOutputProcessor : public MultiQueueProcessor {
public:
    static constexpr Byte kNoCable = 0xFF;
    // How long after its last byte a SysEx keeps its cable, waiting for the rest.
    static constexpr UInt64 kHoldTimeNs = 100'000'000;

    explicit RackmountOutputProcessor(Byte queueCount);

    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart, UInt64 frameEnd) override;
    UInt64 NextPacketTime() const override;
    size_t NumberOfDataBytes(size_t frameBytes) const override { return frameBytes - 2; }
    bool GetFrameByte(size_t length, Byte& frameByte) const override;
    void Flush(Byte cable) override;
    void FlushAll() override;
    // As the base, and the cable on the wire and the throttle's stream are unknown:
    // the next byte goes out after a select.
    void ForgetRunningStatus() override;
    void ForceEmptyFrame() { fForceEmptyFrame = true; }

private:
    size_t PrepareMIDIData(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart, UInt64 frameEnd);
    bool AdvancePacket(UInt64 frame, UInt64 slotTime, UInt64 dueLimit);
    bool NextByteInPacket(Byte& byte, UInt64 dueLimit);
    bool ChooseAmongAllCables(UInt64 frame, UInt64 slotTime, UInt64 dueLimit);

    Byte fCurrentCable = kNoCable;
    // Unknown at first: the first byte out is preceded by its cable's select.
    Byte fLastSelectedCable = kNoCable;
    // A frame of one MIDI byte carries a select over two frames: the cable whose
    // number begins the next frame.
    Byte fSelectGoingOn = kNoCable;
    bool fSysexLock = false;
    UInt64 fHoldUntil = 0;
    const UInt64 fHoldTime;
    Byte fFrameCounter = 0;
    bool fForceEmptyFrame = false;
    // Cables whose client sent F5 (a cable select of the wire's own): its bytes up to
    // the next status byte are dropped, so they never move the unit to another cable.
    std::bitset<256> fDroppingUndefined;
    USBMIDIThrottler fThrottler;
};

class RackmountOutputPipe : public USBOutputPipe {
public:
    RackmountOutputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator, int cableCount,
                        const ZervUSB::DeviceInfo& info);

    // Starts the pipe and sends, on cable 0 and due now, fillers behind a select of
    // cable 0: the unit's stream starts on cable 0.
    void Start() override;
    void Flush(Byte cable) override;
    void FlushAll() override;

protected:
    void DoWrite() override;

private:
    void WakeForEmptyFrame();

    RackmountOutputProcessor* const fRackProcessor; // the pipe's processor
};
