/*
 * Turns one self-describing USB MIDI unit into a CoreMIDI device. Initialize has to come first: it
 * asks the unit for its port counts, makes one output and one input pipe, and settles how many
 * sources and destinations are published. The matching methods test a remembered device against
 * those published counts, while CreateMIDIDevice makes a new one from the unit's registry name.
 * InitMIDIDevice relies on the pipes from Initialize: it rebuilds entities that do not fit
 * exactly, then ties the endpoint of each real port to its pipe.
 */
#include "HsdDevice.h"

#include "HsdPipes.h"

#include "Assertions.h"
#include "CoreMIDIProperties.h"
#include "UserClientCalls.h"

#include <algorithm>
#include <string>

namespace {

constexpr SInt32 kAdvanceScheduleTimeMuSec = 7000;
constexpr Byte kCustomInfoRequest[2] = {0x24, 0x01};
// Offsets into the unit's 11-byte reply, read only once GetDeviceCharacteristics knows that the
// whole reply came.
constexpr size_t kInputsByte = 4;
constexpr size_t kOutputsByte = 7;
constexpr size_t kNamingByte = 9;
// CoreMIDI's errors for a property that is missing or of another type.
constexpr OSStatus kUnknownProperty = -10835;
constexpr OSStatus kWrongPropertyType = -10836;

} // namespace

HsdDevice::HsdDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                     BusFrameCalibratorMgr* calibrationManager)
    : USBMIDIDevice(manager, driver, service, calibrationManager)
{
}

HsdDevice::~HsdDevice()
{
    USBMIDIDevice::Cleanup();
}

// A reply with 2 in byte 4, 3 in byte 7 and 1 in byte 9 gives two inputs, three outputs and ports
// named by number. The arguments are written only on success.
bool HsdDevice::GetDeviceCharacteristics(Byte& inputs, Byte& outputs, bool& numericNames)
{
    Byte reply[kCustomInfoBytes] = {};
    size_t size = sizeof reply;
    if (!DebugAssertKernSuccess(StructureIStructureO(fConnection, ZervUSB::kGetCustomDeviceInfo,
                                                     sizeof kCustomInfoRequest, &size, kCustomInfoRequest, reply),
                                "StructureIStructureO(fConnection, ZervUSB::kGetCustomDeviceInfo, sizeof(request), "
                                "&size, &request, &desc) == KERN_SUCCESS"))
        return false;
    // The call turns size from the buffer's room into the bytes received. Without this test the
    // zeros that fill a short reply would pass for port counts.
    if (size < kCustomInfoBytes)
        return false;
    inputs = reply[kInputsByte];
    outputs = reply[kOutputsByte];
    numericNames = (reply[kNamingByte] & 0x01) != 0;
    return true;
}

bool HsdDevice::Initialize()
{
    if (!USBMIDIDevice::Initialize())
        return false;
    if (!GetDeviceCharacteristics(fNumInputs, fNumOutputs, fNumericPortNames)) {
        ReportFailedCheck("GetDeviceCharacteristics (fNumInputs, fNumOutputs, fNumericPortNames)");
        return false;
    }
    // A port mask has eight bits: a unit that claims more is held to eight.
    if (fNumInputs > HsdInputPipe::kMostPorts || fNumOutputs > HsdInputPipe::kMostPorts) {
        ReportFailedCheck("fNumInputs <= 8 && fNumOutputs <= 8", std::max(fNumInputs, fNumOutputs));
        // Both counts are cut before the frame check below uses them: 200 claimed outputs become
        // 8, which need 3 * 8 + 5 = 29 bytes a frame.
        fNumInputs = std::min<Byte>(fNumInputs, HsdInputPipe::kMostPorts);
        fNumOutputs = std::min<Byte>(fNumOutputs, HsdInputPipe::kMostPorts);
    }
    // A frame too short for three slices of every output could never carry any.
    if (fDevInfo.FrameBytes(0) < HsdOutputProcessor::FrameBytesFor(fNumOutputs)) {
        ReportFailedCheck("fDevInfo.FrameBytes (0) >= 3 * fNumOutputs + 5", fDevInfo.FrameBytes(0));
        return false;
    }
    RCPtr<BusFrameCalibrator> calibrator(fCalibrator);
    // The output is made first because the input pipe holds a reference to it and primes it after
    // starting a read.
    RCPtr<HsdOutputPipe> output(new HsdOutputPipe(fConnection, calibrator, fNumOutputs, fDevInfo));
    fOutputPipes.push_back(output);
    output->Start();
    RCPtr<HsdInputPipe> input(new HsdInputPipe(fConnection, calibrator, fNumInputs, output, fManager->RunLoop()));
    fInputPipes.push_back(input);
    input->Start();
    fPublishedSources = fNumInputs;
    fPublishedDestinations = fNumOutputs;
    // Here every entity gets a source: one input and two outputs publish two sources, the second
    // with no input port behind it. The pipes keep the real counts.
    if (CoreMIDIProperties::HasNoSourceOneDestBug() && fNumInputs < fNumOutputs)
        fPublishedSources = fNumOutputs;
    return true;
}

// Only the message type matters here; the four values are ignored. The flag passed along is the
// one DeviceDoneConfiguring reports.
bool HsdDevice::MessageReceived(UInt32 type, UInt32, UInt32, UInt32, UInt32)
{
    return ConfigureWhenCalibrated(type, fConfigured);
}

// The loose test, for choosing a remembered device. With two sources and one destination
// published, a second entity that also has a destination still matches; InitMIDIDevice then finds
// the difference with the exact test and rebuilds.
bool HsdDevice::MatchesMIDIDeviceCharacteristics(MIDIDeviceRef device) const
{
    if (MIDIDeviceGetNumberOfEntities(device) != EntityCount())
        return false;
    for (size_t i = 0; i < EntityCount(); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        if (entity == 0)
            return false;
        const ItemCount sources = MIDIEntityGetNumberOfSources(entity);
        const ItemCount destinations = MIDIEntityGetNumberOfDestinations(entity);
        if (sources > 1 || destinations > 1)
            return false;
        if ((i < fPublishedSources && sources != 1) || (i < fPublishedDestinations && destinations != 1))
            return false;
    }
    return true;
}

// Pass 1 takes only a device remembered at this unit's own USB location. Any other pass also takes
// one with no usable location, or one whose location is not held by a unit it fits, so a unit
// moved to another socket can find its old device.
bool HsdDevice::MatchesMIDIDevice(MIDIDeviceRef device, int pass)
{
    if (!USBMIDIDevice::MatchesMIDIDevice(device, pass) || !MatchesMIDIDeviceCharacteristics(device))
        return false;
    SInt32 location = 0;
    const OSStatus status = MIDIObjectGetIntegerProperty(device, CFSTR("USBLocationID"), &location);
    // The property is signed but a location is not: one with its top bit set reads back negative,
    // and the cast restores it.
    if (pass == 1)
        return status == noErr && static_cast<UInt32>(location) == fDevInfo.LocationID();
    if (status == kUnknownProperty || status == kWrongPropertyType)
        return true;
    if (status != noErr)
        return false;
    // The unit that was at that location is gone, or is not one of these, or differs.
    USBMIDIDevice* there = fManager->GetDeviceAtLocationID(static_cast<UInt32>(location));
    auto* hsd = dynamic_cast<HsdDevice*>(there);
    // A fitting unit at the remembered location has the better claim, so the device is left to it.
    return hsd == nullptr || !hsd->MatchesMIDIDeviceCharacteristics(device);
}

MIDIDeviceRef HsdDevice::CreateMIDIDevice(MIDIDriverRef driver)
{
    io_name_t name = {};
    if (!DebugAssertKernSuccess(IORegistryEntryGetName(fService, name),
                                "IORegistryEntryGetName (fService, name) == KERN_SUCCESS"))
        return 0;
    CFHolder<CFStringRef> model(CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8));
    // Null when the registry name is not valid UTF-8; no device is made without a model.
    if (!model) {
        ReportFailedCheck("model.Get ()");
        return 0;
    }
    return CreateDeviceOfModel(driver, model.get());
}

// The exact test: a spare endpoint fails it as surely as a missing one.
bool HsdDevice::DeviceHasCorrectEndpoints(MIDIDeviceRef device) const
{
    if (MIDIDeviceGetNumberOfEntities(device) != EntityCount())
        return false;
    for (size_t i = 0; i < EntityCount(); ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, i);
        if (MIDIEntityGetNumberOfSources(entity) != (i < fPublishedSources ? 1u : 0u) ||
            MIDIEntityGetNumberOfDestinations(entity) != (i < fPublishedDestinations ? 1u : 0u))
            return false;
    }
    return true;
}

bool HsdDevice::AddDeviceEndpoints(MIDIDeviceRef device) const
{
    for (size_t i = 0; i < EntityCount(); ++i) {
        // Entity 0 is "Port 1" or "Port A". With at most eight ports the letters end at H.
        const std::string name = fNumericPortNames ? "Port " + std::to_string(i + 1)
                                                   : std::string("Port ") + static_cast<char>('A' + i);
        CFHolder<CFStringRef> entityName(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
        MIDIEntityRef entity = 0;
        const OSStatus status = MIDIDeviceAddEntity(device, entityName.get(), false, i < fPublishedSources ? 1 : 0,
                                                    i < fPublishedDestinations ? 1 : 0, &entity);
        if (status != noErr) {
            ReportFailedCheck("MIDIDeviceAddEntity (device, name, false, ...) == noErr", status);
            return false;
        }
    }
    return true;
}

bool HsdDevice::InitMIDIDevice()
{
    if (!USBMIDIDevice::InitMIDIDevice())
        return false;
    if (!DeviceHasCorrectEndpoints(fMIDIDevice)) {
        // All entities go, not just the wrong ones, because AddDeviceEndpoints numbers its ports
        // from the first entity and would otherwise append to the old ones.
        RemoveAllEntitiesFromDevice(fMIDIDevice);
        if (!AddDeviceEndpoints(fMIDIDevice))
            return false;
    }
    SetDeviceIcon(fMIDIDevice, zerv::kDeviceTypeHsd);
    // Runs over the real ports, not the published ones, so a source published only to accompany a
    // destination is never attached to the input pipe.
    for (size_t i = 0; i < fNumInputs || i < fNumOutputs; ++i) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(fMIDIDevice, i);
        if (entity == 0) {
            ReportFailedCheck("entity");
            return false;
        }
        if (i < fNumInputs) {
            const MIDIEndpointRef source = MIDIEntityGetSource(entity, 0);
            if (source == 0) {
                ReportFailedCheck("source");
                return false;
            }
            fInputPipes[0]->AttachEndpoint(fDriver, source, static_cast<int>(i));
        }
        if (i < fNumOutputs) {
            const MIDIEndpointRef destination = MIDIEntityGetDestination(entity, 0);
            if (destination == 0) {
                ReportFailedCheck("dest");
                return false;
            }
            fOutputPipes[0]->AttachEndpoint(fDriver, destination, static_cast<int>(i));
        }
    }
    // Comes last, when every real port has its endpoint; each failure above returns before the
    // configuration is finished.
    return FinishConfiguration(kAdvanceScheduleTimeMuSec);
}
