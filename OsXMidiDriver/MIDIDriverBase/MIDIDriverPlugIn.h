#pragma once

// The base of the driver object behind the MIDI server's version-2 driver interface:
// the function table with its reference counting and QueryInterface, and the virtual
// operations the table's entries call. Every entry is an exception boundary: a
// ThrownError is reported (Assert) and anything else swallowed, and the entry then
// answers 0; nothing leaves the plug-in.
//
// Lifetime: made with one reference; QueryInterface adds one, Release takes one, and
// the object is deleted (through its virtual destructor) when none is left.

#include "CFUUID.h"
#include "MIDIDriver.h" // the MIDI server's driver interface

#include <atomic>

class MIDIDriver {
public:
    // Registers an instance of the factory (CFPlugInAddInstanceForFactory).
    explicit MIDIDriver(CFUUIDRef factoryID);
    virtual ~MIDIDriver();
    MIDIDriver(const MIDIDriver&) = delete;
    MIDIDriver& operator=(const MIDIDriver&) = delete;

    // What the server holds: the address of the interface-pointer field.
    MIDIDriverRef Self() { return &fInterface.table; }
    // The object behind the server's reference.
    static MIDIDriver* FromSelf(void* self);

    // Thread: the driver thread. Each answers 0 unless overridden.
    virtual OSStatus Start(MIDIDeviceListRef devices);
    virtual OSStatus Stop();
    virtual OSStatus Configure(MIDIDeviceRef device);
    // Thread: a MIDI-server thread.
    virtual OSStatus Send(const MIDIPacketList* packets, void* refCon1, void* refCon2);
    virtual OSStatus EnableSource(MIDIEndpointRef source, bool enabled);
    virtual OSStatus Flush(MIDIEndpointRef destination, void* refCon1, void* refCon2);
    virtual OSStatus Monitor(MIDIEndpointRef destination, const MIDIPacketList* packets);

    ULONG AddRef();
    ULONG Release();

private:
    // The server holds the address of `table`, the first member of a standard-layout
    // struct, so that address leads back to `driver`.
    struct Interface {
        MIDIDriverInterface* table;
        MIDIDriver* driver;
    };
    Interface fInterface;
    CFUUIDRef fFactoryID;
    std::atomic<ULONG> fReferences{1};
};
