/*
 * Turns the pipe's raw byte stream into timed MIDI events and builds the outgoing frames. On
 * input, HandleRead feeds each frame to the parser of the cable last selected, gathers events for
 * that cable and for port 0, and passes SysEx pieces from cable 0 to the reply recognizers, whose
 * matches Post sends to the device. On output, PrepareOutput lets PrepareMIDIData fill a frame:
 * AdvancePacket settles which cable may go on, ChooseAmongAllCables picks one when none is held,
 * and NextByteInPacket filters its bytes. The selected cable, the SysEx lock and the hold time
 * outlive a frame, so a message can span several.
 */
#include "RackmountPipes.h"

#include "RackmountDevice.h"

#include "DriverHostTime.h"
#include "InputPacketList.h"

#include <array>
#include <cstring>

namespace {

constexpr Byte kSysExStart = 0xF0;
constexpr Byte kSongPosition = 0xF2;
constexpr Byte kCableSelect = 0xF5;
constexpr Byte kFiller = 0xFF;
constexpr size_t kSongPositionLength = 3;
constexpr size_t kPreambleFillers = 10;
// A pipe with nothing to send still writes a frame this often.
constexpr UInt64 kEmptyFrameKludgeTimeNs = 2'000'000'000;

// Real-time bytes (F8 and up) are left out because they may appear inside a SysEx without ending
// it; the SysEx lock and the packet check in AdvancePacket rely on that.
bool IsStatus(Byte byte)
{
    return byte >= 0x80 && byte <= 0xF7;
}

// The signed difference keeps the order right across a wrap of the counter: with a = 2^64 - 10 and
// b = 5, a - b reads as -15, so a is before b. It holds while the two times are less than 2^63
// apart.
bool Before(UInt64 a, UInt64 b)
{
    return static_cast<int64_t>(a - b) < 0;
}

// The later of two host times, by signed difference.
UInt64 Later(UInt64 a, UInt64 b)
{
    return Before(a, b) ? b : a;
}

} // namespace

// --- RackmountInputPipe -------------------------------------------------------------

RackmountInputPipe::RackmountInputPipe(RackmountDevice* device, io_connect_t connection,
                                       RCPtr<BusFrameCalibrator> calibrator, int cableCount)
    : USBInputPipe(connection, 0, cableCount), fDevice(device), fCalibrator(std::move(calibrator)),
      fParsers{MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true),
               MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true),
               MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true),
               MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true), MIDIInputParser(true)},
      fRecognizers{SysexRecognizer(RackmountReplyTemplate(kUniversalReplySysex).entries,
                                   RackmountReplyTemplate(kUniversalReplySysex).count),
                   SysexRecognizer(RackmountReplyTemplate(kQBRDumpReplySysex).entries,
                                   RackmountReplyTemplate(kQBRDumpReplySysex).count),
                   SysexRecognizer(RackmountReplyTemplate(kQBRIIReplySysex).entries,
                                   RackmountReplyTemplate(kQBRIIReplySysex).count),
                   SysexRecognizer(RackmountReplyTemplate(kGSIDReplySysex).entries,
                                   RackmountReplyTemplate(kGSIDReplySysex).count),
                   SysexRecognizer(RackmountReplyTemplate(kGSDriverDataReplySysex).entries,
                                   RackmountReplyTemplate(kGSDriverDataReplySysex).count)}
{
}

void RackmountInputPipe::StartRecognizingSysex()
{
    if (fRecognitionCount++ == 0) {
        // The reset is asked for before recognition is switched on, so a pipe thread that sees
        // fRecognizing set also finds the request and cannot continue a match left from an earlier
        // session.
        fResetRecognizers.store(true);
        fRecognizing.store(true);
    }
}

void RackmountInputPipe::StopRecognizingSysex()
{
    // The test for a positive count makes a surplus stop harmless; a negative count would keep the
    // next start from switching recognition on.
    if (fRecognitionCount > 0 && --fRecognitionCount == 0)
        fRecognizing.store(false);
}

// Post holds the same mutex while it notifies, so this waits for a reply being posted. The mutex
// is not recursive: nothing that Notify runs synchronously may call this.
void RackmountInputPipe::ForgetDevice()
{
    std::lock_guard<std::mutex> lock(fDeviceMutex);
    fDevice = nullptr;
}

// Packs the bytes of interest from a matched reply into the four message values; values a reply
// does not use stay 0. Pairs are joined high byte first, so bytes 1 and 2 give 258.
void RackmountInputPipe::Post(RackmountReply reply, const SysexRecognizer& r)
{
    UInt32 values[4] = {};
    switch (reply) {
    case kUniversalReplySysex:
        values[0] = UInt32{r.At(8)} << 8 | r.At(9);
        values[1] = UInt32{r.At(10)} << 8 | r.At(11);
        values[2] = r.At(14);
        values[3] = UInt32{r.At(2)} << 8 | r.At(15);
        break;
    case kQBRDumpReplySysex:
        values[0] = r.At(6);
        values[1] = r.At(569);
        break;
    case kQBRIIReplySysex:
        values[0] = r.At(6);
        break;
    case kGSIDReplySysex:
        values[0] = r.At(10);
        break;
    case kGSDriverDataReplySysex:
        values[0] = r.At(5);
        // Five 7-bit groups, lowest first: 1, 2, 0, 0, 0 gives 1 + 2 * 128 = 257. Only the low
        // four bits of the fifth group fit into the 32-bit value.
        values[1] = UInt32{r.At(10)} | UInt32{r.At(11)} << 7 | UInt32{r.At(12)} << 14 | UInt32{r.At(13)} << 21 |
                    UInt32{r.At(14)} << 28;
        break;
    case kRackmountReplyCount:
        return;
    }
    std::lock_guard<std::mutex> lock(fDeviceMutex);
    if (fDevice != nullptr)
        fDevice->Notify(RackmountDevice::kFirstReplyMessage + reply, values[0], values[1], values[2], values[3]);
}

// Runs one non-empty piece of a SysEx through the recognizers. They keep their progress between
// calls, so a reply may arrive in several pieces, the later ones starting with a data byte.
void RackmountInputPipe::Recognize(const Byte* piece, size_t length)
{
    // A new message cancels whatever an earlier, cut-off one had matched.
    const bool resetAsked = fResetRecognizers.exchange(false);
    if (resetAsked || piece[0] == kSysExStart) {
        for (SysexRecognizer& recognizer : fRecognizers)
            recognizer.Reset();
    }
    // The index doubles as the RackmountReply value and, added to kFirstReplyMessage, as the
    // device's message number. The constructor's recognizer list, that enum and RackMessage must
    // therefore keep the same order.
    for (size_t reply = 0; reply < kRackmountReplyCount; ++reply) {
        if (fRecognizers[reply].AnalyzeInput(piece, length))
            Post(static_cast<RackmountReply>(reply), fRecognizers[reply]);
    }
}

UInt64 RackmountInputPipe::MessageTime(const MIDIInputParser& parser) const
{
    const UInt64 frame = parser.MessageTimeStamp();
    const UInt64 position = parser.MessagePosition();
    // A frame no longer remembered was at least as long as the message's position in it.
    size_t dataLength = static_cast<size_t>(position) + 1;
    // Unused entries have a length of 0 and so never match. If the frame has left the ring, a
    // message at position 5 is timed as if its frame had held 6 bytes.
    for (const RecentFrame& recent : fRecentFrames) {
        if (recent.frame == frame && recent.dataLength > position)
            dataLength = recent.dataLength;
    }
    return fCalibrator->FrameToHostTime(frame, position, dataLength);
}

// Parses one frame until the parser asks for more. Parser state and the selected cable carry over
// to the next frame, since neither a message nor a cable's stretch has to end with the frame.
void RackmountInputPipe::HandleRead(const Byte* bytes, size_t length, UInt64)
{
    if (length == 0)
        return;
    const UInt64 frame = fCalibrator->RecentFrameWithLowByte(bytes[0]);
    const Byte* data = bytes + 1;
    const size_t dataLength = length - 1;
    // Recorded before parsing, because messages that begin in this very frame look up its length
    // in MessageTime.
    fRecentFrames[fNextRecentFrame] = RecentFrame{frame, dataLength};
    fNextRecentFrame = (fNextRecentFrame + 1) % kRecentFrames;

    InputPacketListStorage<kCableListBytes> cableStorage;
    InputPacketListStorage<kSyncListBytes> syncStorage;
    InputPacketList cableList(cableStorage);
    InputPacketList syncList(syncStorage);
    const MIDIEndpointRef syncSource = EndpointAt(0);
    size_t position = 0;
    for (;;) {
        // Looked up again on every pass, because a cable change in the previous pass may have
        // switched the parser.
        MIDIInputParser& parser = fParsers[fCurrentCable];
        const MIDIInputParser::Result result = parser.ParseInput(data, dataLength, position, frame);
        if (result == MIDIInputParser::kNeedMore)
            break;
        switch (result) {
        case MIDIInputParser::kCableChange:
            // The list holds events of one cable at a time, so it is delivered before the switch;
            // otherwise the old cable's events would go to the new cable's endpoint. Selecting the
            // same cable again costs no delivery.
            if (parser.CurrentCable() != fCurrentCable) {
                cableList.Deliver(EndpointAt(fCurrentCable));
                fCurrentCable = parser.CurrentCable();
            }
            ++position;
            break;
        case MIDIInputParser::kRealTime: {
            // A real-time byte is stamped by its own position, not by that of the message it may
            // interrupt, and goes to port 0 whichever cable carried it.
            const UInt64 time = fCalibrator->FrameToHostTime(frame, position, dataLength);
            syncList.Add(syncSource, time, data + position, 1);
            ++position;
            break;
        }
        case MIDIInputParser::kMessageComplete:
        case MIDIInputParser::kSysExInterrupted: {
            const Byte* message = parser.Message();
            const size_t messageLength = parser.MessageLength();
            const UInt64 time = MessageTime(parser);
            if (messageLength == kSongPositionLength && message[0] == kSongPosition)
                syncList.Add(syncSource, time, message, messageLength);
            else
                cableList.Add(EndpointAt(fCurrentCable), time, message, messageLength);
            // Pieces starting with F0 or a data byte are SysEx beginnings or continuations. The
            // piece is already in the cable's list, so recognition does not hide replies from
            // clients.
            if (fCurrentCable == 0 && fRecognizing.load() && messageLength != 0 &&
                (message[0] == kSysExStart || message[0] < 0x80))
                Recognize(message, messageLength);
            // An interrupted SysEx leaves its interrupting byte to be parsed again.
            if (result == MIDIInputParser::kMessageComplete)
                ++position;
            break;
        }
        case MIDIInputParser::kNeedMore:
            break;
        }
    }
    // Both lists live on the stack, so whatever they still hold must be delivered before
    // returning.
    syncList.Deliver(syncSource);
    cableList.Deliver(EndpointAt(fCurrentCable));
}

// --- RackmountOutputProcessor -------------------------------------------------------

RackmountOutputProcessor::RackmountOutputProcessor(Byte queueCount)
    : MultiQueueProcessor(queueCount), fHoldTime(MIDIConvertNanosToHostTime(kHoldTimeNs))
{
}

// The low byte of the bus frame is the last byte of the frame, so 64 bytes give index 63. Two
// bytes or fewer leave no room for MIDI data.
bool RackmountOutputProcessor::GetFrameByte(size_t length, Byte& frameByte) const
{
    if (length <= 2)
        return false;
    frameByte = static_cast<Byte>(length - 1);
    return true;
}

void RackmountOutputProcessor::Flush(Byte cable)
{
    // Without this, a flushed, unfinished SysEx would keep its cable and make the others wait
    // until fHoldUntil. Flushing a different cable leaves the lock alone.
    if (cable == fCurrentCable) {
        fCurrentCable = kNoCable;
        fSysexLock = false;
    }
    MultiQueueProcessor::Flush(cable);
}

void RackmountOutputProcessor::FlushAll()
{
    fCurrentCable = kNoCable;
    fSysexLock = false;
    MultiQueueProcessor::FlushAll();
}

// fCurrentCable and the SysEx lock are kept, so a SysEx under way goes on after a fresh select. A
// select that was split over two frames is dropped and will be sent again whole.
void RackmountOutputProcessor::ForgetRunningStatus()
{
    MultiQueueProcessor::ForgetRunningStatus();
    fLastSelectedCable = kNoCable;
    fSelectGoingOn = kNoCable;
    fThrottler.ResetStream();
}

// While a SysEx holds its cable, other cables cannot be sent, so their times count only from the
// end of the hold: held until 500, a packet due at 300 gives 500 and one due at 800 gives 800.
// Packets of the holding cable itself are not delayed.
UInt64 RackmountOutputProcessor::NextPacketTime() const
{
    if (!fSysexLock || fCurrentCable == kNoCable || fCurrentCable >= CableCount())
        return MultiQueueProcessor::NextPacketTime();
    const MIDIWriteQueue& queue = Queue(fCurrentCable);
    if (queue.InProgress())
        return queue.Current().time;
    if (queue.HasQueued())
        return queue.Top().time;
    return Empty() ? fHoldUntil : Later(fHoldUntil, MultiQueueProcessor::NextPacketTime());
}

// Returns 0 when there is nothing to send, or the full capacity, since a frame is always padded.
// The capacity must be at least 3, because PrepareMIDIData divides the frame time by the data byte
// count. The frame counter advances only for frames actually built.
size_t RackmountOutputProcessor::PrepareOutput(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart,
                                               UInt64 frameEnd)
{
    for (Byte cable = 0; cable < CableCount(); ++cable)
        Queue(cable).MaybeTimeOutRunningStatus(frameEnd);
    const size_t dataBytes = capacity - 2;
    const size_t written = PrepareMIDIData(buffer, dataBytes, frame, frameStart, frameEnd);
    if (written == 0 && !fForceEmptyFrame)
        return 0;
    fForceEmptyFrame = false;
    std::memset(buffer + written, kFiller, dataBytes - written);
    buffer[capacity - 2] = fFrameCounter++;
    buffer[capacity - 1] = static_cast<Byte>(frame);
    return capacity;
}

size_t RackmountOutputProcessor::PrepareMIDIData(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart,
                                                 UInt64 frameEnd)
{
    // Each byte owns one slot of the frame's time and is judged by the slot's middle. A frame of
    // 1000 ticks with 10 data bytes has slots of 100, a first slotTime of start + 50 and a
    // dueLimit of start + 950, the middle of the last slot.
    const UInt64 slot = (frameEnd - frameStart) / capacity;
    UInt64 slotTime = frameStart + slot / 2;
    const UInt64 dueLimit = frameEnd - slot / 2;
    const auto frame32 = static_cast<UInt32>(frame);
    size_t written = 0;
    if (fSelectGoingOn != kNoCable) {
        buffer[written++] = fSelectGoingOn;
        fThrottler.AddMIDIByteToFrame(frame32, fSelectGoingOn);
        fLastSelectedCable = fSelectGoingOn;
        fSelectGoingOn = kNoCable;
        slotTime += slot;
    }
    while (written < capacity) {
        const bool inProgress = fCurrentCable != kNoCable && Queue(fCurrentCable).InProgress();
        if (!inProgress && !AdvancePacket(frame, slotTime, dueLimit))
            break;
        MIDIWriteQueue& queue = Queue(fCurrentCable);
        const bool needsSelect = fCurrentCable != fLastSelectedCable;
        // The select is placed early so that the data still lands in its own slot. With slots of
        // 100 and a packet due at start + 430, four fillers precede the data if no select is
        // needed; otherwise two fillers and the two select bytes do. Either way the first data
        // byte is in the slot at start + 450.
        UInt64 packetTime = queue.Current().time;
        if (needsSelect)
            packetTime -= 2 * slot; // room for the select
        while (Before(slotTime, packetTime) && written < capacity) {
            buffer[written++] = kFiller;
            slotTime += slot;
        }
        if (written >= capacity)
            break;
        if (needsSelect) {
            // The unit's port has not seen the status bytes of this cable's last stretch.
            queue.ClearRunningStatus();
            // With one byte left, as at 61 of 62, the loop ends and PrepareOutput fills the gap.
            // fLastSelectedCable is unchanged, so the next frame begins with the whole select.
            if (capacity - written < 2) {
                // Only a frame that holds one MIDI byte in all cannot carry a select
                // whole: its F5 goes now and the cable begins the next frame.
                if (capacity == 1) {
                    buffer[written++] = kCableSelect;
                    fThrottler.AddMIDIByteToFrame(frame32, kCableSelect);
                    fSelectGoingOn = fCurrentCable;
                }
                break;
            }
            buffer[written++] = kCableSelect;
            buffer[written++] = fCurrentCable;
            fLastSelectedCable = fCurrentCable;
            fThrottler.AddMIDIByteToFrame(frame32, kCableSelect);
            fThrottler.AddMIDIByteToFrame(frame32, fCurrentCable);
            slotTime += 2 * slot;
        }
        bool full = false;
        const Byte cable = fCurrentCable;
        Byte byte = 0;
        // The cable is compared before NextByteInPacket runs, because that call sets fCurrentCable
        // to kNoCable with a packet's last byte and then has no queue to read. The outer loop then
        // chooses again.
        while (written < capacity && fCurrentCable == cable && NextByteInPacket(byte, dueLimit)) {
            buffer[written++] = byte;
            slotTime += slot;
            // The throttle can end the frame early; a packet cut off here stays in progress and
            // goes on in the next frame.
            if (fThrottler.AddMIDIByteToFrame(frame32, byte)) {
                full = true;
                break;
            }
        }
        if (full)
            break;
    }
    return written;
}

// Takes bytes from the current packet until one may be sent; false means the packet ended without
// another. In F5 03 F8 90 3C 40 the F5 and 03 are dropped, F8 passes without ending the dropping,
// and 90 ends it.
bool RackmountOutputProcessor::NextByteInPacket(Byte& byte, UInt64 dueLimit)
{
    MIDIWriteQueue& queue = Queue(fCurrentCable);
    while (queue.InProgress()) {
        Byte next = 0;
        queue.NextByte(next);
        const bool ended = !queue.InProgress();
        bool send = true;
        if (next == kCableSelect) {
            // A client's F5 would move the unit's stream to another cable behind the
            // driver's back; it and its data bytes are dropped (an undefined message).
            fDroppingUndefined.set(fCurrentCable);
            queue.ClearRunningStatus();
            send = false;
        } else if (fDroppingUndefined.test(fCurrentCable)) {
            if (next < 0x80)
                send = false;
            else if (next < 0xF8)
                fDroppingUndefined.reset(fCurrentCable);
        }
        // Dropped bytes never get here, so they do not alter the queue's running status.
        send = send && queue.CheckForRunningStatus(next, dueLimit);
        if (send) {
            // F0 takes the lock and any other status byte up to F7 releases it, while data and
            // real-time bytes leave it as it is. Each byte sent under the lock pushes the hold
            // further out.
            if (IsStatus(next))
                fSysexLock = next == kSysExStart;
            if (fSysexLock)
                fHoldUntil = dueLimit + fHoldTime;
        }
        // The cable is given up together with the packet's last byte, unless a SysEx is still
        // open, so the next packet can come from any cable.
        if (ended && !fSysexLock)
            fCurrentCable = kNoCable;
        if (send) {
            byte = next;
            return true;
        }
        if (ended)
            return false;
    }
    return false;
}

// Makes sure a packet is in progress on fCurrentCable; false ends the frame's data. A held cable
// with an empty queue blocks the others until the hold runs out. A queued packet starting with 80
// to F7 ends the hold and competes with the other cables, while one starting with a data or
// real-time byte continues.
bool RackmountOutputProcessor::AdvancePacket(UInt64 frame, UInt64 slotTime, UInt64 dueLimit)
{
    if (fCurrentCable != kNoCable) {
        MIDIWriteQueue& queue = Queue(fCurrentCable);
        if (queue.InProgress())
            return true;
        if (!queue.HasQueued()) {
            if (Before(dueLimit, fHoldUntil))
                return false; // the SysEx may go on: the frame ends with fillers
            fSysexLock = false;
            fCurrentCable = kNoCable;
        } else if (IsStatus(queue.Top().Bytes()[0])) {
            fSysexLock = false;
            fCurrentCable = kNoCable;
        } else {
            // The SysEx goes on on this cable.
            return queue.TakeNextIfDue(dueLimit);
        }
    }
    return ChooseAmongAllCables(frame, slotTime, dueLimit);
}

bool RackmountOutputProcessor::ChooseAmongAllCables(UInt64 frame, UInt64 slotTime, UInt64 dueLimit)
{
    Byte best = kNoCable;
    UInt64 bestDue = 0;
    UInt64 bestTime = 0;
    for (Byte cable = 0; cable < CableCount(); ++cable) {
        const MIDIWriteQueue& queue = Queue(cable);
        if (queue.Empty())
            continue;
        const UInt64 time = queue.NextTime();
        // A packet cannot sound before its port's buffer has drained. At slotTime 1000, a packet
        // for 900 behind 300 ticks of buffered data counts as 1300 and loses to one for 1100 on an
        // idle port. Equal values go to the earlier packet time, then to the lower cable.
        const UInt64 due = Later(time, slotTime + fThrottler.ApproxTimeInBuffer(static_cast<UInt32>(frame), cable));
        if (best == kNoCable || Before(due, bestDue) || (due == bestDue && Before(time, bestTime))) {
            best = cable;
            bestDue = due;
            bestTime = time;
        }
    }
    if (best == kNoCable)
        return false;
    // Only the best cable is tried; if its packet is not due within this frame, the frame's data
    // ends here.
    if (Queue(best).InProgress() || Queue(best).TakeNextIfDue(dueLimit)) {
        fCurrentCable = best;
        return true;
    }
    return false;
}

// --- RackmountOutputPipe ------------------------------------------------------------

RackmountOutputPipe::RackmountOutputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator,
                                         int cableCount, const ZervUSB::DeviceInfo& info)
    : USBOutputPipe(std::make_unique<RackmountOutputProcessor>(static_cast<Byte>(cableCount)), connection,
                    std::move(calibrator), 0, cableCount, info),
      fRackProcessor(static_cast<RackmountOutputProcessor*>(fProcessor.get()))
{
}

void RackmountOutputPipe::Start()
{
    USBOutputPipe::Start();
    // Ten fillers on cable 0: the processor puts the select of cable 0 before them.
    std::array<Byte, sizeof(MIDIPacketList) + kPreambleFillers> storage{};
    auto* list = reinterpret_cast<MIDIPacketList*>(storage.data());
    std::array<Byte, kPreambleFillers> fillers{};
    fillers.fill(kFiller);
    MIDIPacketListAdd(list, storage.size(), MIDIPacketListInit(list), MIDIGetCurrentHostTime(), fillers.size(),
                      fillers.data());
    Send(list, 0);
}

// Re-arms the idle frame after each write that leaves the queues empty, which is what keeps frames
// of fillers coming.
void RackmountOutputPipe::DoWrite()
{
    USBOutputPipe::DoWrite();
    if (fProcessor->Empty())
        WakeForEmptyFrame();
}

void RackmountOutputPipe::Flush(Byte cable)
{
    MutexLocker lock(fMutex);
    fProcessor->Flush(cable);
    // Packets left on other cables will bring about a write of their own, so the idle frame is
    // armed only when nothing is queued.
    if (fProcessor->Empty())
        WakeForEmptyFrame();
}

void RackmountOutputPipe::FlushAll()
{
    MutexLocker lock(fMutex);
    fProcessor->FlushAll();
    WakeForEmptyFrame();
}

// The flag and the wake time belong together: without the flag PrepareOutput would return 0 for
// empty queues when the pipe wakes. If data goes out first, that frame clears the flag.
void RackmountOutputPipe::WakeForEmptyFrame()
{
    static const UInt64 sEmptyFrameKludgeTime = MIDIConvertNanosToHostTime(kEmptyFrameKludgeTimeNs);
    fRackProcessor->ForceEmptyFrame();
    MaybeSetWakeTime(MIDIGetCurrentHostTime() + sEmptyFrameKludgeTime);
}
