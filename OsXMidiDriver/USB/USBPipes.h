#pragma once

// The pipes that talk to a kernel driver's user client, and their USB forms.
//
// KextTalkInputPipe registers a Mach port as the user client's notification port and
// serves it on a real-time thread of its own; KextTalkOutputPipe serves its output
// timer on a real-time thread of its own. USBInputPipe and USBOutputPipe speak the
// maker's USB MIDI kernel service (ZervUSBInterface.h): input is started and stopped
// per pipe and arrives as notifications stamped with bus frames; output is written
// ahead of time, two bus frames at a time, in messages that name the frame of each
// byte group. The families derive their own pipes from these.
//
// Construction is in two phases (MIDIPipe.h): the owner takes its RCPtr, then calls
// Start.

#include "BusFrameCalibrator.h"
#include "MIDIPipe.h"
#include "ZervUSBInterface.h"

#include "IOKitLib.h"
#include "RunLoopThread.h"

#include <memory>
#include <vector>

class KextTalkInputPipe : public MIDIInputPipe {
public:
    // Serves the notification port on the pipe's thread.
    class Handler : public MachMessageHandler {
    public:
        explicit Handler(KextTalkInputPipe* pipe);
        ~Handler() override;
        mach_port_t GetPort() const override { return fPort; }
        void HandleMachMessage(mach_msg_header_t* message) override;

    private:
        RCPtr<KextTalkInputPipe> fPipe;
        mach_port_t fPort = MACH_PORT_NULL;
    };

    KextTalkInputPipe(io_connect_t connection, UInt32 type, UInt32 refCon, int cableCount);

    // Thread: the driver thread. Registers the port and starts the thread; a failed
    // registration is reported and leaves the pipe without a thread, not listening.
    void Start();
    void Die() override;

protected:
    io_connect_t GetConnect() const { return fConnect; }

private:
    const io_connect_t fConnect;
    const UInt32 fType;
    const UInt32 fRefCon;
    RunLoopThread* fThread = nullptr;
};

class KextTalkOutputPipe : public MIDIOutputPipe {
public:
    KextTalkOutputPipe(std::unique_ptr<MIDIOutputProcessor> processor, io_connect_t connection, int cableCount);

    // Makes the timer and starts the thread that serves it.
    void Start() override;
    void Die() override;

protected:
    io_connect_t GetConnect() const { return fConnect; }

private:
    const io_connect_t fConnect;
    RunLoopThread* fThread = nullptr;
};

class USBInputPipe : public KextTalkInputPipe {
public:
    USBInputPipe(io_connect_t connection, UInt32 pipeNumber, int cableCount);

    // Only when listening and not running: starts the kernel's input for the pipe.
    void DoRead() override;
    // Thread: the pipe's. Checks each notification against its size before use: a
    // count or size that does not fit drops the notification.
    void HandleMachMessage(mach_msg_header_t* message) override;

protected:
    void StopHook() override;
    // The frame given with the bytes of a notification that names none (id 0).
    virtual UInt64 PlainNotificationFrame() const { return 0; }

private:
    const SInt32 fPort;
};

// The kWriteOutput message of one pass, built in a buffer made once per pipe.
class USBOutputMsg {
public:
    USBOutputMsg(Byte pipeNumber, size_t bytesPerFrame);

    void Clear();
    // A prepared frame: leading empty frames are not sent, interior ones are sent
    // empty, trailing ones wait and are dropped if nothing follows.
    void FrameWritten(UInt64 frame, size_t count, Byte frameByte);
    Byte* Cursor() { return fCursor; }
    size_t FrameCount() const { return fBuffer[ZervUSB::write::kFrameCount]; }
    UInt64 FirstFrame() const;
    const Byte* Bytes() const { return fBuffer.data(); }
    size_t Length() const { return static_cast<size_t>(fCursor - fBuffer.data()); }

private:
    void AddFrameToMessage(UInt64 frame, size_t count, Byte frameByte);

    const size_t fBytesPerFrame;
    std::vector<Byte> fBuffer;
    Byte* fCursor = nullptr;
    Byte fEmptyFramesWaiting = 0;
};

class USBOutputPipe : public KextTalkOutputPipe {
public:
    // The frames after the current one that a pass prepares, from kPrepareLead to
    // before kPrepareHorizon, and how many frames ahead of its first due frame the
    // writer wakes.
    static constexpr UInt64 kPrepareLead = 3;
    static constexpr UInt64 kWakeLead = 4;
    static constexpr UInt64 kPrepareHorizon = 5;

    USBOutputPipe(std::unique_ptr<MIDIOutputProcessor> processor, io_connect_t connection,
                  RCPtr<BusFrameCalibrator> calibrator, UInt32 pipeNumber, int cableCount,
                  const ZervUSB::DeviceInfo& info);

protected:
    void DoWrite() override;
    UInt64 GetNextWakeTime() override;
    BusFrameCalibrator& Calibrator() const { return *fCalibrator; }

private:
    UInt64 fNextFrame = 0;
    RCPtr<BusFrameCalibrator> fCalibrator;
    const size_t fBytesPerFrame;
    const size_t fDataBytesPerFrame;
    USBOutputMsg fMessage;
    // Failures are reported once until a write succeeds again.
    bool fReportedFailure = false;
};
