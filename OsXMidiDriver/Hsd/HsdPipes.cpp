/*
 * Moves MIDI bytes between the unit's frames and CoreMIDI. On the way out, the processor takes due
 * bytes from one queue per output and packs them into three timed slices. On the way in,
 * HandleRead splits a frame into chunks and gives each byte to its port's parser through Feed,
 * which stamps finished messages and collects them in per-port packet lists. The chunk state is
 * kept between frames, so frames must be handled in order. The two pipes meet in DoRead, where the
 * input primes the output.
 */
#include "HsdPipes.h"

#include "Assertions.h"
#include "DriverHostTime.h"
#include "ThrownError.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kMemFullErr = -108;
constexpr Byte kIgnoreFlag = 0x01;

} // namespace

// --- HsdOutputProcessor -------------------------------------------------------------

size_t HsdOutputProcessor::PrepareOutput(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart,
                                         UInt64 frameEnd)
{
    const Byte outputs = CableCount();
    // The check covers the fullest frame, so the loops below need none: eight outputs take at most
    // 2 + 3 * (1 + 8) = 29 bytes.
    if (capacity < FrameBytesFor(outputs))
        return 0;
    for (Byte output = 0; output < outputs; ++output)
        Queue(output).MaybeTimeOutRunningStatus(frameEnd);
    buffer[0] = static_cast<Byte>(frame);
    buffer[1] = 0;
    const UInt64 sliceLength = (frameEnd - frameStart) / kSlices;
    // Each slice is timed at the middle of its third: a frame 6000 units long gives times 1000,
    // 3000 and 5000 after its start.
    UInt64 sliceTime = frameStart + (frameEnd - frameStart) / 6;
    size_t length = kHeaderBytes;
    for (size_t slice = 0; slice < kSlices; ++slice) {
        // The mask's place is kept free now and filled once it is known which outputs had a byte.
        const size_t maskAt = length++;
        Byte mask = 0;
        for (Byte output = 0; output < outputs; ++output) {
            MIDIWriteQueue& queue = Queue(output);
            Byte byte = 0;
            bool found = false;
            // A byte that CheckForRunningStatus turns down is not sent, and the next due one is
            // tried at once, so a dropped status byte does not cost the output its slot in this
            // slice.
            while (!found && queue.TakeNextIfDue(sliceTime) && queue.NextByte(byte))
                found = queue.CheckForRunningStatus(byte, sliceTime);
            if (!found)
                continue;
            buffer[length++] = byte;
            mask = static_cast<Byte>(mask | (1u << output));
        }
        buffer[maskAt] = mask;
        sliceTime += sliceLength;
    }
    // Header and three zero masks make 5 bytes, a frame that carries nothing. It is held back
    // unless primed.
    if (length == kHeaderBytes + kSlices && !fPrimed)
        return 0;
    // Any frame sent uses up the priming, whether or not it carried data.
    fPrimed = false;
    return length;
}

// --- HsdOutputPipe ------------------------------------------------------------------

HsdOutputPipe::HsdOutputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator, int outputs,
                             const ZervUSB::DeviceInfo& info)
    : USBOutputPipe(std::make_unique<HsdOutputProcessor>(static_cast<Byte>(outputs)), connection,
                    std::move(calibrator), 0, outputs, info)
{
}

void HsdOutputPipe::Prime()
{
    // The flag and the wake time change under one lock, so the writer cannot see the one without
    // the other. The cast holds because the constructor makes the processor of this very type.
    MutexLocker lock(fMutex);
    static_cast<HsdOutputProcessor*>(fProcessor.get())->Prime();
    MaybeSetWakeTime(MIDIGetCurrentHostTime());
}

// --- HsdInputPipe -------------------------------------------------------------------

HsdInputPipe::HsdInputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator, int inputs,
                           RCPtr<HsdOutputPipe> output, CFRunLoopRef runLoop)
    : USBInputPipe(connection, 0, inputs), fCalibrator(std::move(calibrator)),
      fParsers(static_cast<size_t>(std::clamp(inputs, 0, static_cast<int>(kMostPorts))), MIDIInputParser(true)), fOutput(std::move(output)),
      fRunLoop(runLoop)
{
}

HsdInputPipe::~HsdInputPipe()
{
    // Does nothing if Die has already run, since each handle is cleared as it is released.
    EndPowerRegistration();
}

void HsdInputPipe::Start()
{
    fPowerRootPort = IORegisterForSystemPower(this, &fPowerPort, &HsdInputPipe::NotifyCallback, &fNotification);
    if (fPowerRootPort == 0) {
        fPowerPort = nullptr;
        throw ThrownError(kMemFullErr, __FILE__, __LINE__, false);
    }
    CFRunLoopSourceRef source = IONotificationPortGetRunLoopSource(fPowerPort);
    if (source == nullptr) {
        EndPowerRegistration();
        throw ThrownError(kMemFullErr, __FILE__, __LINE__, false);
    }
    CFRunLoopAddSource(fRunLoop, source, kCFRunLoopDefaultMode);
    USBInputPipe::Start();
}

// Undoes as much of the registration as there is, so it also serves a Start that failed halfway,
// and a second call finds nothing to do.
void HsdInputPipe::EndPowerRegistration()
{
    if (fPowerPort != nullptr) {
        // The source belongs to the notification port, so it has to leave the run loop before the
        // port is destroyed.
        if (CFRunLoopSourceRef source = IONotificationPortGetRunLoopSource(fPowerPort); source != nullptr)
            CFRunLoopRemoveSource(fRunLoop, source, kCFRunLoopDefaultMode);
    }
    if (fNotification != 0) {
        const IOReturn result = IODeregisterForSystemPower(&fNotification);
        if (result != kIOReturnSuccess)
            ReportFailedCheck("IODeregisterForSystemPower (&fNotification) == kIOReturnSuccess", result);
        fNotification = 0;
    }
    if (fPowerPort != nullptr) {
        IONotificationPortDestroy(fPowerPort);
        fPowerPort = nullptr;
    }
    if (fPowerRootPort != 0) {
        const kern_return_t result = IOServiceClose(fPowerRootPort);
        if (result != KERN_SUCCESS)
            ReportFailedCheck("IOServiceClose (fPowerRootPort) == KERN_SUCCESS", result);
        fPowerRootPort = 0;
    }
}

void HsdInputPipe::Die()
{
    EndPowerRegistration();
    USBInputPipe::Die();
}

void HsdInputPipe::DoRead()
{
    USBInputPipe::DoRead();
    // Tested after the read has been started, so a pipe that is no longer running does not wake
    // the output.
    if (IsRunning())
        fOutput->Prime();
}

void HsdInputPipe::NotifyCallback(void* refCon, io_service_t, natural_t messageType, void* argument)
{
    auto* pipe = static_cast<HsdInputPipe*>(refCon);
    try {
        // The system waits for this answer before it sleeps, so it is given first, ahead of any
        // work that could throw.
        IOAllowPowerChange(pipe->fPowerRootPort, reinterpret_cast<intptr_t>(argument));
        if (messageType == kIOMessageSystemHasPoweredOn || messageType == kIOMessageSystemWillPowerOn)
            pipe->Restart();
    } catch (const ThrownError& error) {
        // Exceptions end here, because the caller is the system's C notification code and cannot
        // handle them.
        error.Assert();
    } catch (...) {
    }
}

// A dry run of HandleRead's walk on copies of the chunk state: every chunk is stamped with the
// frame's total, which must be known before the first byte is parsed. With two ports and no chunk
// going on, the data 03 a b 01 c holds two chunks, 03 a b and 01 c.
int HsdInputPipe::CountChunksInInput(const Byte* data, size_t length) const
{
    const size_t ports = fParsers.size();
    int count = 0;
    Byte mask = fChunkMask;
    size_t port = fChunkPort;
    if (mask != 0)
        ++count;
    size_t at = 0;
    while (at < length) {
        if (mask == 0) {
            mask = data[at++];
            port = 0;
            ++count;
        }
        for (; port < ports && at < length; ++port) {
            if ((mask & (1u << port)) != 0)
                ++at;
        }
        if (port >= ports)
            mask = 0;
    }
    return count;
}

void HsdInputPipe::Feed(size_t port, Byte byte, InputPacketList& list)
{
    MIDIInputParser& parser = fParsers[port];
    const MIDIEndpointRef source = EndpointAt(static_cast<int>(port));
    MIDIInputParser::Result result = parser.ParseByte(byte, fChunkIndex, fChunkFrame, fChunkCount);
    for (;;) {
        if (result == MIDIInputParser::kRealTime) {
            // A port that has begun no message yet times it among this chunk's frame.
            const UInt32 count = parser.MessageExtra() != 0 ? parser.MessageExtra() : fChunkCount;
            list.Add(source, fCalibrator->FrameToHostTime(fChunkFrame, fChunkIndex, count), &byte, 1);
            // The message in progress stays in the parser: a clock byte inside a SysEx goes out
            // alone and the SysEx continues.
            return;
        }
        if (result != MIDIInputParser::kMessageComplete && result != MIDIInputParser::kSysExInterrupted)
            return;
        // The parser gives back the frame, index and count of the chunk where the message began,
        // not those of its last byte. The count is held to at least 1.
        const UInt64 time = fCalibrator->FrameToHostTime(parser.MessageTimeStamp(), parser.MessagePosition(),
                                                         std::max<UInt32>(parser.MessageExtra(), 1));
        list.Add(source, time, parser.Message(), parser.MessageLength());
        // Only a SysEx closed by another status byte leaves that byte to parse again.
        if (result != MIDIInputParser::kSysExInterrupted)
            return;
        // In F0 01 02 90 the 90 ends the SysEx, which is added above; parsed again, the 90 then
        // begins a message of its own.
        result = parser.ParseByte(byte, fChunkIndex, fChunkFrame, fChunkCount);
    }
}

void HsdInputPipe::HandleRead(const Byte* bytes, size_t length, UInt64)
{
    if (length <= 2)
        return;
    if ((bytes[1] & kIgnoreFlag) != 0 && fChunkMask == 0)
        return;
    const UInt64 frame = fCalibrator->RecentFrameWithLowByte(bytes[0]);
    const Byte* data = bytes + 2;
    const size_t dataLength = length - 2;
    const auto count = static_cast<UInt32>(CountChunksInInput(data, dataLength));

    const size_t ports = fParsers.size();
    // Keeps only bits that have a port: two ports give 3, eight give 255.
    const unsigned portsMask = (1u << ports) - 1;
    InputPacketListStorage<kListBytes> storage[kMostPorts];
    InputPacketList lists[kMostPorts] = {InputPacketList(storage[0]), InputPacketList(storage[1]),
                                         InputPacketList(storage[2]), InputPacketList(storage[3]),
                                         InputPacketList(storage[4]), InputPacketList(storage[5]),
                                         InputPacketList(storage[6]), InputPacketList(storage[7])};

    UInt32 nextIndex = 0;
    size_t at = 0;
    while (at < dataLength) {
        // A chunk carried over skips this block and keeps the frame, index and count it began
        // with. An empty mask still uses up an index, so silent chunks hold their place in time.
        if (fChunkMask == 0) {
            fChunkMask = data[at++];
            fChunkPort = 0;
            fChunkFrame = frame;
            fChunkIndex = nextIndex++;
            fChunkCount = count;
        }
        for (; fChunkPort < ports && at < dataLength; ++fChunkPort) {
            if ((fChunkMask & (1u << fChunkPort)) != 0)
                Feed(fChunkPort, data[at++], lists[fChunkPort]);
        }
        // A chunk whose bytes ran out before its last port goes on in the next frame.
        if (fChunkPort < ports && ((fChunkMask & portsMask) >> fChunkPort) != 0)
            break;
        // The chunk is complete, so the next byte is a mask. With two ports, 03 a stops at port 1
        // with its bit still set and never gets here; the next frame's first data byte then goes
        // to port 1.
        fChunkMask = 0;
    }
    // The lists live on this call's stack, so what they hold must go out before it returns, also
    // when a chunk is left unfinished.
    for (size_t port = 0; port < ports; ++port)
        lists[port].Deliver(EndpointAt(static_cast<int>(port)));
}
