/*
 * Carries MIDI bytes to and from the engine over one kernel connection. On the way out, DoWrite
 * has the processor fill a fixed buffer with timed elements and hands it over in one call; when
 * the engine takes part of it, the buffer and the count taken stay for the next DoWrite, which
 * sends the rest before anything new is prepared. On the way in, HandleMachMessage unpacks a
 * notification and HandleRead feeds its bytes to a parser that keeps its state between
 * notifications. The two directions meet in the latency notification, which the input pipe passes
 * to the output pipe.
 */
#include "ZervOrbaPipes.h"

#include "Assertions.h"
#include "DriverHostTime.h"
#include "UserClientCalls.h"
#include "ZervOrbaMidiInterface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr UInt64 kWindowStartNs = 1'000'000;
constexpr UInt64 kWindowEndNs = 3'000'000;
constexpr UInt64 kWakeLeadNs = 2'000'000;
constexpr UInt64 kQueueFullRetryNs = 1'000'000;
constexpr UInt64 kRefusedRetryNs = 1'000'000'000;

// The signed difference keeps the order right when the counter wraps: with a = 2^64 - 1 and b = 1,
// a - b is -2, so a is before b. It holds for times less than 2^63 ticks apart.
bool Before(UInt64 a, UInt64 b)
{
    return static_cast<int64_t>(a - b) < 0;
}

UInt64 Later(UInt64 a, UInt64 b)
{
    return Before(a, b) ? b : a;
}

// Elements are 12 bytes long, so the 8-byte time is not aligned in every one of them; hence
// memcpy. Clearing first keeps bytes of an earlier write out of the padding.
void PutElement(Byte* at, UInt64 time, Byte byte)
{
    std::memset(at, 0, ZervOrbaMidi::timestamped::kSize);
    std::memcpy(at + ZervOrbaMidi::timestamped::kTime, &time, sizeof time);
    at[ZervOrbaMidi::timestamped::kByte] = byte;
}

} // namespace

// --- ZervOrbaOutputProcessor --------------------------------------------------------

ZervOrbaOutputProcessor::ZervOrbaOutputProcessor()
    : fNextByteTime(MIDIGetCurrentHostTime()), fByteSpacing(MIDIConvertNanosToHostTime(kMidiByteSpacingNs))
{
}

size_t ZervOrbaOutputProcessor::PrepareOutput(Byte* buffer, size_t capacity, UInt64, UInt64 windowStart,
                                              UInt64 windowEnd)
{
    using namespace ZervOrbaMidi;
    fQueue.MaybeTimeOutRunningStatus(windowEnd);
    // After a pause the next free time lies in the past; without this step the first bytes would
    // be stamped before the window.
    if (Before(fNextByteTime, windowStart))
        fNextByteTime = windowStart;
    size_t written = 0;
    while (Before(fNextByteTime, windowEnd) && written + timestamped::kSize <= capacity) {
        if (!fQueue.TakeNextIfDue(windowEnd))
            break;
        const UInt64 packetTime = fQueue.Current().time;
        Byte byte = 0;
        if (!fQueue.NextByte(byte))
            break;
        // A byte left out here takes neither room in the buffer nor time on the wire, so
        // fNextByteTime stays as it is.
        if (!fQueue.CheckForRunningStatus(byte, windowEnd))
            continue;
        // A byte goes neither before its packet is due nor before the previous byte has had its
        // spacing.
        const UInt64 time = Later(packetTime, fNextByteTime);
        PutElement(buffer + written, time, byte);
        written += timestamped::kSize;
        fNextByteTime = time + fByteSpacing;
    }
    return written;
}

// With 6 elements (72 bytes) and 2 taken, the answer is 24, and elements 2 to 5 are moved to start
// or later. An element whose own time is already later than its turn keeps that time.
size_t ZervOrbaOutputProcessor::FixTimestampsForRetry(Byte* buffer, size_t length, UInt32 taken, UInt64 start)
{
    using namespace ZervOrbaMidi;
    fQueue.ClearRunningStatus();
    fNextByteTime = start;
    // The clamp keeps the offset inside the buffer. When everything was taken it equals length,
    // the loop does nothing and DoWrite has nothing left to send.
    const size_t offset = std::min<size_t>(size_t{taken} * timestamped::kSize, length);
    for (size_t at = offset; at + timestamped::kSize <= length; at += timestamped::kSize) {
        UInt64 time = 0;
        std::memcpy(&time, buffer + at + timestamped::kTime, sizeof time);
        time = Later(time, fNextByteTime);
        std::memcpy(buffer + at + timestamped::kTime, &time, sizeof time);
        // New bytes follow the last one sent again, never among them.
        fNextByteTime = time + fByteSpacing;
    }
    return offset;
}

UInt64 ZervOrbaOutputProcessor::NextPacketTime() const
{
    return Later(fNextByteTime, fQueue.NextTime());
}

// --- ZervOrbaOutputPipe -------------------------------------------------------------

ZervOrbaOutputPipe::ZervOrbaOutputPipe(io_connect_t connection)
    : KextTalkOutputPipe(std::make_unique<ZervOrbaOutputProcessor>(), connection, 1),
      fWindowStart(MIDIConvertNanosToHostTime(kWindowStartNs)), fWindowEnd(MIDIConvertNanosToHostTime(kWindowEndNs)),
      fWakeLead(MIDIConvertNanosToHostTime(kWakeLeadNs))
{
}

void ZervOrbaOutputPipe::Start()
{
    KextTalkOutputPipe::Start();
    // DoWrite returns at once until this is set.
    SetRunning(true);
}

void ZervOrbaOutputPipe::SetOutputLatency(int microseconds)
{
    // Send reads the latency under the lock; so it is written.
    MutexLocker lock(fMutex);
    // Negative values count as zero. Widening before the multiplication matters: 3,000,000
    // microseconds times 1000 would overflow a 32-bit int.
    fOutputLatency = MIDIConvertNanosToHostTime(static_cast<UInt64>(std::max(microseconds, 0)) * 1000);
}

// The lead is the middle of the window: a byte due at T wakes the pipe at T - 2 ms, when the
// window runs from T - 1 ms to T + 1 ms and so includes it.
UInt64 ZervOrbaOutputPipe::GetNextWakeTime()
{
    return fProcessor->NextPacketTime() - fWakeLead;
}

void ZervOrbaOutputPipe::DoWrite()
{
    using namespace ZervOrbaMidi;
    if (!IsRunning())
        return;
    // The cast relies on the constructor, which gives the base class a processor of this type.
    auto* processor = static_cast<ZervOrbaOutputProcessor*>(fProcessor.get());
    const UInt64 now = MIDIGetCurrentHostTime();
    size_t offset = 0;
    // fBuffer still holds the unfinished write, so it must not be filled again before the rest has
    // gone out.
    if (fRetry) {
        fRetry = false;
        offset = processor->FixTimestampsForRetry(fBuffer, fPendingLength, fTaken, now + fWindowStart);
    } else {
        fPendingLength = processor->PrepareOutput(fBuffer, sizeof fBuffer, 0, now + fWindowStart, now + fWindowEnd);
        fTaken = 0;
    }
    if (offset < fPendingLength) {
        const size_t sent = (fPendingLength - offset) / timestamped::kSize;
        Byte reply[kWriteResultSize] = {};
        size_t replySize = sizeof reply;
        const kern_return_t result =
            StructureIStructureO(GetConnect(), kWriteOutput, fPendingLength - offset, &replySize, fBuffer + offset, reply);
        UInt32 status = 0;
        UInt32 taken = 0;
        std::memcpy(&status, reply, sizeof status);
        std::memcpy(&taken, reply + 4, sizeof taken);
        // A short reply counts as a failed call, since its status and count would be incomplete.
        if (result != KERN_SUCCESS || replySize < sizeof reply) {
            // The rest of the buffer is lost: what follows must not lean on its status.
            if (!fReportedFailure) {
                // One report for a run of failures; a write taken whole arms it again.
                fReportedFailure = true;
                ReportFailedCheck("ret == KERN_SUCCESS", result);
            }
            processor->ForgetRunningStatus();
            fTaken = 0;
        } else if (status == 0) {
            fReportedFailure = false;
            fTaken = 0;
        } else {
            // Counts from the start of the buffer over all attempts, as FixTimestampsForRetry
            // expects: 2 of 6 taken, then 3 of the remaining 4, gives 5 and an offset of 60.
            fRetry = true;
            // An engine never takes more than it was given.
            fTaken += static_cast<UInt32>(std::min<size_t>(taken, sent));
            MaybeSetWakeTime(now + MIDIConvertNanosToHostTime(status == kWriteQueueFull ? kQueueFullRetryNs
                                                                                         : kRefusedRetryNs));
            // Skips the wake time below, which follows the queue and knows nothing of the bytes
            // still in fBuffer.
            return;
        }
    }
    if (!fProcessor->Empty())
        MaybeSetWakeTime(GetNextWakeTime());
}

// --- ZervOrbaInputPipe --------------------------------------------------------------

ZervOrbaInputPipe::ZervOrbaInputPipe(io_connect_t connection, RCPtr<ZervOrbaOutputPipe> output)
    : KextTalkInputPipe(connection, ZervOrbaMidi::kNotificationType, ZervOrbaMidi::kNotificationRefCon, 1),
      fParser(false), fOutput(std::move(output))
{
}

void ZervOrbaInputPipe::DoRead()
{
    if (!fListening.load() || IsRunning())
        return;
    const kern_return_t result = StructureI(GetConnect(), ZervOrbaMidi::kStartInput, 0, nullptr);
    if (!DebugAssertKernSuccess(result, "StructureI (GetConnect (), ZervOrbaMidi::kStartInput, 0, __null) == "
                                        "KERN_SUCCESS"))
        return;
    // Set after the engine has accepted the start, so a failed attempt leaves the pipe free to try
    // again at the next DoRead.
    SetRunning(true);
}

void ZervOrbaInputPipe::StopHook()
{
    if (GetConnect() == 0)
        return;
    DebugAssertKernSuccess(StructureI(GetConnect(), ZervOrbaMidi::kStopInput, 0, nullptr),
                           "StructureI (GetConnect (), ZervOrbaMidi::kStopInput, 0, __null) == KERN_SUCCESS");
}

// Works only inside HandleMachMessage, which sets fList. A byte can end one message and begin
// another: in F0 01 02 90, the 90 closes the SysEx, which is added to the list, and is then parsed
// again as a new status.
void ZervOrbaInputPipe::HandleRead(const Byte* bytes, size_t length, UInt64 hostTime)
{
    if (fList == nullptr)
        return;
    const MIDIEndpointRef source = EndpointAt(0);
    for (size_t i = 0; i < length; ++i) {
        MIDIInputParser::Result result = fParser.ParseByte(bytes[i], 0, hostTime, 0);
        for (;;) {
            // MIDI allows real-time bytes in the middle of another message, so this one is listed
            // by itself with its own time.
            if (result == MIDIInputParser::kRealTime) {
                fList->Add(source, hostTime, bytes + i, 1);
                break;
            }
            if (result != MIDIInputParser::kMessageComplete && result != MIDIInputParser::kSysExInterrupted)
                break;
            fList->Add(source, fParser.MessageTimeStamp(), fParser.Message(), fParser.MessageLength());
            // Only a SysEx closed by another status byte leaves that byte to parse again.
            if (result != MIDIInputParser::kSysExInterrupted)
                break;
            result = fParser.ParseByte(bytes[i], 0, hostTime, 0);
        }
    }
}

void ZervOrbaInputPipe::HandleMachMessage(mach_msg_header_t* message)
{
    using namespace ZervOrbaMidi;
    const Byte* bytes = reinterpret_cast<const Byte*>(message);
    const size_t size = message->msgh_size;
    if (size < kBodyOffset)
        return;
    UInt32 kind = 0;
    std::memcpy(&kind, bytes + kKindOffset, sizeof kind);
    if (kind == kLatencyKind) {
        UInt32 latency = 0;
        if (size < kBodyOffset + sizeof latency)
            return;
        std::memcpy(&latency, bytes + kBodyOffset, sizeof latency);
        if (fOutput)
            fOutput->SetOutputLatency(static_cast<int>(std::min<UInt32>(latency, INT32_MAX)));
        return;
    }
    if (kind != kInputKind)
        return;
    // Rounds down, so an incomplete element at the end is ignored: a body of 30 bytes gives 2
    // elements.
    const size_t count = (size - kBodyOffset) / timestamped::kSize;
    InputPacketListStorage<kListBytes> storage;
    InputPacketList list(storage);
    fList = &list;
    // Listed newest first: parsed oldest first.
    for (size_t i = count; i > 0; --i) {
        const Byte* element = bytes + kBodyOffset + (i - 1) * timestamped::kSize;
        UInt64 time = 0;
        std::memcpy(&time, element + timestamped::kTime, sizeof time);
        HandleRead(element + timestamped::kByte, 1, time);
    }
    // The list lives on this stack frame, so the pointer must not outlast it.
    fList = nullptr;
    list.Deliver(EndpointAt(0));
}
