#pragma once

// MIDI services, driver side: the driver interface (version 2) with its factory,
// UUIDs and QueryInterface, how the server finds and runs drivers, and the calls a
// driver makes to publish its devices and their input.
//
// Finding modules. When the server starts it loads every file of its plug-in folder
// ($ZERV_MIDI_DRIVER_PATH, else the folder of the running executable) whose name ends
// in ".zervmididriver.so", in the byte order of the file names. The part of the name
// before that suffix is the module's name, and the factory is the plain C symbol
// "New" + that name: "ZervMIDIDriver.zervmididriver.so" exports
// `extern "C" void* NewZervMIDIDriver(CFAllocatorRef, CFUUIDRef typeUUID)`. The
// module's name is also the driver's identity, which the setup records with each of
// its devices, so devices are matched to their driver across runs and reloads.
// A module may have a bundle: the folder beside it named like the module without
// ".so" ("ZervMIDIDriver.zervmididriver/"), holding Info.plist and Resources/ (see
// CFBundle.h). The server creates that bundle before it calls the factory, so the
// driver finds it by its identifier. When its information dictionary registers plug-in
// types (CFPlugInTypes: type UUID -> factory UUIDs; CFPlugInFactories: factory UUID ->
// function name), the factory is the function it registers for kMIDIDriverTypeID, and a
// bundle that registers none for that type is skipped.
// A module that cannot be opened, lacks the factory, returns null for
// kMIDIDriverTypeID or answers no version-2 interface is skipped with a warning.
//
// Running a driver. For each driver the server:
// 1. calls the factory with kMIDIDriverTypeID, then QueryInterface for
//    kMIDIDriverInterface2ID through the returned IUnknown pointer, and Release on
//    the IUnknown pointer (the driver then holds the one reference QueryInterface
//    added);
// 2. starts a driver thread whose loop is a GLib main context made that thread's
//    default (g_main_context_get_thread_default()); calls Start there with the
//    driver's device list (every device it published in this or an earlier run,
//    online or offline, in creation order), then runs the loop. A run-loop stand-in
//    that serves the thread-default context runs on it;
// 3. calls EnableSource(source, true) on the driver thread when a source gets its
//    first connection from any client port, and (source, false) after its last
//    disconnection; never twice in a row with the same flag;
// 4. calls Send(list, refCon1, refCon2) with the destination's two refCons, and
//    Flush(dest or 0, refCon1, refCon2), on a server output thread (never a client's
//    thread); the list is valid during the call only;
// 5. at shutdown or unregistration calls Stop and then Release on the driver thread,
//    ends the loop, joins the thread and marks the driver's devices offline. Modules
//    stay loaded until the process exits.
// FindDevices, Configure and Monitor are never called.
//
// In-process drivers. A test or an emulator registers a driver object that lives in
// the process with MIDIServerRegisterDriver (see InProcessMIDIDriver.h for a C++ base
// class that builds the function table); from then on it is treated exactly like a
// module's driver.

#include "CFPlugInCOM.h"
#include "CFUUID.h"
#include "CoreMIDI.h"

struct MIDIDriverInterface;
// The address of the driver object's interface-pointer field.
using MIDIDriverRef = MIDIDriverInterface**;

// A driver's device list: a snapshot of device references, owned by whoever got it.
using MIDIDeviceListRef = MIDIObjectRef;

// The version-2 function table, in slot order. `thisPointer` and `self` are the
// MIDIDriverRef. Thread of each call: see "Running a driver" above.
struct MIDIDriverInterface {
    void* _reserved;
    HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv);
    ULONG (*AddRef)(void* thisPointer);
    ULONG (*Release)(void* thisPointer);
    OSStatus (*FindDevices)(MIDIDriverRef self, MIDIDeviceListRef devList);
    OSStatus (*Start)(MIDIDriverRef self, MIDIDeviceListRef devList);
    OSStatus (*Stop)(MIDIDriverRef self);
    OSStatus (*Configure)(MIDIDriverRef self, MIDIDeviceRef device);
    OSStatus (*Send)(MIDIDriverRef self, const MIDIPacketList* packetList, void* destRefCon1, void* destRefCon2);
    OSStatus (*EnableSource)(MIDIDriverRef self, MIDIEndpointRef source, Boolean enabled);
    OSStatus (*Flush)(MIDIDriverRef self, MIDIEndpointRef dest, void* destRefCon1, void* destRefCon2);
    OSStatus (*Monitor)(MIDIDriverRef self, MIDIEndpointRef dest, const MIDIPacketList* packetList);
};

// The factory every module exports (named as described above). Returns the driver's
// IUnknown pointer (a MIDIDriverRef) for kMIDIDriverTypeID, null otherwise.
using MIDIDriverFactoryFunction = void* (*)(CFAllocatorRef allocator, CFUUIDRef typeUUID);

// Constant UUID objects (never released), valid from the start of main.
// ECDE9574-0FE4-11D4-BB1A-0050E4CEA526
extern const CFUUIDRef kMIDIDriverTypeID;
// 43C98C3C-306C-11D5-AF73-003065A8301E
extern const CFUUIDRef kMIDIDriverInterface2ID;

// ---------------------------------------------------------------------------
// Registering in-process drivers. Thread: any but a driver thread.
// ---------------------------------------------------------------------------

// Starts `driver` under `identity` (non-empty, unique among the running drivers): it
// gets the QueryInterface, driver thread and Start of a module's driver. The caller
// keeps its own reference. kMIDIIDNotUnique when the identity is taken,
// kMIDINotPermitted when the driver answers no version-2 interface.
OSStatus MIDIServerRegisterDriver(const char* identity, MIDIDriverRef driver);
// Stops and releases the driver (step 5 above); its devices stay in the setup, offline.
// kMIDIObjectNotFound for an identity that is not running.
OSStatus MIDIServerUnregisterDriver(const char* identity);

// The server's version, for drivers that adapt to older servers: 0x21000000, or the
// hexadecimal value of $ZERV_MIDI_SERVER_VERSION when that is set. It is also the
// version number of the system framework bundles "CoreMIDI" and "CoreMIDIServer"
// (CFBundle.h), which this library stands in for: their data symbols are this
// library's (the kMIDIProperty* keys).
UInt32 MIDIServerGetVersion();

// ---------------------------------------------------------------------------
// Calls for drivers
// ---------------------------------------------------------------------------

// Creates a device owned by the driver, not yet in the setup, with kMIDIPropertyOffline
// 0. kMIDINotPermitted when `owner` is not a running driver.
OSStatus MIDIDeviceCreate(MIDIDriverRef owner, CFStringRef name, CFStringRef manufacturer, CFStringRef model,
                          MIDIDeviceRef* outDevice);
// Disposes a device that was never added to the setup (kMIDINotPermitted otherwise).
OSStatus MIDIDeviceDispose(MIDIDeviceRef device);
OSStatus MIDISetupAddDevice(MIDIDeviceRef device);
// Removes the device from the setup and disposes it with its entities and endpoints.
OSStatus MIDISetupRemoveDevice(MIDIDeviceRef device);

// Every device the driver owns, online or offline, in creation order. The caller
// disposes the list. Null `driver` or an unknown one gives an empty list.
MIDIDeviceListRef MIDIGetDriverDeviceList(MIDIDriverRef driver);
ItemCount MIDIDeviceListGetNumberOfDevices(MIDIDeviceListRef devList);
MIDIDeviceRef MIDIDeviceListGetDevice(MIDIDeviceListRef devList, ItemCount index0);
OSStatus MIDIDeviceListDispose(MIDIDeviceListRef devList);

// Two opaque values per endpoint (both null at creation), handed back on Send and Flush.
OSStatus MIDIEndpointSetRefCons(MIDIEndpointRef endpoint, void* refCon1, void* refCon2);
OSStatus MIDIEndpointGetRefCons(MIDIEndpointRef endpoint, void** outRefCon1, void** outRefCon2);

// Hands packets received on a source to every client port connected to it.
// Only the source's owner may call it: the source must be a source endpoint of an
// online device of a running driver (clients have no sources of their own), else
// kMIDINotPermitted / kMIDIWrongEndpointType / kMIDIObjectNotFound. The list is
// validated (kMIDIInvalidPacketList) and copied into a queue that is sized at start
// and never grows, then the call returns: it takes two short locks (the setup's and
// the queue's), never allocates and never waits for clients, so real-time threads may
// call it. When the queue is full
// the list is dropped, counted, and kMIDIMessageSendErr returned. Time stamps and
// packet boundaries are passed through unchanged.
// Thread: any.
OSStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* packetList);
