/*
 * Moves plain MIDI bytes between a two-port USB device and its MIDI endpoints. For input, a pipe
 * feeds the bytes of each bus frame to its parser and delivers the messages with host times from
 * the bus calibrator; for output, a processor drains its queue into the frame being filled.
 * Initialize makes one input and one output pipe per port, and InitMIDIDevice ties them to the
 * device's sources and destinations, so Initialize has to come first. The port number links it
 * all: it is the USB pipe number, the index into both pipe lists and the index of the entity.
 */
#include "SkiffwayDevice.h"

#include "Assertions.h"
#include "DriverHostTime.h"
#include "InputPacketList.h"

#include <algorithm>

namespace {

constexpr SInt32 kAdvanceScheduleTimeMuSec = 7000;
const CFStringRef kModelName = CFSTR("Skiffway USB");

} // namespace

// --- SkiffwayInputPipe --------------------------------------------------------------

SkiffwayInputPipe::SkiffwayInputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator,
                                     UInt32 pipeNumber)
    : USBInputPipe(connection, pipeNumber, 1), fParser(false), fCalibrator(std::move(calibrator))
{
}

UInt64 SkiffwayInputPipe::PlainNotificationFrame() const
{
    // For a time between two frame starts the calibrator rounds up, so one less is the frame in
    // progress: 10.3 frames past the reference gives 11, and 11 - 1 = 10.
    return fCalibrator->HostTimeToNextFrame(MIDIGetCurrentHostTime()) - 1;
}

void SkiffwayInputPipe::HandleRead(const Byte* bytes, size_t length, UInt64 frame)
{
    InputPacketListStorage<kListBytes> storage;
    InputPacketList list(storage);
    const MIDIEndpointRef source = EndpointAt(0);
    size_t position = 0;
    for (;;) {
        // The parser is a member, so a message begun in one read can be finished by a later one.
        // On return, position stands at the byte that decided the result, and the cases below step
        // past it.
        const MIDIInputParser::Result result = fParser.ParseInput(bytes, length, position, frame);
        if (result == MIDIInputParser::kNeedMore)
            break;
        switch (result) {
        case MIDIInputParser::kMessageComplete:
        case MIDIInputParser::kSysExInterrupted:
            // Stamped by the frame its first byte came in, which may be an earlier one.
            list.Add(source, fCalibrator->FrameToHostTime(fParser.MessageTimeStamp(), 0, 1), fParser.Message(),
                     fParser.MessageLength());
            // The byte that breaks off a SysEx belongs to what follows, so it is parsed again: in
            // F0 01 90 3C 40 the 90 ends the SysEx and is then read once more as the start of a
            // note-on.
            if (result == MIDIInputParser::kMessageComplete)
                ++position;
            break;
        case MIDIInputParser::kRealTime:
            // A real-time byte may sit in the middle of another message, so it is taken straight
            // from the input and leaves the parser's message alone. It is stamped with the frame
            // of this read.
            list.Add(source, fCalibrator->FrameToHostTime(frame, 0, 1), bytes + position, 1);
            ++position;
            break;
        default:
            // Without this step the loop would meet the same byte again and not end.
            ++position;
            break;
        }
    }
    // The list's storage is on this stack frame, so whatever it still holds has to go out before
    // the return.
    list.Deliver(source);
}

// --- SkiffwayOutputProcessor --------------------------------------------------------

size_t SkiffwayOutputProcessor::PrepareOutput(Byte* buffer, size_t capacity, UInt64, UInt64, UInt64 frameEnd)
{
    const size_t most = std::min(capacity, kMostBytesPerFrame);
    size_t written = 0;
    while (written < most) {
        Byte byte = 0;
        // The order matters: an event due before frameEnd is taken up first, then its next byte is
        // fetched. If either fails, the frame is sent with what it has, which may be nothing.
        // Bytes are taken singly, so stopping at the limit leaves the rest in the queue.
        if (!fQueue.TakeNextIfDue(frameEnd) || !fQueue.NextByte(byte))
            break;
        // A status byte that running status makes redundant is dropped and uses no room: after 90
        // 3C 40 fills one frame, a following 90 3E 40 puts just 3E 40 into the next.
        if (fQueue.CheckForRunningStatus(byte, frameEnd))
            buffer[written++] = byte;
    }
    return written;
}

// --- SkiffwayDevice -----------------------------------------------------------------

SkiffwayDevice::SkiffwayDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                               BusFrameCalibratorMgr* calibrationManager)
    : USBMIDIDevice(manager, driver, service, calibrationManager)
{
}

SkiffwayDevice::~SkiffwayDevice()
{
    // Called here because virtual calls made during the base destructor would no longer reach this
    // class.
    USBMIDIDevice::Cleanup();
}

bool SkiffwayDevice::Initialize()
{
    if (!USBMIDIDevice::Initialize())
        return false;
    // Both pipes are checked before one is made, so a refusal leaves no started pipe behind.
    for (UInt32 pipe = 0; pipe < kPorts; ++pipe) {
        // A pipe without room in its frames would never send what is queued for it.
        if (fDevInfo.FrameBytes(pipe) == 0) {
            ReportFailedCheck("fDevInfo.FrameBytes (pipe) > 0", static_cast<long>(pipe));
            return false;
        }
    }
    RCPtr<BusFrameCalibrator> calibrator(fCalibrator);
    for (UInt32 pipe = 0; pipe < kPorts; ++pipe) {
        RCPtr<SkiffwayInputPipe> input(new SkiffwayInputPipe(fConnection, calibrator, pipe));
        // The place in the list is the port number by which InitMIDIDevice finds the pipe again.
        fInputPipes.push_back(input);
        input->Start();
        RCPtr<USBOutputPipe> output(new USBOutputPipe(std::make_unique<SkiffwayOutputProcessor>(), fConnection,
                                                      calibrator, pipe, 1, fDevInfo));
        fOutputPipes.push_back(output);
        output->Start();
    }
    return true;
}

bool SkiffwayDevice::MessageReceived(UInt32 type, UInt32, UInt32, UInt32, UInt32)
{
    return ConfigureWhenCalibrated(type, fConfigured);
}

bool SkiffwayDevice::MatchesMIDIDevice(MIDIDeviceRef device, int pass)
{
    if (!USBMIDIDevice::MatchesMIDIDevice(device, pass))
        return false;
    SInt32 location = 0;
    // A device without the property does not match. The property is signed and the ID unsigned:
    // 0xFA100000 reads back as a negative number, and the cast restores it.
    return MIDIObjectGetIntegerProperty(device, CFSTR("USBLocationID"), &location) == noErr &&
           static_cast<UInt32>(location) == fDevInfo.LocationID();
}

MIDIDeviceRef SkiffwayDevice::CreateMIDIDevice(MIDIDriverRef driver)
{
    return CreateDeviceOfModel(driver, kModelName);
}

bool SkiffwayDevice::DeviceHasCorrectEndpoints(MIDIDeviceRef device)
{
    // Compares counts alone, not names, so a device whose entities were renamed still passes and
    // is not rebuilt.
    if (MIDIDeviceGetNumberOfEntities(device) != kPorts)
        return false;
    for (ItemCount i = 0; i < kPorts; ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        if (MIDIEntityGetNumberOfSources(entity) != 1 || MIDIEntityGetNumberOfDestinations(entity) != 1)
            return false;
    }
    return true;
}

bool SkiffwayDevice::AddDeviceEndpoints(MIDIDeviceRef device)
{
    // The order fixes the entity index, and with it the pipe: "Port A" becomes 0 and "Port B" 1.
    // The new entity is not asked for, as InitMIDIDevice looks it up by index.
    for (CFStringRef name : {CFSTR("Port A"), CFSTR("Port B")}) {
        if (const OSStatus status = MIDIDeviceAddEntity(device, name, false, 1, 1, nullptr); status != noErr) {
            ReportFailedCheck("MIDIDeviceAddEntity (device, name, false, 1, 1, &entity) == noErr", status);
            return false;
        }
    }
    return true;
}

bool SkiffwayDevice::InitMIDIDevice()
{
    if (!USBMIDIDevice::InitMIDIDevice())
        return false;
    if (!DeviceHasCorrectEndpoints(fMIDIDevice)) {
        // The old entities go first so that the new ones are numbered from 0. A device that
        // already has the right layout keeps its endpoints.
        RemoveAllEntitiesFromDevice(fMIDIDevice);
        if (!AddDeviceEndpoints(fMIDIDevice))
            return false;
    }
    for (int port = 0; port < kPorts; ++port) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(fMIDIDevice, static_cast<ItemCount>(port));
        if (entity == 0) {
            ReportFailedCheck("entity");
            return false;
        }
        const MIDIEndpointRef source = MIDIEntityGetSource(entity, 0);
        if (source == 0) {
            ReportFailedCheck("source");
            return false;
        }
        const MIDIEndpointRef destination = MIDIEntityGetDestination(entity, 0);
        if (destination == 0) {
            ReportFailedCheck("dest");
            return false;
        }
        // The last argument is the endpoint's index within the pipe: each pipe has one, the same 0
        // that HandleRead passes to EndpointAt.
        fInputPipes[static_cast<size_t>(port)]->AttachEndpoint(fDriver, source, 0);
        fOutputPipes[static_cast<size_t>(port)]->AttachEndpoint(fDriver, destination, 0);
    }
    return FinishConfiguration(kAdvanceScheduleTimeMuSec);
}
