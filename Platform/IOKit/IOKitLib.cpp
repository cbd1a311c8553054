/*
 * Keeps services, iterators and other registry objects as counted entries of one map, under one
 * lock that functions ending in Locked expect their caller to hold. Publishing or terminating a
 * service adds it, with a reference, to the pending queue of each matching notification's
 * iterator; an armed iterator is also queued on its port, whose run loop source is signalled. Run
 * loops are woken after the lock is released, and Deliver then calls the callbacks without it.
 * Draining an iterator with IOIteratorNext arms it again. An entry leaves the map once it is
 * inactive and its count is zero.
 */
#include "IOKitLib.h"
#include "IOPowerManagement.h"
#include "IOKitObjects.h"
#include "IOKitRegistry.h"
#include "KernelExtensions.h"

#include "CFString.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace iokit_internal {

namespace {

// Apart from the Mach port names, so an object is never mistaken for a port.
io_object_t sNextObject = 0x20000001;

// Erases an object that is neither active nor referenced, then gives back the references it held
// itself. Those releases can erase further objects: the last release of a terminated child may
// take its terminated parent with it, and so on upwards.
void EraseIfUnheldLocked(io_object_t object)
{
    RegistryObject* found = FindLocked(object);
    if (found == nullptr || found->userRefs > 0 || found->active)
        return;
    // Moved out before the erase, which destroys the entry and leaves `found` dangling; the
    // releases come after it because they look up and change the same map.
    std::deque<io_service_t> pending = std::move(found->pending);
    std::vector<std::pair<std::string, io_registry_entry_t>> parents = std::move(found->parents);
    const io_service_t service = found->service;
    Objects().erase(object);
    for (io_service_t held : pending)
        ReleaseLocked(held);
    for (const auto& [plane, parent] : parents)
        ReleaseLocked(parent);
    if (service != 0)
        ReleaseLocked(service);
}

} // namespace

std::mutex& RegistryLock()
{
    static auto* sLock = new std::mutex;
    return *sLock;
}

std::map<io_object_t, RegistryObject>& Objects()
{
    static auto* sObjects = new std::map<io_object_t, RegistryObject>;
    return *sObjects;
}

RegistryObject* FindLocked(io_object_t object)
{
    auto found = Objects().find(object);
    return found != Objects().end() ? &found->second : nullptr;
}

RegistryObject* FindServiceLocked(io_object_t object)
{
    RegistryObject* found = FindLocked(object);
    return found != nullptr && found->kind == Kind::kService ? found : nullptr;
}

// Names count upwards and are not handed out again after an erase, short of a wrap of the counter,
// so a stale name finds nothing instead of a newer object.
io_object_t NewObjectLocked(Kind kind)
{
    const io_object_t name = sNextObject++;
    Objects()[name].kind = kind;
    return name;
}

// Signalling only marks the source as ready; a sleeping run loop must also be woken, which the
// caller does through WakeAndRelease after unlocking. The retain keeps each loop alive over that
// gap, in which Cancelled may take it off the port.
void SignalPortLocked(IONotificationPortRef port, std::vector<CFRunLoopRef>& wake)
{
    CFRunLoopSourceSignal(port->source.get());
    for (CFRunLoopRef runLoop : port->runLoops)
        wake.push_back(static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(runLoop))));
}

void WakeAndRelease(const std::vector<CFRunLoopRef>& runLoops)
{
    for (CFRunLoopRef runLoop : runLoops) {
        CFRunLoopWakeUp(runLoop);
        CFRelease(runLoop);
    }
}

// Ports not yet destroyed; a callback may destroy the port that delivers it.
std::set<IONotificationPortRef>& LivePorts()
{
    static auto* sPorts = new std::set<IONotificationPortRef>;
    return *sPorts;
}

bool PortIsLiveLocked(IONotificationPortRef port)
{
    return LivePorts().count(port) != 0;
}

void ReleaseLocked(io_object_t object)
{
    RegistryObject* found = FindLocked(object);
    if (found == nullptr || found->userRefs == 0)
        return;
    --found->userRefs;
    EraseIfUnheldLocked(object);
}

} // namespace iokit_internal

using namespace iokit_internal;

namespace {

// In order of publication, which is the order in which new iterators return services. It holds no
// references; EraseIfUnheldLocked spares active entries, so every name here is found in the map.
std::vector<io_service_t>& ActiveServices()
{
    static auto* sActive = new std::vector<io_service_t>;
    return *sActive;
}

bool MatchesLocked(const RegistryObject& service, const std::string& className)
{
    return std::find(service.classChain.begin(), service.classChain.end(), className) != service.classChain.end();
}

// The class a matching dictionary asks for; consumes the dictionary's reference.
bool TakeMatchingClass(CFDictionaryRef matching, std::string& className)
{
    // Owned before any check, so the reference is dropped on the failing paths as well. The value
    // is borrowed from the dictionary and is copied into className before the holder goes.
    CFHolder<CFDictionaryRef> owned(matching);
    const void* value = matching != nullptr ? CFDictionaryGetValue(matching, CFSTR(kIOProviderClassKey)) : nullptr;
    if (value == nullptr || CFGetTypeID(value) != kCFStringTypeID)
        return false;
    className = CFStringToUTF8(static_cast<CFStringRef>(value));
    return true;
}

io_iterator_t NewIteratorLocked(const std::string& className)
{
    const io_iterator_t iterator = NewObjectLocked(Kind::kIterator);
    RegistryObject& object = Objects()[iterator];
    for (io_service_t service : ActiveServices()) {
        RegistryObject* candidate = FindLocked(service);
        // An empty class name matches nothing here, which is how a terminate notification gets an
        // iterator without the services present now.
        if (!className.empty() && MatchesLocked(*candidate, className)) {
            ++candidate->userRefs;
            object.pending.push_back(service);
        }
    }
    return iterator;
}

// Adds the service to every matching notification of the kind; the ports whose
// iterators were armed get their source signalled. Returns the run loops to wake,
// each retained.
std::vector<CFRunLoopRef> NotifyLocked(io_service_t serviceRef, bool onTerminate)
{
    std::vector<CFRunLoopRef> wake;
    RegistryObject* service = FindLocked(serviceRef);
    for (auto& [ref, object] : Objects()) {
        Notification* notification = object.notification.get();
        if (notification == nullptr || notification->port == nullptr || notification->onTerminate != onTerminate ||
            !MatchesLocked(*service, notification->className))
            continue;
        // One reference per queue entry; it passes to whoever takes the service from the iterator,
        // or is dropped when the iterator is erased.
        ++service->userRefs;
        object.pending.push_back(serviceRef);
        // An iterator is announced once per draining. If three services appear before the callback
        // runs, the first disarms the iterator and queues it on the port, the other two just join
        // pending, and one callback finds all three.
        if (!object.armed)
            continue;
        object.armed = false;
        notification->port->ready.push_back(ref);
        SignalPortLocked(notification->port, wake);
    }
    return wake;
}

// Takes one item per turn under the lock, matching notifications before power messages, and calls
// its callback with the lock released, so callbacks can call back into the registry.
void Deliver(void* info)
{
    auto* port = static_cast<IONotificationPortRef>(info);
    for (;;) {
        IOServiceMatchingCallback callback = nullptr;
        void* refCon = nullptr;
        io_iterator_t iterator = 0;
        IOServiceInterestCallback powerCallback = nullptr;
        IONotificationPort::PowerMessage power{};
        {
            std::lock_guard<std::mutex> lock(RegistryLock());
            // Checked anew each turn, as the last callback may have destroyed the port. Only the
            // pointer's value is compared, so the test also works for a deleted port.
            if (LivePorts().count(port) == 0)
                return;
            if (!port->ready.empty()) {
                iterator = port->ready.front();
                port->ready.pop_front();
                RegistryObject* object = FindLocked(iterator);
                if (object == nullptr || object->notification == nullptr || object->notification->port != port)
                    continue;
                callback = object->notification->callback;
                refCon = object->notification->refCon;
            } else if (!port->power.empty() && port->powerCallback != nullptr) {
                power = port->power.front();
                port->power.pop_front();
                powerCallback = port->powerCallback;
                refCon = port->powerRefCon;
            } else {
                return;
            }
        }
        if (powerCallback != nullptr)
            powerCallback(refCon, 0, power.type, reinterpret_cast<void*>(power.argument));
        else
            callback(refCon, iterator);
    }
}

// Runs for each run loop mode the source is added to, so a loop in two modes is listed twice;
// Cancelled removes one listing per mode, and the loop stays until the last is gone.
void Scheduled(void* info, CFRunLoopRef runLoop, CFStringRef)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    static_cast<IONotificationPortRef>(info)->runLoops.push_back(runLoop);
}

void Cancelled(void* info, CFRunLoopRef runLoop, CFStringRef)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto& loops = static_cast<IONotificationPortRef>(info)->runLoops;
    auto found = std::find(loops.begin(), loops.end(), runLoop);
    if (found != loops.end())
        loops.erase(found);
}

} // namespace

kern_return_t IOMasterPort(mach_port_t, mach_port_t* masterPort)
{
    if (masterPort == nullptr)
        return KERN_INVALID_ARGUMENT;
    LoadKernelExtensionsOnce();
    // A send right whose receiver is the registry: messages are never sent to it.
    mach_port_name_t name = MACH_PORT_NULL;
    kern_return_t result = mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &name);
    if (result == KERN_SUCCESS)
        result = mach_port_insert_right(mach_task_self(), name, name, MACH_MSG_TYPE_MAKE_SEND);
    if (result == KERN_SUCCESS)
        result = mach_port_mod_refs(mach_task_self(), name, MACH_PORT_RIGHT_RECEIVE, -1);
    *masterPort = result == KERN_SUCCESS ? name : MACH_PORT_NULL;
    return result;
}

CFMutableDictionaryRef IOServiceMatching(const char* name)
{
    if (name == nullptr)
        return nullptr;
    CFMutableDictionaryRef matching =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFHolder<CFStringRef> className(CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8));
    CFDictionarySetValue(matching, CFSTR(kIOProviderClassKey), className.get());
    return matching;
}

IONotificationPortRef IONotificationPortCreate(mach_port_t)
{
    auto* port = new IONotificationPort;
    CFRunLoopSourceContext context{};
    // The context has no retain or release callback, so the source does not own the port;
    // IONotificationPortDestroy must invalidate the source before the port is deleted.
    context.info = port;
    context.schedule = Scheduled;
    context.cancel = Cancelled;
    context.perform = Deliver;
    port->source = CFHolder<CFRunLoopSourceRef>(CFRunLoopSourceCreate(nullptr, 0, &context));
    std::lock_guard<std::mutex> lock(RegistryLock());
    LivePorts().insert(port);
    return port;
}

void IONotificationPortDestroy(IONotificationPortRef notifyPort)
{
    if (notifyPort == nullptr)
        return;
    // Invalidating calls Cancelled for each place the source is scheduled. That callback uses the
    // port and takes the registry lock, so this must come before the delete and outside the locked
    // block, or it would deadlock.
    CFRunLoopSourceInvalidate(notifyPort->source.get());
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        LivePorts().erase(notifyPort);
        // Iterators outlive the port: with a null port NotifyLocked passes them over, while
        // services already pending can still be read.
        for (auto& [ref, object] : Objects()) {
            if (object.notification != nullptr && object.notification->port == notifyPort)
                object.notification->port = nullptr;
        }
    }
    delete notifyPort;
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notifyPort)
{
    return notifyPort != nullptr ? notifyPort->source.get() : nullptr;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification)
{
    std::string className;
    // Read before the arguments are checked, since the dictionary's reference is consumed even
    // when the call fails.
    const bool hasClass = TakeMatchingClass(matching, className);
    if (notifyPort == nullptr || notificationType == nullptr || callback == nullptr || notification == nullptr ||
        !hasClass)
        return KERN_INVALID_ARGUMENT;
    const bool onTerminate = std::strcmp(notificationType, kIOTerminatedNotification) == 0;
    if (!onTerminate && std::strcmp(notificationType, kIOPublishNotification) != 0)
        return KERN_INVALID_ARGUMENT;
    // Snapshot and registration share one lock, so a service published meanwhile is either in the
    // snapshot or added by NotifyLocked, never both and never missed.
    std::lock_guard<std::mutex> lock(RegistryLock());
    const io_iterator_t iterator = NewIteratorLocked(onTerminate ? std::string() : className);
    auto entry = std::make_unique<Notification>();
    entry->port = notifyPort;
    entry->onTerminate = onTerminate;
    entry->className = className;
    entry->callback = callback;
    entry->refCon = refCon;
    Objects()[iterator].notification = std::move(entry);
    *notification = iterator;
    return KERN_SUCCESS;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching, io_iterator_t* existing)
{
    std::string className;
    // TakeMatchingClass stands first because || could skip it otherwise, and the dictionary must
    // be consumed even when `existing` is null.
    if (!TakeMatchingClass(matching, className) || existing == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(RegistryLock());
    *existing = NewIteratorLocked(className);
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* object = FindLocked(iterator);
    if (object == nullptr || object->kind != Kind::kIterator)
        return 0;
    // Finding the queue empty is what arms the iterator, not taking the last service. With two
    // pending, the third call returns 0 and arms; a callback that stops after the second gets no
    // further calls.
    if (object->pending.empty()) {
        object->armed = true;
        return 0;
    }
    const io_service_t service = object->pending.front();
    object->pending.pop_front();
    return service; // the iterator's reference passes to the caller
}

kern_return_t IOObjectRetain(io_object_t object)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindLocked(object);
    if (found == nullptr || found->kind == Kind::kConnection)
        return KERN_INVALID_ARGUMENT;
    ++found->userRefs;
    return KERN_SUCCESS;
}

kern_return_t IOObjectRelease(io_object_t object)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindLocked(object);
    if (found == nullptr || found->userRefs == 0 || found->kind == Kind::kConnection)
        return KERN_INVALID_ARGUMENT;
    ReleaseLocked(object);
    return KERN_SUCCESS;
}

boolean_t IOObjectConformsTo(io_object_t object, const char* className)
{
    if (className == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindServiceLocked(object);
    return found != nullptr && MatchesLocked(*found, className) ? 1 : 0;
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name)
{
    if (name == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindServiceLocked(entry);
    if (found == nullptr)
        return KERN_INVALID_ARGUMENT;
    // Leaves room for the terminator: of a 200-byte name the first 127 bytes are copied, a name of
    // 5 bytes is copied whole.
    const size_t length = std::min(found->name.size(), sizeof(io_name_t) - 1);
    std::memcpy(name, found->name.data(), length);
    name[length] = '\0';
    return KERN_SUCCESS;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits)
{
    if (key == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindServiceLocked(entry);
    if (found == nullptr || !found->properties)
        return nullptr;
    return CFRetain(CFDictionaryGetValue(found->properties.get(), key));
}

io_service_t IOKitPublishService(const IOKitServiceDescription& description)
{
    std::vector<CFRunLoopRef> wake;
    io_service_t service = 0;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        service = NewObjectLocked(Kind::kService);
        RegistryObject& object = Objects()[service];
        object.active = true;
        object.classChain = description.classChain;
        object.name = description.name;
        if (description.properties != nullptr)
            object.properties =
                CFHolder<CFDictionaryRef>(CFDictionaryCreateMutableCopy(nullptr, 0, description.properties));
        for (const IOKitParentLink& link : description.parents) {
            RegistryObject* parent = FindServiceLocked(link.parent);
            if (parent == nullptr)
                continue;
            // The child holds its parent, which keeps a terminated parent readable and lets the
            // parent lookups below use FindLocked without a null test. Links to unknown parents
            // are dropped.
            ++parent->userRefs;
            object.parents.emplace_back(link.plane, link.parent);
        }
        object.userClients = description.userClients;
        object.busFrames = description.busFrames;
        ActiveServices().push_back(service);
        // Comes after all fields are filled, since matching reads the class chain. Waking waits
        // until the lock is gone, as the woken thread needs it in Deliver.
        wake = NotifyLocked(service, false);
    }
    WakeAndRelease(wake);
    return service;
}

io_service_t IOKitPublishService(const std::vector<std::string>& classChain, const std::string& name,
                                 CFDictionaryRef properties)
{
    IOKitServiceDescription description;
    description.classChain = classChain;
    description.name = name;
    description.properties = properties;
    return IOKitPublishService(description);
}

kern_return_t IOKitTerminateService(io_service_t service)
{
    std::vector<CFRunLoopRef> wake;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        RegistryObject* found = FindServiceLocked(service);
        if (found == nullptr || !found->active)
            return KERN_INVALID_ARGUMENT;
        found->active = false;
        std::erase(ActiveServices(), service);
        // Must precede the erase: each matching terminate iterator takes a reference. With one
        // such iterator and no other holder the count goes from 0 to 1 and the service stays
        // readable until that reference is released; with none it is erased at once.
        wake = NotifyLocked(service, true);
        EraseIfUnheldLocked(service);
    }
    WakeAndRelease(wake);
    return KERN_SUCCESS;
}

kern_return_t IORegistryEntryGetParentIterator(io_registry_entry_t entry, const char* plane, io_iterator_t* iterator)
{
    if (plane == nullptr || iterator == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindServiceLocked(entry);
    if (found == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::vector<io_registry_entry_t> parents;
    // Links keep the order given at publication, so the iterator returns a plane's parents in that
    // order; no match gives an empty iterator and still success.
    for (const auto& [parentPlane, parent] : found->parents) {
        if (parentPlane == plane)
            parents.push_back(parent);
    }
    *iterator = NewObjectLocked(Kind::kIterator);
    RegistryObject& object = Objects()[*iterator];
    for (io_registry_entry_t parent : parents) {
        ++FindLocked(parent)->userRefs;
        object.pending.push_back(parent);
    }
    return KERN_SUCCESS;
}

kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* parent)
{
    if (plane == nullptr || parent == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindServiceLocked(entry);
    if (found == nullptr)
        return KERN_INVALID_ARGUMENT;
    // The first link in the plane wins. Its parent is counted before the lock goes, so the
    // caller's reference holds even if the entry itself is erased.
    for (const auto& [parentPlane, candidate] : found->parents) {
        if (parentPlane == plane) {
            ++FindLocked(candidate)->userRefs;
            *parent = candidate;
            return KERN_SUCCESS;
        }
    }
    *parent = 0;
    return kIOReturnNoDevice;
}
