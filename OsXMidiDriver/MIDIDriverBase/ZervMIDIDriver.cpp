/*
 * Connects the MIDI server's calls to the device managers and pipes. Start builds the managers and
 * then waits for USB devices to configure; Stop takes them down again. Send, Flush and
 * EnableSource reach a pipe directly through the endpoint's refCons, without going through a
 * manager. Enabled sources are kept apart from the pipes, so an enable that comes before its pipe
 * is not lost.
 */
#include "ZervMIDIDriver.h"

#include "BusFrameCalibrator.h"
#include "DriverConstants.h"
#include "Log.h"
#include "MIDIDriverDevice.h"
#include "MIDIPipe.h"
#include "USBMIDIDevice.h"
#include "ZervOrbaMIDIDevice.h"
#include "ZervOrbaMidiInterface.h"

#include <cstdint>

namespace {

Byte CableOf(void* refCon2)
{
    // The cable index was stored as the pointer's own value, not as an address, so the pointer is
    // converted and never dereferenced.
    return static_cast<Byte>(reinterpret_cast<uintptr_t>(refCon2) & 0xFF);
}

} // namespace

CFUUIDRef ZervMIDIDriver::FactoryID()
{
    // 7A8C2E14-5B3D-4F60-9E21-C4D0B6A83F57
    static const CFUUIDRef sFactoryID = CFUUIDGetConstantUUIDWithBytes(
        nullptr, 0x7A, 0x8C, 0x2E, 0x14, 0x5B, 0x3D, 0x4F, 0x60, 0x9E, 0x21, 0xC4, 0xD0, 0xB6, 0xA8, 0x3F, 0x57);
    return sFactoryID;
}

ZervMIDIDriver::ZervMIDIDriver() : MIDIDriver(FactoryID())
{
    Log("ZervMIDIDriver::ZervMIDIDriver\n");
}

ZervMIDIDriver::~ZervMIDIDriver()
{
    // The USB manager was given a plain pointer to the calibration manager, so it must be gone
    // before that one is deleted.
    DeleteDeviceManagers();
    fCalibrationManager.reset();
    Log("ZervMIDIDriver::~ZervMIDIDriver\n");
}

void ZervMIDIDriver::DeleteDeviceManagers()
{
    std::unique_ptr<USBMIDIDeviceManager> usb;
    std::unique_ptr<ZervOrbaMIDIDeviceMgr> firewire;
    {
        // Only the pointers move under the lock. Deleting devices and pipes can take long and wait
        // for server calls, and a Flush of everything would be held up on this mutex meanwhile.
        std::lock_guard<std::mutex> lock(fManagersMutex);
        usb = std::move(fUSBManager);
        firewire = std::move(fFWManager);
    }
    // Deleting a manager deletes its devices and their pipes.
    usb.reset();
    firewire.reset();
}

OSStatus ZervMIDIDriver::Start(MIDIDeviceListRef devices)
{
    // Stopping first also removes the old USB manager before the calibration manager it points to
    // is replaced below.
    if (fStarted)
        Stop();
    Log("ZervMIDIDriver::Start\n");
    fStarted = true;
    const ItemCount count = MIDIDeviceListGetNumberOfDevices(devices);
    for (ItemCount i = 0; i < count; ++i) {
        const MIDIDeviceRef device = MIDIDeviceListGetDevice(devices, i);
        // Devices remembered by the server start out offline, before any manager has looked for
        // the hardware.
        MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, 1);
        SInt32 type = 0;
        // A device without the type property is left with its icon and editor property untouched.
        if (MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), &type) == noErr) {
            MIDIDriverDevice::SetDeviceIcon(device, type);
            MIDIDriverDevice::ClearEditorAppProperty(device, type);
        }
    }
    // It is given the run loop of the thread that calls Start, so Start must be called on the
    // driver thread.
    fCalibrationManager = std::make_unique<BusFrameCalibratorMgr>(CFRunLoopGetCurrent());
    auto firewire = std::make_unique<ZervOrbaMIDIDeviceMgr>(this, ZervOrbaMidi::kEngineClass);
    {
        std::lock_guard<std::mutex> lock(fManagersMutex);
        fFWManager = std::move(firewire);
    }
    // Creating a manager scans the services present and creates their devices.
    auto usb = std::make_unique<USBMIDIDeviceManager>(this, fCalibrationManager.get());
    // Taken before the move empties the local pointer. The wait below then runs without the mutex,
    // so a Flush is not blocked for up to five seconds.
    USBMIDIDeviceManager* manager = usb.get();
    {
        std::lock_guard<std::mutex> lock(fManagersMutex);
        fUSBManager = std::move(usb);
    }
    manager->BlockToConfigureDevices(kBlockingStartupSeconds);
    return noErr;
}

OSStatus ZervMIDIDriver::Stop()
{
    Log("ZervMIDIDriver::Stop\n");
    DeleteDeviceManagers();
    fStarted = false;
    return noErr;
}

OSStatus ZervMIDIDriver::Send(const MIDIPacketList* packets, void* refCon1, void* refCon2)
{
    if (refCon1 == nullptr)
        return kMIDIUnknownEndpoint;
    // The first cast must name MIDIPipe, the type AttachEndpoint stored. The second is unchecked
    // and relies on the server passing a destination's refCon here.
    static_cast<MIDIOutputPipe*>(static_cast<MIDIPipe*>(refCon1))->Send(packets, CableOf(refCon2));
    return noErr;
}

OSStatus ZervMIDIDriver::Flush(MIDIEndpointRef destination, void* refCon1, void* refCon2)
{
    // The lock is held through both flushes, so DeleteDeviceManagers cannot take a manager away
    // halfway.
    if (destination == 0) {
        // No manager before Start, after Stop, or when Start was abandoned.
        std::lock_guard<std::mutex> lock(fManagersMutex);
        if (fFWManager)
            fFWManager->FlushAll();
        if (fUSBManager)
            fUSBManager->FlushAll();
        return noErr;
    }
    if (refCon1 == nullptr)
        return kMIDIUnknownEndpoint;
    static_cast<MIDIOutputPipe*>(static_cast<MIDIPipe*>(refCon1))->Flush(CableOf(refCon2));
    return noErr;
}

OSStatus ZervMIDIDriver::EnableSource(MIDIEndpointRef source, bool enabled)
{
    {
        // The set is updated before the refCons are read, so a pipe attached later finds the
        // source enabled through SourceIsEnabled. The lock ends before the pipe is called, as
        // starting or stopping input may take time.
        std::lock_guard<std::mutex> lock(fEnabledSourcesMutex);
        if (enabled)
            fEnabledSources.insert(source);
        else if (fEnabledSources.erase(source) == 0)
            return noErr;
    }
    void* refCon1 = nullptr;
    void* refCon2 = nullptr;
    // Having no pipe is not an error: the source stays recorded and noErr is returned.
    if (MIDIEndpointGetRefCons(source, &refCon1, &refCon2) != noErr || refCon1 == nullptr)
        return noErr;
    auto* pipe = static_cast<MIDIInputPipe*>(static_cast<MIDIPipe*>(refCon1));
    if (enabled)
        pipe->EnableSource();
    else
        pipe->DisableSource();
    return noErr;
}

bool ZervMIDIDriver::SourceIsEnabled(MIDIEndpointRef source) const
{
    std::lock_guard<std::mutex> lock(fEnabledSourcesMutex);
    return fEnabledSources.count(source) != 0;
}

void ZervMIDIDriver::ClaimDevice(MIDIDeviceRef device)
{
    // The claimed set has no lock, so claims, releases and lookups must all stay on the driver
    // thread.
    fClaimedDevices.insert(device);
}

void ZervMIDIDriver::ReleaseDevice(MIDIDeviceRef device)
{
    fClaimedDevices.erase(device);
}

bool ZervMIDIDriver::IsDeviceClaimed(MIDIDeviceRef device) const
{
    return fClaimedDevices.count(device) != 0;
}
