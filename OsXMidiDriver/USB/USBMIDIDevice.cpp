#include "USBMIDIDevice.h"

#include "Assertions.h"
#include "DriverConstants.h"
#include "Log.h"
#include "RackmountDevice.h"
#include "UserClientCalls.h"
#include "ZervMIDIDriver.h"

#include "CFNumber.h"

#include <algorithm>

namespace {

// Room for the units of a busy desk before the list grows.
constexpr size_t kInitialDeviceCapacity = 16;

// A registry number as a signed 32-bit value; false when missing or of another type.
bool ReadRegistryNumber(io_service_t service, const char* key, SInt32& value)
{
    CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
    CFHolder<CFTypeRef> property(IORegistryEntryCreateCFProperty(service, name.get(), nullptr, 0));
    if (!property || CFGetTypeID(property.get()) != CFNumberGetTypeID())
        return false;
    return CFNumberGetValue(static_cast<CFNumberRef>(property.get()), kCFNumberSInt32Type, &value);
}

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
        fConnection = 0;
        return false;
    }
    if (!DebugAssertKernSuccess(IOObjectRetain(fService), "IOObjectRetain (fService) == KERN_SUCCESS"))
        return false;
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
    return read == ours || read == SwapHalves(ours);
}

void USBMIDIDevice::Cleanup()
{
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
    ScanServices();
}

USBMIDIDeviceManager::~USBMIDIDeviceManager()
{
    std::vector<USBMIDIDevice*> devices;
    {
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        devices.swap(fDevices);
    }
    for (USBMIDIDevice* device : devices)
        delete device;
}

void USBMIDIDeviceManager::ServicePublished(io_service_t service)
{
    SInt32 version = 0;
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
    USBMIDIDevice* device = nullptr;
    switch (subclass) {
    case ZervUSB::kRackmount:
        device = new RackmountDevice(this, fDriver, service, fCalibrationManager);
        break;
    // TODO(#17): subclass 2 (SkiffwayDevice) and 3 (HsdDevice) make their families'
    // devices; until they exist, those units are left alone.
    default:
        return;
    }
    if (!device->Initialize()) {
        delete device;
        return;
    }
    std::lock_guard<std::mutex> lock(fDevicesMutex);
    if (fDevices.empty())
        fDevices.reserve(kInitialDeviceCapacity);
    fDevices.push_back(device);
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
            return candidate->DeviceInfo().UniqueID() == static_cast<UInt32>(uniqueID);
        });
        if (found == fDevices.end())
            return;
        device = *found;
        fDevices.erase(found);
    }
    if (!device->DeviceDoneConfiguring())
        LowerUnconfiguredCount();
    delete device;
}

void USBMIDIDeviceManager::RemoveDevice(USBMIDIDevice* device)
{
    {
        std::lock_guard<std::mutex> lock(fDevicesMutex);
        auto found = std::find(fDevices.begin(), fDevices.end(), device);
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
    CFHolder<CFStringRef> mode(CFRunLoopCopyCurrentMode(fRunLoop.get()));
    if (mode && CFStringCompare(mode.get(), kStartupBlockingCFRunLoopMode, 0) == kCFCompareEqualTo)
        CFRunLoopStop(fRunLoop.get());
}

void USBMIDIDeviceManager::BlockToConfigureDevices(CFTimeInterval seconds)
{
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
        if (device->DeviceInfo().LocationID() == locationID)
            return device;
    }
    return nullptr;
}
