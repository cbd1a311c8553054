/*
 * Bridges the C function table of a MIDI driver to a C++ object. A call arrives at one of the
 * static entries with the driver reference, Self recovers the object from the handle that
 * reference points into, and the entry forwards to a member function. One table serves all
 * instances, so the handle alone tells them apart. The virtual functions here accept their call
 * and do nothing, which lets a subclass override just what it needs.
 */
#include "InProcessMIDIDriver.h"

namespace {

InProcessMIDIDriver* Self(void* reference)
{
    return InProcessMIDIDriver::FromReference(reference);
}

HRESULT QueryInterfaceEntry(void* self, REFIID iid, LPVOID* ppv)
{
    // Both identifiers get the same pointer, because the table begins with the IUnknown slots. The
    // caller receives a reference of its own and has to release it.
    CFHolder<CFUUIDRef> requested(CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, iid));
    if (CFUUIDEqual(requested, kMIDIDriverInterface2ID) || CFUUIDEqual(requested, IUnknownUUID)) {
        Self(self)->AddRef();
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG AddRefEntry(void* self)
{
    return Self(self)->AddRef();
}

ULONG ReleaseEntry(void* self)
{
    return Self(self)->Release();
}

// Answers without reaching the object, as do ConfigureEntry and MonitorEntry: the class has no
// virtual function for these slots.
OSStatus FindDevicesEntry(MIDIDriverRef, MIDIDeviceListRef)
{
    return noErr;
}

OSStatus StartEntry(MIDIDriverRef self, MIDIDeviceListRef devList)
{
    return Self(self)->Start(devList);
}

OSStatus StopEntry(MIDIDriverRef self)
{
    return Self(self)->Stop();
}

OSStatus ConfigureEntry(MIDIDriverRef, MIDIDeviceRef)
{
    return noErr;
}

OSStatus SendEntry(MIDIDriverRef self, const MIDIPacketList* packetList, void* refCon1, void* refCon2)
{
    return Self(self)->Send(packetList, refCon1, refCon2);
}

OSStatus EnableSourceEntry(MIDIDriverRef self, MIDIEndpointRef source, Boolean enabled)
{
    return Self(self)->EnableSource(source, enabled);
}

OSStatus FlushEntry(MIDIDriverRef self, MIDIEndpointRef dest, void* refCon1, void* refCon2)
{
    return Self(self)->Flush(dest, refCon1, refCon2);
}

OSStatus MonitorEntry(MIDIDriverRef, MIDIEndpointRef, const MIDIPacketList*)
{
    return noErr;
}

// Initialized by position, so the order must match the slots of MIDIDriverInterface. The first
// slot is the reserved one.
MIDIDriverInterface sTable = {nullptr,    QueryInterfaceEntry, AddRefEntry,       ReleaseEntry,
                              FindDevicesEntry, StartEntry,    StopEntry,         ConfigureEntry,
                              SendEntry,  EnableSourceEntry,   FlushEntry,        MonitorEntry};

} // namespace

InProcessMIDIDriver::InProcessMIDIDriver() : fHandle{&sTable, this} {}

InProcessMIDIDriver::~InProcessMIDIDriver() = default;

// Valid only for pointers obtained from Reference(): another driver's reference has no `owner`
// behind its table pointer.
InProcessMIDIDriver* InProcessMIDIDriver::FromReference(void* reference)
{
    return static_cast<Handle*>(reference)->owner;
}

ULONG InProcessMIDIDriver::AddRef()
{
    // Relaxed order is enough because whoever adds a reference already holds one. fetch_add
    // returns the old count, hence the + 1.
    return fReferenceCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG InProcessMIDIDriver::Release()
{
    // Acquire-release order makes what other threads wrote before dropping their references
    // visible to the destructor. The count is kept in a local because the member is gone after
    // `delete this`.
    const ULONG remaining = fReferenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

// RunDriver disposes the list as soon as this returns, so an override that needs the devices later
// must read them out first.
OSStatus InProcessMIDIDriver::Start(MIDIDeviceListRef)
{
    return noErr;
}

OSStatus InProcessMIDIDriver::Stop()
{
    return noErr;
}

OSStatus InProcessMIDIDriver::Send(const MIDIPacketList*, void*, void*)
{
    return noErr;
}

OSStatus InProcessMIDIDriver::Flush(MIDIEndpointRef, void*, void*)
{
    return noErr;
}

OSStatus InProcessMIDIDriver::EnableSource(MIDIEndpointRef, Boolean)
{
    return noErr;
}
