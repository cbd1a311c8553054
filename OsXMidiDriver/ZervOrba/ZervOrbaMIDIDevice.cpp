/*
 * Turns each published FireWire audio engine that offers MIDI or time code into a CoreMIDI device
 * and takes it away when the engine terminates. The manager builds a device and calls Initialize,
 * which reads the engine's id, opens one connection, starts the pipes and ends in InitMIDIDevice,
 * where the CoreMIDI entities are checked or rebuilt and tied to the pipes and the time-code
 * generator. Pipes and mapped time-code record depend on that one connection, so teardown stops
 * both users before closing it. The manager's list is shared with FlushAll under a mutex; devices
 * are initialized and deleted outside that lock.
 */
#include "ZervOrbaMIDIDevice.h"

#include "ZervOrbaMidiInterface.h"
#include "ZervOrbaPipes.h"

#include "Assertions.h"
#include "MIDIDriverCompat.h"
#include "RegistryProperties.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

const CFStringRef kGUIDProperty = CFSTR("com_zerv_FirewireGUID");
const CFStringRef kDefaultModelName = CFSTR("Orba");

} // namespace

// --- ZervOrbaMIDIDevice -------------------------------------------------------------

ZervOrbaMIDIDevice::ZervOrbaMIDIDevice(ZervMIDIDriver* driver, io_service_t service)
    : MIDIDriverDevice(driver), fIOService(service)
{
    IOObjectRetain(fIOService);
}

ZervOrbaMIDIDevice::~ZervOrbaMIDIDevice()
{
    // The order matters: the pipes use fConnection and the generator's thread reads the record
    // mapped through it, so both must be finished before the connection closes.
    StopPipes();
    fMTCGenerator.reset();
    Cleanup();
    if (fConnection != 0) {
        // The mapping of the record goes with the connection.
        IOServiceClose(fConnection);
        fConnection = 0;
    }
    fTimeInfo = nullptr;
    // Only the reference Initialize took is given back, and only once.
    if (fExtraServiceReference)
        DebugAssertKernSuccess(IOObjectRelease(fIOService), "IOObjectRelease (fIOService) == KERN_SUCCESS");
    // Balances the constructor's retain, whether or not Initialize was called or succeeded.
    DebugAssertKernSuccess(IOObjectRelease(fIOService), "IOObjectRelease (fIOService) == KERN_SUCCESS");
}

// Searches from the right, so earlier colons stay in the discarded part: "Engine:0:00A1" has its
// last colon at index 8 and gives "00A1". An id that ends in a colon gives an empty string, not
// null.
CFStringRef ZervOrbaMIDIDevice::GetGUID(io_service_t service)
{
    CFHolder<CFStringRef> uniqueID(CopyRegistryString(service, ZervOrbaMidi::kGlobalUniqueIDKey));
    if (!uniqueID)
        return nullptr;
    const std::string text = CFStringToUTF8(uniqueID.get());
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return nullptr;
    return CFStringCreateWithCString(nullptr, text.substr(colon + 1).c_str(), kCFStringEncodingUTF8);
}

bool ZervOrbaMIDIDevice::MatchesGUID(CFStringRef guid) const
{
    // Before Initialize has read an id, fGUID is empty and nothing matches.
    return fGUID && guid != nullptr && CFStringCompare(fGUID.get(), guid, 0) == kCFCompareEqualTo;
}

// A false return may leave the connection open or the pipes running; the destructor undoes
// whatever was reached, so the caller just deletes the device.
bool ZervOrbaMIDIDevice::Initialize()
{
    fGUID = CFHolder<CFStringRef>(GetGUID(fIOService));
    if (!fGUID) {
        ReportFailedCheck("fGUID.Get ()");
        return false;
    }
    if (!DebugAssertKernSuccess(
            IOServiceOpen(fIOService, mach_task_self(), ZervOrbaMidi::kUserClientType, &fConnection),
            "IOServiceOpen (fIOService, mach_task_self (), ZervOrbaMidi::kUserClientType, &fConnection) == "
            "KERN_SUCCESS")) {
        // Zero tells the destructor that there is no connection to close.
        fConnection = 0;
        return false;
    }
    if (!DebugAssertKernSuccess(IOObjectRetain(fIOService), "IOObjectRetain (fIOService) == KERN_SUCCESS"))
        return false;
    fExtraServiceReference = true;
    SInt32 midiSupported = 0;
    // A missing property and any value other than 2 both mean no MIDI port.
    fHasMIDIPort = ReadRegistryNumber(fIOService, ZervOrbaMidi::kMidiSupportedKey, midiSupported) &&
                   midiSupported == ZervOrbaMidi::kMidiPortSupported;
    if (fHasMIDIPort) {
        // Both pipes work over the same connection, and the input pipe is also handed the output
        // pipe. They are started here, before InitMIDIDevice attaches their endpoints.
        RCPtr<ZervOrbaOutputPipe> output(new ZervOrbaOutputPipe(fConnection));
        RCPtr<ZervOrbaInputPipe> input(new ZervOrbaInputPipe(fConnection, output));
        fInputPipes.push_back(input);
        fOutputPipes.push_back(output);
        input->Start();
        output->Start();
    }
    SInt32 timeCode = 0;
    fHasTimeCode = ReadRegistryNumber(fIOService, ZervOrbaMidi::kMidiTimeCodeGeneratedKey, timeCode) && timeCode != 0;
    // Comes last because it relies on the id, the two capability flags and the pipes set up above.
    return InitMIDIDevice();
}

void ZervOrbaMIDIDevice::SetOutputLatency(int microseconds)
{
    for (auto& pipe : fOutputPipes)
        pipe->SetOutputLatency(microseconds);
}

bool ZervOrbaMIDIDevice::MatchesMIDIDevice(MIDIDeviceRef device, int)
{
    CFStringRef guid = nullptr;
    if (MIDIObjectGetStringProperty(device, kGUIDProperty, &guid) != noErr)
        return false;
    // The property getter returns a string the caller must release; the holder does so after the
    // comparison.
    CFHolder<CFStringRef> held(guid);
    return MatchesGUID(guid);
}

MIDIDeviceRef ZervOrbaMIDIDevice::CreateMIDIDevice(MIDIDriverRef driver)
{
    CFHolder<CFStringRef> model(CopyRegistryString(fIOService, ZervOrbaMidi::kMidiModelNameKey));
    // The constant is copied so that the holder owns a reference it may release, just as with the
    // registry string.
    if (!model)
        model = CFHolder<CFStringRef>(CFStringCreateCopy(nullptr, kDefaultModelName));
    return CreateDeviceOfModel(driver, model.get());
}

// Checks the entity count, then the sources and destinations of each. It also records the entities
// it finds, which InitMIDIDevice uses when the stored device is kept as it is.
bool ZervOrbaMIDIDevice::DeviceHasCorrectEndpoints(MIDIDeviceRef device)
{
    const ItemCount expected = (fHasMIDIPort ? 1 : 0) + (fHasTimeCode ? 1 : 0);
    if (MIDIDeviceGetNumberOfEntities(device) != expected)
        return false;
    // The MIDI entity comes first, in the order AddDeviceEndpoints creates them: with both
    // features sync is at index 1, with time code alone it is at index 0.
    ItemCount index = 0;
    if (fHasMIDIPort) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, index++);
        if (fMIDIEntity == 0)
            fMIDIEntity = entity;
        if (MIDIEntityGetNumberOfSources(entity) != 1 || MIDIEntityGetNumberOfDestinations(entity) != 1)
            return false;
    }
    if (fHasTimeCode) {
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, index);
        if (fSyncEntity == 0)
            fSyncEntity = entity;
        if (MIDIEntityGetNumberOfSources(entity) != 1 || MIDIEntityGetNumberOfDestinations(entity) != 0)
            return false;
    }
    return true;
}

void ZervOrbaMIDIDevice::AddDeviceEndpoints(MIDIDeviceRef device)
{
    // The preceding check may have stored entities that have since been removed from the device,
    // so both are forgotten before new ones are made.
    fMIDIEntity = 0;
    fSyncEntity = 0;
    if (fHasMIDIPort)
        MIDIDeviceAddEntity(device, CFSTR("MIDI Port"), false, 1, 1, &fMIDIEntity);
    if (fHasTimeCode) {
        MIDIDeviceAddEntity(device, CFSTR("Sync Port"), true, 1, 0, &fSyncEntity);
        MIDIObjectSetIntegerProperty(device, *g_kMIDIPropertyTransmitsMTC, 1);
        MIDIObjectSetIntegerProperty(fSyncEntity, kMIDIPropertyIsEmbeddedEntity, 1);
        MIDIObjectSetIntegerProperty(fSyncEntity, *g_kMIDIPropertyTransmitsNotes, 0);
        MIDIObjectSetIntegerProperty(fSyncEntity, *g_kMIDIPropertyReceivesNotes, 0);
        // Channel properties are bitmaps with one bit per channel; 0 means none, as time code
        // belongs to no channel.
        MIDIObjectSetIntegerProperty(fSyncEntity, *g_kMIDIPropertyTransmitChannels, 0);
        MIDIObjectSetIntegerProperty(fSyncEntity, kMIDIPropertyReceiveChannels, 0);
    }
}

// On any failure fTimeInfo stays null, and InitMIDIDevice then goes on without a generator.
void ZervOrbaMIDIDevice::MapSMPTETimeInfoAddress()
{
    namespace smpte = ZervOrbaMidi::smpte;
    if (fTimeInfo != nullptr)
        return;
    mach_vm_address_t address = 0;
    mach_vm_size_t size = 0;
    if (IOConnectMapMemory(fConnection, smpte::kMemoryType, mach_task_self(), &address, &size, kIOMapAnywhere) !=
        KERN_SUCCESS)
        return;
    auto* record = reinterpret_cast<Byte*>(address);
    UInt32 version = 0;
    // The version is read only from a mapping of the right size; otherwise it stays 0 and the test
    // below rejects the mapping.
    if (size == smpte::kRecordSize)
        std::memcpy(&version, record + smpte::kVersionOffset, sizeof version);
    // Another layout is never read.
    if (size != smpte::kRecordSize || version != smpte::kVersion) {
        IOConnectUnmapMemory(fConnection, smpte::kMemoryType, mach_task_self(), address);
        return;
    }
    fTimeInfo = record;
    fTimeInfoAddress = address;
}

bool ZervOrbaMIDIDevice::InitMIDIDevice()
{
    if (!MIDIDriverDevice::InitMIDIDevice())
        return false;
    // A device kept from an earlier run may have another shape, for instance one entity where the
    // engine now needs two; its entities are then replaced as a whole.
    if (!DeviceHasCorrectEndpoints(fMIDIDevice)) {
        RemoveAllEntitiesFromDevice(fMIDIDevice);
        AddDeviceEndpoints(fMIDIDevice);
    }
    // This is what MatchesMIDIDevice reads to recognise the device again.
    MIDIObjectSetStringProperty(fMIDIDevice, kGUIDProperty, fGUID.get());
    if (fHasMIDIPort) {
        const MIDIEndpointRef source = MIDIEntityGetSource(fMIDIEntity, 0);
        if (source == 0) {
            ReportFailedCheck("source");
            return false;
        }
        const MIDIEndpointRef destination = MIDIEntityGetDestination(fMIDIEntity, 0);
        if (destination == 0) {
            ReportFailedCheck("dest");
            return false;
        }
        // Index 0 exists because Initialize adds one pipe of each kind exactly when fHasMIDIPort
        // is set.
        fInputPipes[0]->AttachEndpoint(fDriver, source, 0);
        fOutputPipes[0]->AttachEndpoint(fDriver, destination, 0);
    }
    if (fHasTimeCode) {
        MapSMPTETimeInfoAddress();
        const MIDIEndpointRef sync = MIDIEntityGetSource(fSyncEntity, 0);
        // A missing record or sync source doesn't fail the device: the MIDI port still works, and
        // HasTimeCode answers false.
        if (fTimeInfo != nullptr && sync != 0) {
            fMTCGenerator = std::make_unique<MTCGenerator>(fTimeInfo, sync);
            fMTCGenerator->Start();
        }
    }
    // Asks the MIDI server to hand over scheduled output 3500 microseconds, or 3.5 ms, ahead of
    // its time.
    if (const OSStatus status =
            MIDIObjectSetIntegerProperty(fMIDIDevice, kMIDIPropertyAdvanceScheduleTimeMuSec, kAdvanceScheduleTimeMuSec);
        status != noErr) {
        ReportFailedCheck("MIDIObjectSetIntegerProperty (fMIDIDevice, kMIDIPropertyAdvanceScheduleTimeMuSec, 3500) == "
                          "noErr",
                          status);
        return false;
    }
    // Goes online only after endpoints, generator and schedule property are in place.
    SetOnline(true);
    return true;
}

// --- ZervOrbaMIDIDeviceMgr ----------------------------------------------------------

ZervOrbaMIDIDeviceMgr::ZervOrbaMIDIDeviceMgr(ZervMIDIDriver* driver, const char* className)
    : IOServiceClient(CFRunLoopGetCurrent(), IOServiceMatching(className)), fDriver(driver)
{
    // Scanning waits for the constructor body because a virtual call made while the base is being
    // built would not reach this class's ServicePublished, which also needs fDriver.
    ScanServices();
}

ZervOrbaMIDIDeviceMgr::~ZervOrbaMIDIDeviceMgr()
{
    std::vector<ZervOrbaMIDIDevice*> devices;
    {
        // The list is emptied under the lock and the devices are deleted after it is released, so
        // FlushAll neither sees a dying device nor waits for its threads to end.
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        devices.swap(fDevices);
    }
    for (ZervOrbaMIDIDevice* device : devices)
        delete device;
}

void ZervOrbaMIDIDeviceMgr::ServicePublished(io_service_t service)
{
    SInt32 midiSupported = 0;
    SInt32 timeCode = 0;
    const bool hasMIDI = ReadRegistryNumber(service, ZervOrbaMidi::kMidiSupportedKey, midiSupported) &&
                         midiSupported == ZervOrbaMidi::kMidiPortSupported;
    const bool hasTimeCode = ReadRegistryNumber(service, ZervOrbaMidi::kMidiTimeCodeGeneratedKey, timeCode) && timeCode != 0;
    if (!hasMIDI && !hasTimeCode)
        return;
    auto device = std::make_unique<ZervOrbaMIDIDevice>(fDriver, service);
    // If this fails, the unique_ptr deletes the half-built device, which never enters the list.
    if (!device->Initialize())
        return;
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    fDevices.push_back(device.release());
}

// Finds the device by the engine's id rather than by comparing service handles.
void ZervOrbaMIDIDeviceMgr::ServiceTerminated(io_service_t service)
{
    CFHolder<CFStringRef> guid(ZervOrbaMIDIDevice::GetGUID(service));
    if (!guid)
        return;
    ZervOrbaMIDIDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        auto found = std::find_if(fDevices.begin(), fDevices.end(),
                                  [&](ZervOrbaMIDIDevice* candidate) { return candidate->MatchesGUID(guid.get()); });
        if (found == fDevices.end())
            return;
        device = *found;
        // Once erased under the lock the device is out of FlushAll's reach, so the slower deletion
        // can follow unlocked.
        fDevices.erase(found);
    }
    delete device;
}

void ZervOrbaMIDIDeviceMgr::FlushAll()
{
    // Held for the whole loop: ServiceTerminated needs the same lock to take a device off the
    // list, so none is deleted while being flushed.
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    for (ZervOrbaMIDIDevice* device : fDevices)
        device->FlushAll();
}

size_t ZervOrbaMIDIDeviceMgr::DeviceCount() const
{
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    return fDevices.size();
}
