/*
 * Forwards the calls that the MIDI server makes through a C function table to the virtual methods
 * of a driver object. One static table serves every instance; each object pairs the table's
 * address with a pointer to itself, and FromSelf follows that pair from the server's reference
 * back to the object. The operations pass through Guarded, while the two reference-counting
 * entries call the object directly.
 */
#include "MIDIDriverPlugIn.h"

#include "MIDIDriverCompat.h"
#include "ThrownError.h"

#include "CFPlugIn.h"

namespace {

// Runs one entry of the table inside the driver's exception boundary.
template <typename Call>
auto Guarded(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (const ThrownError& error) {
        ThrownError(error).Assert();
    } catch (...) {
    }
    // Reached only after an exception. In the entries that return OSStatus, 0 equals noErr, so the
    // server sees success.
    return 0;
}

HRESULT MIDIDriverQueryInterface(void* self, REFIID iid, LPVOID* ppv)
{
    CFHolder<CFUUIDRef> requested(CFUUIDCreateFromUUIDBytes(nullptr, iid));
    // The server may ask for the driver interface or for plain IUnknown, and both get the same
    // pointer. A refusal adds no reference.
    if (!CFUUIDEqual(requested.get(), kMIDIDriverInterface2ID) && !CFUUIDEqual(requested.get(), IUnknownUUID)) {
        if (ppv != nullptr)
            *ppv = nullptr;
        return E_NOINTERFACE;
    }
    auto* driver = static_cast<MIDIDriverRef>(self);
    (*driver)->AddRef(self);
    if (ppv != nullptr)
        *ppv = self;
    // Runs before the query returns, so the property keys are set by the time the server can use
    // the driver. An exception here does not fail the query. The lambda returns 0 because Guarded
    // needs a call that yields a value.
    Guarded([] {
        InitMIDIDriverCompat();
        return 0;
    });
    return S_OK;
}

ULONG MIDIDriverAddRef(void* self)
{
    return MIDIDriver::FromSelf(self)->AddRef();
}

ULONG MIDIDriverRelease(void* self)
{
    return MIDIDriver::FromSelf(self)->Release();
}

OSStatus MIDIDriverFindDevices(MIDIDriverRef, MIDIDeviceListRef)
{
    // Every device is published by the managers that Start creates.
    return noErr;
}

OSStatus MIDIDriverStart(MIDIDriverRef self, MIDIDeviceListRef devices)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->Start(devices); });
}

OSStatus MIDIDriverStop(MIDIDriverRef self)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->Stop(); });
}

OSStatus MIDIDriverConfigure(MIDIDriverRef self, MIDIDeviceRef device)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->Configure(device); });
}

OSStatus MIDIDriverSend(MIDIDriverRef self, const MIDIPacketList* packets, void* refCon1, void* refCon2)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->Send(packets, refCon1, refCon2); });
}

OSStatus MIDIDriverEnableSource(MIDIDriverRef self, MIDIEndpointRef source, Boolean enabled)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->EnableSource(source, enabled != 0); });
}

OSStatus MIDIDriverFlush(MIDIDriverRef self, MIDIEndpointRef destination, void* refCon1, void* refCon2)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->Flush(destination, refCon1, refCon2); });
}

OSStatus MIDIDriverMonitor(MIDIDriverRef self, MIDIEndpointRef destination, const MIDIPacketList* packets)
{
    return Guarded([&] { return MIDIDriver::FromSelf(self)->Monitor(destination, packets); });
}

// The entries are positional and must keep the order of MIDIDriverInterface; the leading null
// fills the reserved slot before QueryInterface.
MIDIDriverInterface sInterface = {
    nullptr,           MIDIDriverQueryInterface, MIDIDriverAddRef,       MIDIDriverRelease,
    MIDIDriverFindDevices, MIDIDriverStart,       MIDIDriverStop,         MIDIDriverConfigure,
    MIDIDriverSend,    MIDIDriverEnableSource,   MIDIDriverFlush,        MIDIDriverMonitor,
};

} // namespace

MIDIDriver::MIDIDriver(CFUUIDRef factoryID)
    : fInterface{&sInterface, this},
      fFactoryID(factoryID != nullptr ? CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(factoryID)) : nullptr)
{
    if (fFactoryID != nullptr)
        CFPlugInAddInstanceForFactory(fFactoryID);
}

MIDIDriver::~MIDIDriver()
{
    // The instance is deregistered while the UUID is still held, then the reference made in the
    // constructor is released. A null factory was never registered, so both steps are skipped.
    if (fFactoryID != nullptr) {
        CFPlugInRemoveInstanceForFactory(fFactoryID);
        CFRelease(fFactoryID);
    }
}

MIDIDriver* MIDIDriver::FromSelf(void* self)
{
    return reinterpret_cast<Interface*>(self)->driver;
}

OSStatus MIDIDriver::Start(MIDIDeviceListRef)
{
    return noErr;
}

OSStatus MIDIDriver::Stop()
{
    return noErr;
}

OSStatus MIDIDriver::Configure(MIDIDeviceRef)
{
    return noErr;
}

OSStatus MIDIDriver::Send(const MIDIPacketList*, void*, void*)
{
    return noErr;
}

OSStatus MIDIDriver::EnableSource(MIDIEndpointRef, bool)
{
    return noErr;
}

OSStatus MIDIDriver::Flush(MIDIEndpointRef, void*, void*)
{
    return noErr;
}

OSStatus MIDIDriver::Monitor(MIDIEndpointRef, const MIDIPacketList*)
{
    return noErr;
}

ULONG MIDIDriver::AddRef()
{
    return fReferences.fetch_add(1) + 1;
}

ULONG MIDIDriver::Release()
{
    // fetch_sub answers the old count, so exactly one caller sees 1 become 0 and deletes. The
    // result sits in a local because the member is gone after that.
    const ULONG left = fReferences.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}
