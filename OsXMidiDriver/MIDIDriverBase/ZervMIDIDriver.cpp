#include "ZervMIDIDriver.h"

#include "DriverConstants.h"
#include "Log.h"
#include "MIDIDriverDevice.h"
#include "MIDIPipe.h"

#include <cstdint>

namespace {

Byte CableOf(void* refCon2)
{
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
    // TODO(#17, #16): delete the FireWire device manager, then the USB device manager,
    // then the bus-frame calibration manager, whichever Stop left.
    Log("ZervMIDIDriver::~ZervMIDIDriver\n");
}

OSStatus ZervMIDIDriver::Start(MIDIDeviceListRef devices)
{
    if (fStarted)
        Stop();
    Log("ZervMIDIDriver::Start\n");
    fStarted = true;
    const ItemCount count = MIDIDeviceListGetNumberOfDevices(devices);
    for (ItemCount i = 0; i < count; ++i) {
        const MIDIDeviceRef device = MIDIDeviceListGetDevice(devices, i);
        MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, 1);
        SInt32 type = 0;
        if (MIDIObjectGetIntegerProperty(device, CFSTR(zerv::kPropertyDeviceType), &type) == noErr) {
            MIDIDriverDevice::SetDeviceIcon(device, type);
            MIDIDriverDevice::ClearEditorAppProperty(device, type);
        }
    }
    // TODO(#16, #17): create the bus-frame calibration manager on this run loop, the
    // FireWire device manager (class "com_zerv_driver_FWA_Engine") and the USB device
    // manager, then block in kStartupBlockingCFRunLoopMode for up to 5 s until every
    // USB device is configured. Until then no device is published.
    return noErr;
}

OSStatus ZervMIDIDriver::Stop()
{
    Log("ZervMIDIDriver::Stop\n");
    // TODO(#16, #17): delete the USB device manager, then the FireWire device manager
    // (their devices and pipes with them); the calibration manager stays.
    fStarted = false;
    return noErr;
}

OSStatus ZervMIDIDriver::Send(const MIDIPacketList* packets, void* refCon1, void* refCon2)
{
    if (refCon1 == nullptr)
        return kMIDIUnknownEndpoint;
    static_cast<MIDIOutputPipe*>(static_cast<MIDIPipe*>(refCon1))->Send(packets, CableOf(refCon2));
    return noErr;
}

OSStatus ZervMIDIDriver::Flush(MIDIEndpointRef destination, void* refCon1, void* refCon2)
{
    if (destination == 0) {
        // TODO(#16, #17): FlushAll on the USB device manager and then on the FireWire
        // device manager, each only when it exists (none before Start or after Stop).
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
        std::lock_guard<std::mutex> lock(fEnabledSourcesMutex);
        if (enabled)
            fEnabledSources.insert(source);
        else if (fEnabledSources.erase(source) == 0)
            return noErr;
    }
    void* refCon1 = nullptr;
    void* refCon2 = nullptr;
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
