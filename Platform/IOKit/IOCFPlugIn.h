#pragma once

// Plug-in interfaces of services: IOCreatePlugInInterfaceForService makes the
// service's plug-in of a type (a counted COM object, CFPlugInCOM.h), whose
// QueryInterface gives the interfaces the type offers. The one type offered here is
// the USB device interface of a hub that has a bus-frame clock (IOUSBLib.h).
//
// Thread: any.

#include "CFPlugInCOM.h"
#include "IOKitLib.h"

struct IOCFPlugInInterface {
    void* _reserved;
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);
    ULONG (*AddRef)(void* thisPointer);
    ULONG (*Release)(void* thisPointer);
};

// The interface every plug-in object answers as itself.
extern const CFUUIDRef kIOCFPlugInInterfaceID;

// `interfaceType` must be kIOCFPlugInInterfaceID. kIOReturnUnsupported when the
// service has no plug-in of `pluginType`, kIOReturnNotAttached once it has
// terminated. The plug-in holds the service until it is destroyed.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore);
// Drops the reference IOCreatePlugInInterfaceForService gave.
kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** interface);
