// Plug-in objects of services and the USB device interface they lead to: counted COM
// objects, each a table pointer followed by its state.

#include "IOCFPlugIn.h"
#include "IOKitObjects.h"
#include "IOUSBLib.h"

#include <atomic>
#include <cstddef>

using namespace iokit_internal;

// 81FDDB48-EC4C-4165-91A2-5DD73F047827
const CFUUIDRef kIOCFPlugInInterfaceID = CFUUIDGetConstantUUIDWithBytes(
    nullptr, 0x81, 0xFD, 0xDB, 0x48, 0xEC, 0x4C, 0x41, 0x65, 0x91, 0xA2, 0x5D, 0xD7, 0x3F, 0x04, 0x78, 0x27);
// 72A5F2E4-EDB9-4F76-8EC0-025A7A93D608
const CFUUIDRef kIOUSBDeviceUserClientTypeID = CFUUIDGetConstantUUIDWithBytes(
    nullptr, 0x72, 0xA5, 0xF2, 0xE4, 0xED, 0xB9, 0x4F, 0x76, 0x8E, 0xC0, 0x02, 0x5A, 0x7A, 0x93, 0xD6, 0x08);
// 0860FBA9-501F-48E0-B3F3-709CA88913F5
const CFUUIDRef kIOUSBDeviceInterfaceID = CFUUIDGetConstantUUIDWithBytes(
    nullptr, 0x08, 0x60, 0xFB, 0xA9, 0x50, 0x1F, 0x48, 0xE0, 0xB3, 0xF3, 0x70, 0x9C, 0xA8, 0x89, 0x13, 0xF5);

namespace {

// Interface ids arrive as raw bytes, so they are first made into a CFUUID, which CFUUIDEqual can
// compare; the holder drops that object on return.
bool Is(REFIID iid, CFUUIDRef uuid)
{
    CFHolder<CFUUIDRef> asked(CFUUIDCreateFromUUIDBytes(nullptr, iid));
    return CFUUIDEqual(asked.get(), uuid);
}

// The state behind a COM pointer; `table` first, so that the pointer to it is the
// interface pointer.
template <typename Table>
struct ComObject {
    explicit ComObject(Table* functions, std::shared_ptr<IOKitBusFrameSource> source)
        : table(functions), frames(std::move(source))
    {
    }

    Table* table;
    // Starts at one, the reference of whoever asked for the object, so code that makes an object
    // does not call AddRef for it.
    std::atomic<ULONG> references{1};
    std::shared_ptr<IOKitBusFrameSource> frames;
    io_service_t service = 0; // held by the plug-in object only

    static ComObject* Of(void* self) { return static_cast<ComObject*>(self); }
};

using PlugIn = ComObject<IOCFPlugInInterface>;
using USBDevice = ComObject<IOUSBDeviceInterface>;

template <typename Object>
ULONG AddRef(void* self)
{
    return Object::Of(self)->references.fetch_add(1) + 1;
}

template <typename Object>
ULONG Release(void* self)
{
    Object* object = Object::Of(self);
    // fetch_sub gives the count before the subtraction: 2 leaves 1, 1 leaves 0. The step is
    // atomic, so of several releasing threads just one sees 0 and deletes.
    const ULONG left = object->references.fetch_sub(1) - 1;
    if (left == 0) {
        // Gives back the userRefs step taken in IOCreatePlugInInterfaceForService. IOObjectRelease
        // takes the registry lock, which is not recursive, so the last Release must not be made
        // with that lock held.
        if (object->service != 0)
            IOObjectRelease(object->service);
        delete object;
    }
    return left;
}

IOReturn GetBusFrameNumber(void* self, UInt64* frame, AbsoluteTime* atTime)
{
    if (frame == nullptr || atTime == nullptr)
        return kIOReturnBadArgument;
    return USBDevice::Of(self)->frames->GetBusFrameNumber(frame, atTime);
}

HRESULT USBDeviceQueryInterface(void* self, REFIID iid, LPVOID* ppv);

IOUSBDeviceInterface sUSBDeviceTable = {nullptr, USBDeviceQueryInterface, AddRef<USBDevice>, Release<USBDevice>,
                                        GetBusFrameNumber};

HRESULT USBDeviceQueryInterface(void* self, REFIID iid, LPVOID* ppv)
{
    if (Is(iid, kIOUSBDeviceInterfaceID) || Is(iid, IUnknownUUID)) {
        AddRef<USBDevice>(self);
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT PlugInQueryInterface(void* self, REFIID iid, LPVOID* ppv)
{
    if (Is(iid, kIOCFPlugInInterfaceID) || Is(iid, IUnknownUUID)) {
        AddRef<PlugIn>(self);
        *ppv = self;
        return S_OK;
    }
    // Each request makes a new device object with its own count, already one for the caller. It
    // shares the frame source through the shared_ptr and leaves the plug-in's count alone, so it
    // keeps working after the plug-in is destroyed.
    if (Is(iid, kIOUSBDeviceInterfaceID)) {
        *ppv = new USBDevice(&sUSBDeviceTable, PlugIn::Of(self)->frames);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

IOCFPlugInInterface sPlugInTable = {nullptr, PlugInQueryInterface, AddRef<PlugIn>, Release<PlugIn>};

} // namespace

kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore)
{
    // Fails before theInterface is written; the later failures leave it null.
    if (theInterface == nullptr || !CFUUIDEqual(interfaceType, kIOCFPlugInInterfaceID))
        return kIOReturnBadArgument;
    *theInterface = nullptr;
    if (!CFUUIDEqual(pluginType, kIOUSBDeviceUserClientTypeID))
        return kIOReturnUnsupported;
    std::shared_ptr<IOKitBusFrameSource> frames;
    {
        // Lookup, checks and count go under one lock, so that the service cannot be terminated and
        // erased between being found and being held.
        std::lock_guard<std::mutex> lock(RegistryLock());
        RegistryObject* found = FindServiceLocked(service);
        if (found == nullptr)
            return kIOReturnBadArgument;
        if (!found->active)
            return kIOReturnNotAttached;
        if (!found->busFrames)
            return kIOReturnUnsupported;
        frames = found->busFrames;
        // Taken after the last check that can fail, so no error path has a reference to give back.
        ++found->userRefs;
    }
    auto* plugIn = new PlugIn(&sPlugInTable, std::move(frames));
    plugIn->service = service;
    *theInterface = reinterpret_cast<IOCFPlugInInterface**>(plugIn);
    if (theScore != nullptr)
        *theScore = 0;
    return kIOReturnSuccess;
}

kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** interface)
{
    // Drops one reference only: references gained through QueryInterface or AddRef keep the
    // plug-in, and the service it holds, alive past this call.
    if (interface == nullptr)
        return kIOReturnBadArgument;
    (*interface)->Release(interface);
    return kIOReturnSuccess;
}
