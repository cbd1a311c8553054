#pragma once

// Inside the I/O registry: its objects (services, iterators, connections) by name,
// and the one lock that guards them, shared by the files of this layer.

#include "IOKitRegistry.h"

#include "CFBase.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct IONotificationPort {
    struct PowerMessage {
        natural_t type;
        intptr_t argument;
    };
    CFHolder<CFRunLoopSourceRef> source;
    // Guarded by the registry lock.
    std::deque<io_iterator_t> ready;
    std::vector<CFRunLoopRef> runLoops;
    // A port made for a system power registration (IOPowerManagement.h).
    std::deque<PowerMessage> power;
    void (*powerCallback)(void* refCon, io_service_t service, natural_t messageType, void* argument) = nullptr;
    void* powerRefCon = nullptr;
};

namespace iokit_internal {

struct Notification {
    IONotificationPortRef port = nullptr; // null once the port is destroyed
    bool onTerminate = false;
    std::string className;
    IOServiceMatchingCallback callback = nullptr;
    void* refCon = nullptr;
};

struct Mapping {
    uint32_t type;
    void* address;
    size_t size;
};

enum class Kind { kService, kIterator, kConnection };

struct RegistryObject {
    Kind kind = Kind::kIterator;
    // Held by callers; an active service is held by the registry as well.
    int userRefs = 1;
    // Services.
    bool active = false;
    std::vector<std::string> classChain;
    std::string name;
    CFHolder<CFDictionaryRef> properties;
    // Each holds one reference of its parent.
    std::vector<std::pair<std::string, io_registry_entry_t>> parents;
    IOKitUserClientFactory userClients;
    std::shared_ptr<IOKitBusFrameSource> busFrames;
    // Iterators: services not yet taken (each with one reference of the iterator's).
    std::deque<io_service_t> pending;
    bool armed = false;
    std::unique_ptr<Notification> notification;
    // Connections: the service (a reference of the connection's) and its user client.
    io_service_t service = 0;
    std::shared_ptr<IOKitUserClient> client;
    std::vector<Mapping> mappings;
};

// Guards every object, the order of active services and every notification port's
// ready list and run loops. Never held while a callback, a user client or a frame
// source runs.
std::mutex& RegistryLock();
std::map<io_object_t, RegistryObject>& Objects();
RegistryObject* FindLocked(io_object_t object);
// A service, or null for anything else.
RegistryObject* FindServiceLocked(io_object_t object);
// A new object of the kind with one caller reference.
io_object_t NewObjectLocked(Kind kind);
void ReleaseLocked(io_object_t object);
// Ports not yet destroyed; a callback may destroy the port that delivers it.
std::set<IONotificationPortRef>& LivePorts();
bool PortIsLiveLocked(IONotificationPortRef port);
// Signals the port's source; the run loops serving it are added to `wake`, retained,
// for WakeAndRelease once the lock is let go.
void SignalPortLocked(IONotificationPortRef port, std::vector<CFRunLoopRef>& wake);
void WakeAndRelease(const std::vector<CFRunLoopRef>& runLoops);

} // namespace iokit_internal
