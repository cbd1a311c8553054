/*
 * Moves MIDI bytes between the kernel service and the driver's pipes. Input arrives as Mach
 * messages on a port served by a real-time thread; each message is checked against its size and
 * handed on as chunks tagged with bus frames. Output works the other way: DoWrite prepares the
 * coming frames with the processor, collects them in a USBOutputMsg, sends it in one call and
 * follows the frame the kernel reports. The calibrator links bus frames to host time for both the
 * preparation and the next wake-up. An input pipe must be started before DoRead has any effect.
 */
#include "USBPipes.h"

#include "Assertions.h"
#include "DriverHostTime.h"
#include "UserClientCalls.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The kernel starts delivering a little after kStartInput returns.
constexpr auto kStartInputSettle = std::chrono::milliseconds(10);
// A fresh write result reads as "not placed" until the kernel says otherwise.
constexpr UInt32 kUnplacedStatus = 2;

} // namespace

// --- KextTalkInputPipe --------------------------------------------------------------

KextTalkInputPipe::Handler::Handler(KextTalkInputPipe* pipe) : fPipe(pipe)
{
    const mach_port_t task = mach_task_self();
    DebugAssertKernSuccess(mach_port_allocate(task, MACH_PORT_RIGHT_RECEIVE, &fPort),
                           "mach_port_allocate (mach_task_self (), MACH_PORT_RIGHT_RECEIVE, &fPort) == KERN_SUCCESS");
    // The send right goes under the same name as the receive right, so one port name serves both
    // the kernel's sending and the thread's receiving.
    DebugAssertKernSuccess(mach_port_insert_right(task, fPort, fPort, MACH_MSG_TYPE_MAKE_SEND),
                           "mach_port_insert_right (mach_task_self (), fPort, fPort, MACH_MSG_TYPE_MAKE_SEND) == "
                           "KERN_SUCCESS");
}

KextTalkInputPipe::Handler::~Handler()
{
    if (fPort == MACH_PORT_NULL)
        return;
    const mach_port_t task = mach_task_self();
    // The send right is dropped first: once the receive right is gone the name is dead, and
    // releasing a send right under it would fail.
    DebugAssertKernSuccess(mach_port_mod_refs(task, fPort, MACH_PORT_RIGHT_SEND, -1),
                           "mach_port_mod_refs (mach_task_self (), fPort, MACH_PORT_RIGHT_SEND, -1) == KERN_SUCCESS");
    DebugAssertKernSuccess(mach_port_mod_refs(task, fPort, MACH_PORT_RIGHT_RECEIVE, -1),
                           "mach_port_mod_refs (mach_task_self (), fPort, MACH_PORT_RIGHT_RECEIVE, -1) == "
                           "KERN_SUCCESS");
}

void KextTalkInputPipe::Handler::HandleMachMessage(mach_msg_header_t* message)
{
    fPipe->HandleMachMessage(message);
}

KextTalkInputPipe::KextTalkInputPipe(io_connect_t connection, UInt32 type, UInt32 refCon, int cableCount)
    : MIDIInputPipe(cableCount), fConnect(connection), fType(type), fRefCon(refCon)
{
}

void KextTalkInputPipe::Start()
{
    if (ReferenceCount() == 0)
        ReportFailedCheck("RCPtr held before Start"); // the handler's reference would be the only one
    RCPtr<Handler> handler(new Handler(this));
    const kern_return_t result = IOConnectSetNotificationPort(fConnect, fType, handler->GetPort(), fRefCon);
    // On failure no thread is made and fListening stays false, so DoRead never asks the kernel for
    // input.
    if (!DebugAssertKernSuccess(result, "IOConnectSetNotificationPort (fConnect, fType, handler->GetPort(), fRefCon) "
                                        "== KERN_SUCCESS"))
        return;
    fThread = new RunLoopThread(RunLoopThread::kRealTimePriority, handler);
    // Set last, so that DoRead cannot start the input before there is a thread to receive it.
    fListening.store(true);
}

void KextTalkInputPipe::Die()
{
    if (fThread != nullptr)
        fThread->Die();
    // Cleared so that a second call does nothing.
    fThread = nullptr;
}

// --- KextTalkOutputPipe -------------------------------------------------------------

KextTalkOutputPipe::KextTalkOutputPipe(std::unique_ptr<MIDIOutputProcessor> processor, io_connect_t connection,
                                       int cableCount)
    : MIDIOutputPipe(std::move(processor), cableCount), fConnect(connection)
{
}

void KextTalkOutputPipe::Start()
{
    MIDIOutputPipe::Start();
    fThread = new RunLoopThread(RunLoopThread::kRealTimePriority, fTimer);
}

void KextTalkOutputPipe::Die()
{
    // The thread is ended before the base is taken down, because it was given the base's timer to
    // run.
    if (fThread != nullptr)
        fThread->Die();
    fThread = nullptr;
    MIDIOutputPipe::Die();
}

// --- USBInputPipe -------------------------------------------------------------------

USBInputPipe::USBInputPipe(io_connect_t connection, UInt32 pipeNumber, int cableCount)
    : KextTalkInputPipe(connection, 0, pipeNumber, cableCount), fPort(static_cast<SInt32>(pipeNumber))
{
}

void USBInputPipe::DoRead()
{
    // Repeated calls are harmless once running. After a failed start the pipe is still not
    // running, so the next call tries again.
    if (!fListening.load() || IsRunning())
        return;
    // fPort here is the pipe number in signed form, not the Mach port that the handler keeps under
    // the same name.
    const kern_return_t result = StructureI(GetConnect(), ZervUSB::kStartInput, sizeof(SInt32), &fPort);
    if (!DebugAssertKernSuccess(result, "StructureI (GetConnect(), ZervUSB::kStartInput, sizeof(SInt32), &fPort) == "
                                        "KERN_SUCCESS"))
        return;
    std::this_thread::sleep_for(kStartInputSettle);
    SetRunning(true);
}

void USBInputPipe::StopHook()
{
    if (GetConnect() != 0)
        StructureI(GetConnect(), ZervUSB::kStopInput, sizeof(SInt32), &fPort);
}

void USBInputPipe::HandleMachMessage(mach_msg_header_t* message)
{
    using namespace ZervUSB::notification;
    const Byte* bytes = reinterpret_cast<const Byte*>(message);
    const size_t size = message->msgh_size;
    if (message->msgh_id == kPlain) {
        // The first test ensures the count byte lies inside the message before the second one
        // reads it.
        if (size <= kPlainCount || kPlainData + bytes[kPlainCount] > size)
            return;
        HandleRead(bytes + kPlainData, bytes[kPlainCount], PlainNotificationFrame());
        return;
    }
    if (message->msgh_id != kFramed || size < kFramedData)
        return;
    const size_t chunks = bytes[kFramedChunkCount];
    // Bounds the loop over the size bytes before any of them is read.
    if (chunks > kMostChunks)
        return;
    size_t total = 0;
    for (size_t i = 0; i < chunks; ++i)
        total += bytes[kFramedChunkSizes + i];
    // The sum of all chunks is checked before the first is delivered, so a message that is too
    // short delivers nothing at all.
    if (kFramedData + total > size)
        return;
    UInt64 first = 0;
    std::memcpy(&first, bytes + kFramedFirstFrame, sizeof first);
    const Byte* chunk = bytes + kFramedData;
    for (size_t i = 0; i < chunks; ++i) {
        // Chunk i belongs to frame first + i, even when it is empty. With first 1000 and sizes 3,
        // 0 and 5, the chunks start at data offsets 0, 3 and 3 and carry frames 1000, 1001 and
        // 1002.
        HandleRead(chunk, bytes[kFramedChunkSizes + i], first + i);
        chunk += bytes[kFramedChunkSizes + i];
    }
}

// --- USBOutputMsg -------------------------------------------------------------------

USBOutputMsg::USBOutputMsg(Byte pipeNumber, size_t bytesPerFrame)
    : fBytesPerFrame(bytesPerFrame), fBuffer(ZervUSB::write::kData + ZervUSB::write::kMostFrames * bytesPerFrame + 2)
{
    fBuffer[ZervUSB::write::kPipe] = pipeNumber;
    Clear();
}

void USBOutputMsg::Clear()
{
    fBuffer[ZervUSB::write::kFrameCount] = 0;
    // The cursor points into fBuffer, so the buffer must not be resized while a message is in use.
    // Old entries stay in it, but a frame count of zero makes them meaningless.
    fCursor = fBuffer.data() + ZervUSB::write::kData;
    fEmptyFramesWaiting = 0;
}

UInt64 USBOutputMsg::FirstFrame() const
{
    UInt64 frame = 0;
    std::memcpy(&frame, fBuffer.data() + ZervUSB::write::kFirstFrame, sizeof frame);
    return frame;
}

void USBOutputMsg::AddFrameToMessage(UInt64 frame, size_t count, Byte frameByte)
{
    Byte& frames = fBuffer[ZervUSB::write::kFrameCount];
    // A full message ignores further frames.
    if (frames >= ZervUSB::write::kMostFrames)
        return;
    // Only the first frame number is stored. Entry i stands for that frame plus i, so frames must
    // be added without gaps.
    if (frames == 0)
        std::memcpy(fBuffer.data() + ZervUSB::write::kFirstFrame, &frame, sizeof frame);
    Byte* entry = fBuffer.data() + ZervUSB::write::kEntries + 2 * frames;
    entry[0] = static_cast<Byte>(count);
    entry[1] = frameByte;
    ++frames;
}

void USBOutputMsg::FrameWritten(UInt64 frame, size_t count, Byte frameByte)
{
    // Empty frames before the first data are dropped, and later ones only counted, since they
    // matter only if more data follows. Those at the end are never added.
    if (count == 0) {
        if (FrameCount() != 0)
            ++fEmptyFramesWaiting;
        return;
    }
    // Fills the gap so that the entries stay consecutive. If frame 100 had data, 101 and 102 were
    // empty and 103 has data, two are waiting: 103 - 2 and 103 - 1 are added as empty entries,
    // then 103 itself.
    for (Byte waiting = fEmptyFramesWaiting; waiting > 0; --waiting)
        AddFrameToMessage(frame - waiting, 0, ZervUSB::write::kNoFrameByte);
    fEmptyFramesWaiting = 0;
    AddFrameToMessage(frame, count, frameByte);
    fCursor += count;
}

// --- USBOutputPipe ------------------------------------------------------------------

USBOutputPipe::USBOutputPipe(std::unique_ptr<MIDIOutputProcessor> processor, io_connect_t connection,
                             RCPtr<BusFrameCalibrator> calibrator, UInt32 pipeNumber, int cableCount,
                             const ZervUSB::DeviceInfo& info)
    : KextTalkOutputPipe(std::move(processor), connection, cableCount), fCalibrator(std::move(calibrator)),
      fBytesPerFrame(info.FrameBytes(pipeNumber)), fDataBytesPerFrame(fProcessor->NumberOfDataBytes(fBytesPerFrame)),
      fMessage(static_cast<Byte>(pipeNumber), fBytesPerFrame)
{
    SetRunning(true);
}

void USBOutputPipe::DoWrite()
{
    if (!IsRunning())
        return;
    const UInt64 current = fCalibrator->HostTimeToNextFrame(MIDIGetCurrentHostTime());
    // Keeps the next frame at least kPrepareLead ahead. If that limit is 520, a next frame of 500
    // jumps to 520, while 540 stays. The signed difference keeps the comparison right if the sum
    // wraps.
    if (static_cast<int64_t>(current + kPrepareLead - fNextFrame) > 0)
        fNextFrame = current + kPrepareLead;
    fMessage.Clear();
    // Prepares up to, but not including, the horizon. When earlier calls have already reached it,
    // the loop does not run and nothing is sent.
    for (UInt64 frame = fNextFrame; static_cast<int64_t>(frame - (current + kPrepareHorizon)) < 0; ++frame) {
        UInt64 start = 0;
        UInt64 end = 0;
        fCalibrator->FrameToTimeRange(frame, start, end);
        const size_t count = fProcessor->PrepareOutput(fMessage.Cursor(), fBytesPerFrame, frame, start, end);
        Byte frameByte = ZervUSB::write::kNoFrameByte;
        if (!fProcessor->GetFrameByte(count, frameByte))
            frameByte = ZervUSB::write::kNoFrameByte;
        fMessage.FrameWritten(frame, count, frameByte);
        // Advances past empty frames too, so no frame is prepared twice.
        fNextFrame = frame + 1;
    }
    if (fMessage.FrameCount() != 0) {
        Byte result[ZervUSB::write::kResultSize] = {};
        // Should the call succeed without filling in the result, the status still reads as a
        // failure.
        std::memcpy(result + ZervUSB::write::kResultStatus, &kUnplacedStatus, sizeof kUnplacedStatus);
        size_t resultSize = sizeof result;
        const kern_return_t call = StructureIStructureO(GetConnect(), ZervUSB::kWriteOutput, fMessage.Length(),
                                                        &resultSize, fMessage.Bytes(), result);
        UInt32 status = kUnplacedStatus;
        std::memcpy(&status, result + ZervUSB::write::kResultStatus, sizeof status);
        if (call == KERN_SUCCESS && resultSize == sizeof result && status == 0) {
            // With first frame 1000 and three frames prepared, fNextFrame is 1003; if the kernel
            // placed the data at 1005, it becomes 1008. Unsigned wrap-around makes an earlier
            // placement work as well.
            UInt64 placed = 0;
            std::memcpy(&placed, result + ZervUSB::write::kResultFrame, sizeof placed);
            // Follow the frame in which the kernel actually put the data.
            fNextFrame += placed - fMessage.FirstFrame();
            fReportedFailure = false;
        } else {
            // The bytes taken for this message are lost: what follows must not lean on
            // the running status, cable or anything else they would have set up.
            fProcessor->ForgetRunningStatus();
            // Reports the first failure of a run only; the next successful write arms the report
            // again.
            if (!fReportedFailure) {
                fReportedFailure = true;
                ReportFailedCheck("StructureIStructureO (GetConnect(), ZervUSB::kWriteOutput, ...) == KERN_SUCCESS",
                                  call != KERN_SUCCESS ? call : static_cast<long>(status));
            }
        }
    }
    // With nothing left in the processor, no wake time is set.
    if (!fProcessor->Empty())
        MaybeSetWakeTime(GetNextWakeTime());
}

UInt64 USBOutputPipe::GetNextWakeTime()
{
    UInt64 frame = 0;
    UInt64 byteIndex = 0;
    fCalibrator->HostTimeToFrame(fProcessor->NextPacketTime(), fDataBytesPerFrame, frame, byteIndex);
    // Frames before fNextFrame are already prepared, so a packet due in one of them goes into
    // fNextFrame. With fNextFrame 1010, a packet in frame 1005 gives 1010, and one in 1200 keeps
    // 1200.
    if (static_cast<int64_t>(fNextFrame - frame) > 0)
        frame = fNextFrame;
    // The fraction 0 / 1 is the very start of the frame, taken kWakeLead frames early to leave
    // time for preparing it.
    return fCalibrator->FrameToHostTime(frame - kWakeLead, 0, 1);
}
