// A driver module for the plug-in host's tests: publishes one device with one
// entity, and sends whatever reaches its destination back out of its source.

#include "InProcessMIDIDriver.h"

namespace {

class LoopbackDriver : public InProcessMIDIDriver {
public:
    OSStatus Start(MIDIDeviceListRef devList) override
    {
        MIDIDeviceRef device = MIDIDeviceListGetDevice(devList, 0);
        if (device == 0) {
            MIDIDeviceCreate(Reference(), CFSTR("Loopback"), CFSTR("Zerv"), CFSTR("Loop"), &device);
            MIDIDeviceAddEntity(device, CFSTR("Loop"), 1, 1, 1, nullptr);
            MIDISetupAddDevice(device);
        }
        const MIDIEntityRef entity = MIDIDeviceGetEntity(device, 0);
        source_ = MIDIEntityGetSource(entity, 0);
        MIDIEndpointSetRefCons(MIDIEntityGetDestination(entity, 0), this, nullptr);
        MIDIObjectSetIntegerProperty(device, kMIDIPropertyOffline, 0);
        return noErr;
    }

    OSStatus Send(const MIDIPacketList* list, void* refCon1, void*) override
    {
        if (refCon1 != this)
            return kMIDIUnknownEndpoint;
        return MIDIReceived(source_, list);
    }

private:
    MIDIEndpointRef source_ = 0;
};

} // namespace

extern "C" void* NewTestLoopback(CFAllocatorRef, CFUUIDRef typeUUID)
{
    if (!CFUUIDEqual(typeUUID, kMIDIDriverTypeID))
        return nullptr;
    return (new LoopbackDriver)->Reference();
}
