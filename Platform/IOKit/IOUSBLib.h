#pragma once

// The USB device interface of a hub, as far as drivers use it: the bus frame number
// with the host time at which it was read. Obtained through the hub service's plug-in
// of type kIOUSBDeviceUserClientTypeID (IOCFPlugIn.h), QueryInterface with
// kIOUSBDeviceInterfaceID, and released with its Release.
//
// Thread: any.

#include "IOCFPlugIn.h"

// Host-time ticks (HostTime.h).
using AbsoluteTime = UInt64;

struct IOUSBDeviceInterface {
    void* _reserved;
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);
    ULONG (*AddRef)(void* thisPointer);
    ULONG (*Release)(void* thisPointer);
    // The frame being sent on the hub's bus now, and when it was read.
    IOReturn (*GetBusFrameNumber)(void* self, UInt64* frame, AbsoluteTime* atTime);
};

extern const CFUUIDRef kIOUSBDeviceUserClientTypeID;
extern const CFUUIDRef kIOUSBDeviceInterfaceID;
