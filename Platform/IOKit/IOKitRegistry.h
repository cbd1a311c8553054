#pragma once

// The kernel side of the I/O registry (IOKitLib.h), for the simulated kernel
// services: publishing a service makes it visible to matching and to publish
// notifications; terminating it sends terminate notifications and drops it from
// matching. A service may have parents in the registry's planes, user clients that
// connections talk to, and, for a USB hub, a bus-frame clock (IOUSBLib.h).
//
// Kernel extensions. The simulated kernel services come as modules: the first
// IOMasterPort of the process opens every file named "*.zervkext.so" in
// $ZERV_KERNEL_EXTENSIONS_PATH (else the folder of the running executable), in
// file-name order, and calls its `extern "C" void ZervKextStart()`; at process exit,
// after the MIDI server has stopped its drivers, each module's ZervKextStop() is
// called in the reverse order. A module that cannot be opened or lacks ZervKextStart
// is skipped with a line in the system log.
//
// Thread: any.

#include "IOKitLib.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A connection's counterpart in the kernel. Calls may come on several threads at once
// (a driver calls from its pipes' threads and its driver thread); the object guards
// its own state. No registry lock is held while it runs.
class IOKitUserClient {
public:
    virtual ~IOKitUserClient() = default;

    // `structOutputSize` is in and out (room, then bytes written); scalars likewise.
    virtual IOReturn ExternalMethod(uint32_t selector, const uint64_t* scalarInput, uint32_t scalarInputCount,
                                    const void* structInput, size_t structInputSize, uint64_t* scalarOutput,
                                    uint32_t* scalarOutputCount, void* structOutput, size_t* structOutputSize) = 0;
    // Notifications of `type` go to `port` from now on. Unsupported unless overridden.
    virtual IOReturn RegisterNotificationPort(mach_port_t port, uint32_t type, uintptr_t reference);
    // The memory of `type` for IOConnectMapMemory: a descriptor that mmap maps (the
    // caller closes it) and the size. Unsupported unless overridden.
    virtual IOReturn ClientMemoryForType(uint32_t type, int* fileDescriptor, size_t* size);
    // Memory of `type` is mapped writable too: a record whose flags both sides change
    // (a hand-over protocol). Read-only unless overridden.
    virtual bool ClientMayWriteMemory(uint32_t /*type*/) const { return false; }
    // The connection was closed; no call comes afterwards (calls in progress finish).
    virtual void ClientClose() {}
};

// Makes the user client for a connection of `type`; null refuses the type.
using IOKitUserClientFactory = std::function<std::shared_ptr<IOKitUserClient>(uint32_t type)>;

// A USB hub's frame counter, served to IOUSBDeviceInterface::GetBusFrameNumber.
class IOKitBusFrameSource {
public:
    virtual ~IOKitBusFrameSource() = default;
    // The current bus frame and the host time at which it was read.
    virtual IOReturn GetBusFrameNumber(uint64_t* frame, uint64_t* hostTime) = 0;
};

struct IOKitParentLink {
    std::string plane;
    io_registry_entry_t parent; // a published entry; the child holds a reference on it
};

struct IOKitServiceDescription {
    // The service's class, then its superclasses, most derived first.
    std::vector<std::string> classChain;
    std::string name;
    CFDictionaryRef properties = nullptr; // copied, values retained; null: none
    std::vector<IOKitParentLink> parents;
    IOKitUserClientFactory userClients;            // empty: no user clients
    std::shared_ptr<IOKitBusFrameSource> busFrames; // null: no USB device interface
};

// Returns the service with one reference for the caller, who keeps it until after
// IOKitTerminateService. Everything it offers is in place before any notification
// reports it.
io_service_t IOKitPublishService(const IOKitServiceDescription& description);
io_service_t IOKitPublishService(const std::vector<std::string>& classChain, const std::string& name,
                                 CFDictionaryRef properties);
// KERN_INVALID_ARGUMENT for a service that is unknown or already terminated.
kern_return_t IOKitTerminateService(io_service_t service);
