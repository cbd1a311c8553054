#pragma once

// A C++ base class for drivers that live in the process (tests, emulated hardware):
// it owns the version-2 function table and the reference count and forwards each
// entry to a virtual function. Register an instance with
// MIDIServerRegisterDriver(identity, driver.Reference()); a module may also return
// Reference() from its factory.
//
// Lifetime: created with one reference, owned by its creator; the server adds one
// while the driver is registered. The object deletes itself when the count reaches 0,
// so create it with new and drop the creator's reference with Release().

#include "MIDIDriver.h"

#include <atomic>

class InProcessMIDIDriver {
public:
    InProcessMIDIDriver();
    virtual ~InProcessMIDIDriver();
    InProcessMIDIDriver(const InProcessMIDIDriver&) = delete;
    InProcessMIDIDriver& operator=(const InProcessMIDIDriver&) = delete;

    MIDIDriverRef Reference() { return &fHandle.table; }
    ULONG AddRef();
    ULONG Release();

    // Thread: the driver thread. The thread's loop (its thread-default GLib main
    // context) runs between Start and Stop.
    virtual OSStatus Start(MIDIDeviceListRef devList);
    virtual OSStatus Stop();
    // Thread: a server output thread.
    virtual OSStatus Send(const MIDIPacketList* packetList, void* destRefCon1, void* destRefCon2);
    virtual OSStatus Flush(MIDIEndpointRef dest, void* destRefCon1, void* destRefCon2);
    // Thread: the driver thread.
    virtual OSStatus EnableSource(MIDIEndpointRef source, Boolean enabled);

    // The object behind a MIDIDriverRef made by Reference().
    static InProcessMIDIDriver* FromReference(void* reference);

private:
    // The server holds the address of `table` as the MIDIDriverRef; `table` is the first
    // member of a standard-layout struct, so that address leads back to `owner`.
    struct Handle {
        MIDIDriverInterface* table;
        InProcessMIDIDriver* owner;
    };
    Handle fHandle;
    std::atomic<ULONG> fReferenceCount{1};
};
