// User-client connections: opening and closing them, and the calls that reach the
// kernel's user client on the caller's thread.

#include "IOKitLib.h"
#include "IOKitObjects.h"
#include "IOKitRegistry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

using namespace iokit_internal;

namespace {

// The user client of an open connection whose service is still attached; null with
// the reason in `result`.
std::shared_ptr<IOKitUserClient> ClientOf(io_connect_t connect, IOReturn& result)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* connection = FindLocked(connect);
    if (connection == nullptr || connection->kind != Kind::kConnection || !connection->client) {
        result = kIOReturnBadArgument;
        return nullptr;
    }
    const RegistryObject* service = FindServiceLocked(connection->service);
    if (service == nullptr || !service->active) {
        result = kIOReturnNotAttached;
        return nullptr;
    }
    result = kIOReturnSuccess;
    return connection->client;
}

} // namespace

IOReturn IOKitUserClient::RegisterNotificationPort(mach_port_t, uint32_t, uintptr_t)
{
    return kIOReturnUnsupported;
}

IOReturn IOKitUserClient::ClientMemoryForType(uint32_t, int*, size_t*)
{
    return kIOReturnUnsupported;
}

kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect)
{
    if (connect == nullptr || owningTask != mach_task_self())
        return kIOReturnBadArgument;
    *connect = 0;
    IOKitUserClientFactory factory;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        const RegistryObject* found = FindServiceLocked(service);
        if (found == nullptr)
            return kIOReturnBadArgument;
        if (!found->active)
            return kIOReturnNotAttached;
        factory = found->userClients;
    }
    // The factory is the kernel's code: it runs without the registry's lock.
    std::shared_ptr<IOKitUserClient> client = factory ? factory(type) : nullptr;
    if (!client)
        return kIOReturnUnsupported;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* found = FindServiceLocked(service);
    if (found == nullptr || !found->active)
        return kIOReturnNotAttached;
    ++found->userRefs;
    *connect = NewObjectLocked(Kind::kConnection);
    RegistryObject& connection = Objects()[*connect];
    connection.service = service;
    connection.client = std::move(client);
    return kIOReturnSuccess;
}

kern_return_t IOServiceClose(io_connect_t connect)
{
    std::shared_ptr<IOKitUserClient> client;
    std::vector<Mapping> mappings;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        RegistryObject* connection = FindLocked(connect);
        if (connection == nullptr || connection->kind != Kind::kConnection || !connection->client)
            return kIOReturnBadArgument;
        client = std::move(connection->client);
        mappings = std::move(connection->mappings);
        ReleaseLocked(connect);
    }
    for (const Mapping& mapping : mappings)
        munmap(mapping.address, mapping.size);
    client->ClientClose();
    return kIOReturnSuccess;
}

kern_return_t IOConnectCallMethod(io_connect_t connection, uint32_t selector, const uint64_t* input,
                                  uint32_t inputCnt, const void* inputStruct, size_t inputStructCnt,
                                  uint64_t* output, uint32_t* outputCnt, void* outputStruct,
                                  size_t* outputStructCnt)
{
    IOReturn result = kIOReturnSuccess;
    const std::shared_ptr<IOKitUserClient> client = ClientOf(connection, result);
    if (!client)
        return result;
    uint32_t noScalars = 0;
    size_t noStruct = 0;
    return client->ExternalMethod(selector, input, input != nullptr ? inputCnt : 0, inputStruct,
                                  inputStruct != nullptr ? inputStructCnt : 0, output,
                                  outputCnt != nullptr ? outputCnt : &noScalars, outputStruct,
                                  outputStructCnt != nullptr ? outputStructCnt : &noStruct);
}

kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt)
{
    return IOConnectCallMethod(connection, selector, nullptr, 0, inputStruct, inputStructCnt, nullptr, nullptr,
                               outputStruct, outputStructCnt);
}

kern_return_t IOConnectSetNotificationPort(io_connect_t connect, uint32_t type, mach_port_t port,
                                           uintptr_t reference)
{
    IOReturn result = kIOReturnSuccess;
    const std::shared_ptr<IOKitUserClient> client = ClientOf(connect, result);
    return client ? client->RegisterNotificationPort(port, type, reference) : result;
}

kern_return_t IOConnectMapMemory(io_connect_t connect, uint32_t memoryType, task_port_t intoTask,
                                 mach_vm_address_t* atAddress, mach_vm_size_t* ofSize, IOOptionBits options)
{
    if (atAddress == nullptr || ofSize == nullptr || intoTask != mach_task_self() ||
        (options & kIOMapAnywhere) == 0)
        return kIOReturnBadArgument;
    IOReturn result = kIOReturnSuccess;
    const std::shared_ptr<IOKitUserClient> client = ClientOf(connect, result);
    if (!client)
        return result;
    int descriptor = -1;
    size_t size = 0;
    result = client->ClientMemoryForType(memoryType, &descriptor, &size);
    if (result != kIOReturnSuccess)
        return result;
    // Read-only unless the kernel asks the client to take part in the memory's protocol.
    const int protection = client->ClientMayWriteMemory(memoryType) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = size != 0 ? mmap(nullptr, size, protection, MAP_SHARED, descriptor, 0) : MAP_FAILED;
    close(descriptor);
    if (address == MAP_FAILED)
        return kIOReturnNoMemory;
    std::lock_guard<std::mutex> lock(RegistryLock());
    RegistryObject* connection = FindLocked(connect);
    if (connection == nullptr || connection->kind != Kind::kConnection || !connection->client) {
        munmap(address, size);
        return kIOReturnNotOpen;
    }
    connection->mappings.push_back(Mapping{memoryType, address, size});
    *atAddress = reinterpret_cast<mach_vm_address_t>(address);
    *ofSize = size;
    return kIOReturnSuccess;
}

kern_return_t IOConnectUnmapMemory(io_connect_t connect, uint32_t memoryType, task_port_t fromTask,
                                   mach_vm_address_t atAddress)
{
    if (fromTask != mach_task_self())
        return kIOReturnBadArgument;
    Mapping taken{};
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        RegistryObject* connection = FindLocked(connect);
        if (connection == nullptr || connection->kind != Kind::kConnection)
            return kIOReturnBadArgument;
        auto& mappings = connection->mappings;
        auto found = std::find_if(mappings.begin(), mappings.end(), [&](const Mapping& mapping) {
            return mapping.type == memoryType && reinterpret_cast<mach_vm_address_t>(mapping.address) == atAddress;
        });
        if (found == mappings.end())
            return kIOReturnBadArgument;
        taken = *found;
        mappings.erase(found);
    }
    munmap(taken.address, taken.size);
    return kIOReturnSuccess;
}
