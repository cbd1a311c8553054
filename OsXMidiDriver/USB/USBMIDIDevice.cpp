/*
 * Turns each matching kernel service into a device object of the right family and carries it from
 * discovery through calibration to removal. A published service passes the version check, is built
 * according to its subclass, initialized, then listed and counted as unconfigured. The calibration
 * message later drives its configuration, and FinishConfiguration reports back so that the count
 * falls. When the count reaches zero, a blocking start-up wait ends early. The list is shared with
 * MIDI-server threads, so a device is taken out under the mutex before it is deleted.
 */
#include "USBMIDIDevice.h"

#include "Assertions.h"
#include "DriverConstants.h"
#include "Log.h"
#include "RegistryProperties.h"
#include "HsdDevice.h"
#include "RackmountDevice.h"
#include "SkiffwayDevice.h"
#include "ThrownError.h"
#include "UserClientCalls.h"
#include "ZervMIDIDriver.h"

#include <algorithm>
#include <memory>

namespace {

// Room for the units of a busy desk before the list grows.
constexpr size_t kInitialDeviceCapacity = 16;

// Swaps the two bytes inside each 16-bit half and leaves the halves in place: 0x12345678 becomes
// 0x34127856.
UInt32 SwapHalves(UInt32 value)
{
    const auto swap16 = [](UInt32 half) { return ((half & 0xFF) << 8) | ((half >> 8) & 0xFF); };
    return (swap16(value >> 16) << 16) | swap16(value & 0xFFFF);
}

} // namespace

// --- USBMIDIDevice ------------------------------------------------------------------

USBMIDIDevice::USBMIDIDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                             BusFrameCalibratorMgr* calibrationManager)
    : MIDIDriverDevice(driver), fManager(manager), fService(service), fCalibrationManager(calibrationManager)
{
    // This reference lasts until the destructor and is separate from the one Initialize takes,
    // which Cleanup gives back.
    IOObjectRetain(fService);
}

USBMIDIDevice::~USBMIDIDevice()
{
    DebugAssertKernSuccess(IOObjectRelease(fService), "IOObjectRelease (fService) == KERN_SUCCESS");
}

bool USBMIDIDevice::Initialize()
{
    if (!DebugAssertKernSuccess(IOServiceOpen(fService, mach_task_self(), ZervUSB::kUserClientType, &fConnection),
                                "IOServiceOpen (fService.Get(), mach_task_self_, ZervUSB::kUserClientType, "
                                "&fConnection) == KERN_SUCCESS")) {
        // Zero marks the connection as not open, which is what Cleanup tests before closing it.
        fConnection = 0;
        return false;
    }
    if (!DebugAssertKernSuccess(IOObjectRetain(fService), "IOObjectRetain (fService) == KERN_SUCCESS"))
        return false;
    // Set only once the retain has succeeded, so Cleanup never releases a reference that was not
    // taken.
    fExtraServiceReference = true;
    fCalibrator = fCalibrationManager->GetCalibrator(this);
    if (fCalibrator == nullptr) {
        ReportFailedCheck("fCalibrator");
        return false;
    }
    size_t size = sizeof fDevInfo.bytes;
    if (!DebugAssertKernSuccess(StructureO(fConnection, ZervUSB::kGetDeviceInfo, &size, fDevInfo.bytes),
                                "StructureO (fConnection, ZervUSB::kGetDeviceInfo, &size, &fDevInfo) == "
                                "KERN_SUCCESS"))
        return false;
    // A shorter reply leaves bytes the driver would read unset.
    if (size != sizeof fDevInfo.bytes) {
        ReportFailedCheck("size == sizeof (fDevInfo)", static_cast<long>(size));
        return false;
    }
    return true;
}

bool USBMIDIDevice::InitMIDIDevice()
{
    if (!MIDIDriverDevice::InitMIDIDevice())
        return false;
    MIDIObjectSetIntegerProperty(fMIDIDevice, CFSTR("USBVendorProduct"), kVendorProduct);
    MIDIObjectSetIntegerProperty(fMIDIDevice, CFSTR("USBLocationID"), static_cast<SInt32>(fDevInfo.LocationID()));
    return true;
}

bool USBMIDIDevice::MatchesMIDIDevice(MIDIDeviceRef device, int)
{
    SInt32 value = 0;
    if (MIDIObjectGetIntegerProperty(device, CFSTR("USBVendorProduct"), &value) != noErr)
        return false;
    const auto read = static_cast<UInt32>(value);
    const auto ours = static_cast<UInt32>(kVendorProduct);
    // The stored value may hold the bytes of each half in the other order, so both forms match. A
    // device without the property has already been turned down.
    return read == ours || read == SwapHalves(ours);
}

bool USBMIDIDevice::ConfigureWhenCalibrated(UInt32 type, bool& configured)
{
    // Later calibration messages find `configured` set and change nothing, so a successful set-up
    // runs once.
    if (type != kBusCalibrated || configured)
        return true;
    if (InitMIDIDevice()) {
        configured = true;
        return true;
    }
    // RemoveDevice also lowers the count for a unit not yet configured, so start-up does not wait
    // for one that failed.
    fManager->RemoveDevice(this);
    return false;
}

bool USBMIDIDevice::FinishConfiguration(SInt32 advanceScheduleTimeMuSec)
{
    if (const OSStatus status =
            MIDIObjectSetIntegerProperty(fMIDIDevice, kMIDIPropertyAdvanceScheduleTimeMuSec, advanceScheduleTimeMuSec);
        status != noErr) {
        ReportFailedCheck("MIDIObjectSetIntegerProperty (fMIDIDevice, kMIDIPropertyAdvanceScheduleTimeMuSec, 7000) == "
                          "noErr",
                          status);
        return false;
    }
    // Online comes before the manager is told: for the last device that call may stop the blocking
    // run loop, and start-up then continues with the unit already online.
    SetOnline(true);
    fManager->DeviceDoneConfiguring(this);
    return true;
}

void USBMIDIDevice::Cleanup()
{
    // The pipes go first because they use the calibrator and the connection given up below.
    StopPipes();
    MIDIDriverDevice::Cleanup();
    if (fCalibrator != nullptr) {
        fCalibrator->RemoveMIDIDevice(this);
        fCalibrator = nullptr;
    }
    if (fConnection != 0) {
        IOServiceClose(fConnection);
        fConnection = 0;
    }
    if (fExtraServiceReference) {
        fExtraServiceReference = false;
        DebugAssertKernSuccess(IOObjectRelease(fService), "IOObjectRelease (fService) == KERN_SUCCESS");
    }
}

// --- USBMIDIDeviceManager -----------------------------------------------------------

USBMIDIDeviceManager::USBMIDIDeviceManager(ZervMIDIDriver* driver, BusFrameCalibratorMgr* calibrationManager)
    : IOServiceClient(CFRunLoopGetCurrent(), IOServiceMatching(ZervUSB::kServiceClass)), fDriver(driver),
      fCalibrationManager(calibrationManager),
      fRunLoop(static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(CFRunLoopGetCurrent()))))
{
    // Runs in the body, when the fields and this class's overrides are in place; virtual calls
    // made from the base constructor would not reach them.
    ScanServices();
}

USBMIDIDeviceManager::~USBMIDIDeviceManager()
{
    std::vector<USBMIDIDevice*> devices;
    {
        // Waits for a running FlushAll to finish, and later ones find an empty list. The devices
        // are then deleted outside the lock, which is not recursive and would deadlock if a
        // deletion came back to the manager.
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        devices.swap(fDevices);
    }
    for (USBMIDIDevice* device : devices)
        delete device;
}

void USBMIDIDeviceManager::ServicePublished(io_service_t service)
{
    SInt32 version = 0;
    // A service with a missing or different version is skipped without a report.
    if (ReadRegistryNumber(service, ZervUSB::kKextVersionKey, version) && version == ZervUSB::kKextVersion)
        UseDevice(service);
}

void USBMIDIDeviceManager::UseDevice(io_service_t service)
{
    SInt32 subclass = 0;
    if (!ReadRegistryNumber(service, ZervUSB::kSubclassKey, subclass)) {
        ReportFailedCheck("subclass");
        return;
    }
    std::unique_ptr<USBMIDIDevice> device;
    switch (subclass) {
    case ZervUSB::kRackmount:
        device = std::make_unique<RackmountDevice>(this, fDriver, service, fCalibrationManager);
        break;
    case ZervUSB::kSkiffway:
        device = std::make_unique<SkiffwayDevice>(this, fDriver, service, fCalibrationManager);
        break;
    case ZervUSB::kHsd:
        device = std::make_unique<HsdDevice>(this, fDriver, service, fCalibrationManager);
        break;
    default:
        // A subclass with no family here is passed over silently, while a missing subclass key is
        // reported above.
        return;
    }
    // A device whose set-up throws goes as the exception passes; the units after it
    // are still served (the first scan runs inside the driver's start-up).
    try {
        // On failure or a throw the unique_ptr still owns the device and deletes it before it is
        // listed or counted.
        if (!device->Initialize())
            return;
    } catch (const ThrownError& error) {
        error.Assert();
        return;
    }
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    if (fDevices.empty())
        fDevices.reserve(kInitialDeviceCapacity);
    // Ownership passes to the list, which holds plain pointers: whoever takes a device out becomes
    // responsible for it.
    fDevices.push_back(device.release());
    ++fUnconfiguredCount;
}

void USBMIDIDeviceManager::ServiceTerminated(io_service_t service)
{
    SInt32 uniqueID = 0;
    if (!ReadRegistryNumber(service, ZervUSB::kUniqueIDKey, uniqueID)) {
        ReportFailedCheck("uniqueID");
        return;
    }
    USBMIDIDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        auto found = std::find_if(fDevices.begin(), fDevices.end(), [&](USBMIDIDevice* candidate) {
            // The unit is recognised by the ID it gave in its device info, compared with the ID in
            // the registry.
            return candidate->DeviceInfo().UniqueID() == static_cast<UInt32>(uniqueID);
        });
        if (found == fDevices.end())
            return;
        device = *found;
        fDevices.erase(found);
    }
    // Asked before the delete. A configured unit has already lowered the count through
    // DeviceDoneConfiguring, so only one that left earlier lowers it here.
    if (!device->DeviceDoneConfiguring())
        LowerUnconfiguredCount();
    delete device;
}

void USBMIDIDeviceManager::RemoveDevice(USBMIDIDevice* device)
{
    {
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        auto found = std::find(fDevices.begin(), fDevices.end(), device);
        // A device no longer listed returns before the count is touched, so a repeated call cannot
        // lower it twice.
        if (found == fDevices.end())
            return;
        fDevices.erase(found);
    }
    if (!device->DeviceDoneConfiguring())
        LowerUnconfiguredCount();
}

void USBMIDIDeviceManager::DeviceDoneConfiguring(USBMIDIDevice*)
{
    LowerUnconfiguredCount();
}

void USBMIDIDeviceManager::LowerUnconfiguredCount()
{
    if (--fUnconfiguredCount != 0)
        return;
    // The run loop is stopped only while it runs in the blocking start-up mode. Stopping it in
    // another mode would end the driver thread's ordinary run instead of the wait.
    CFHolder<CFStringRef> mode(CFRunLoopCopyCurrentMode(fRunLoop.get()));
    if (mode && CFStringCompare(mode.get(), kStartupBlockingCFRunLoopMode, 0) == kCFCompareEqualTo)
        CFRunLoopStop(fRunLoop.get());
}

void USBMIDIDeviceManager::BlockToConfigureDevices(CFTimeInterval seconds)
{
    // With nothing to configure no one would stop the loop, and the wait could last the full time.
    // Passing false keeps it running after each handled source, until LowerUnconfiguredCount stops
    // it or the time is up.
    if (fUnconfiguredCount != 0)
        CFRunLoopRunInMode(kStartupBlockingCFRunLoopMode, seconds, false);
}

void USBMIDIDeviceManager::FlushAll()
{
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    for (USBMIDIDevice* device : fDevices)
        device->FlushAll();
}

USBMIDIDevice* USBMIDIDeviceManager::GetDeviceAtLocationID(UInt32 locationID) const
{
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    for (USBMIDIDevice* device : fDevices) {
        // The lock ends with the return and the pointer carries no reference, so it is good only
        // until the device is removed.
        if (device->DeviceInfo().LocationID() == locationID)
            return device;
    }
    return nullptr;
}
