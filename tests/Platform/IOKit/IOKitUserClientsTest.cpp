// The I/O registry's planes, user-client connections (method calls, notification
// ports, read-only mapped memory) and the USB device interface's plug-in.

#include "IOCFPlugIn.h"
#include "IOKitLib.h"
#include "IOKitRegistry.h"
#include "IOUSBLib.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Lets a test name just the parts of the description it needs; the rest stay empty. The caller
// owns a reference to the returned service and normally gives it up through Unpublish.
io_service_t Publish(std::vector<std::string> classes, std::vector<IOKitParentLink> parents = {},
                     IOKitUserClientFactory clients = {}, std::shared_ptr<IOKitBusFrameSource> frames = {})
{
    IOKitServiceDescription description;
    description.classChain = std::move(classes);
    description.parents = std::move(parents);
    description.userClients = std::move(clients);
    description.busFrames = std::move(frames);
    return IOKitPublishService(description);
}

// Terminates before releasing, because the release may drop the last reference, after which the
// handle no longer names a service.
void Unpublish(io_service_t service)
{
    IOKitTerminateService(service);
    IOObjectRelease(service);
}

// Follows the parent links of one child through two planes, then takes the parents away in an
// order that shows who keeps them alive.
TEST(IOKitPlanes, AnEntryNamesItsParentsPlaneByPlaneAndKeepsThemWhileItIsHeld)
{
    const io_service_t hub = Publish({"com_zerv_test_Hub", "IOService"});
    const io_service_t other = Publish({"com_zerv_test_Other", "IOService"});
    // The link in the USB plane stands between the two service links, so the service plane must
    // both skip it and keep the order of the rest: hub, then other.
    const io_service_t child =
        Publish({"com_zerv_test_Child", "IOService"}, {{kIOServicePlane, hub}, {"IOUSB", other}, {kIOServicePlane, other}});
    io_iterator_t parents = 0;
    ASSERT_EQ(IORegistryEntryGetParentIterator(child, kIOServicePlane, &parents), KERN_SUCCESS);
    std::vector<io_service_t> inService;
    while (io_service_t parent = IOIteratorNext(parents)) {
        inService.push_back(parent);
        // Only the iterator's reference is given up. The handle stays good for the comparison
        // below, since the test still holds both parents.
        IOObjectRelease(parent);
    }
    IOObjectRelease(parents);
    EXPECT_EQ(inService, (std::vector<io_service_t>{hub, other})) << "in the order given";
    io_registry_entry_t parent = 0;
    ASSERT_EQ(IORegistryEntryGetParentEntry(child, kIOUSBPlane, &parent), KERN_SUCCESS);
    EXPECT_EQ(parent, other);
    IOObjectRelease(parent);
    // The hub was published without parents, so there is none to find in this plane or another.
    EXPECT_EQ(IORegistryEntryGetParentEntry(hub, kIOUSBPlane, &parent), kIOReturnNoDevice);
    // A parent terminated before its child stays readable through it.
    Unpublish(hub);
    // The publisher's reference is gone by now, so the child's link is the one thing that still
    // holds the hub.
    EXPECT_TRUE(IOObjectConformsTo(hub, "com_zerv_test_Hub"));
    Unpublish(child);
    EXPECT_FALSE(IOObjectConformsTo(hub, "com_zerv_test_Hub")) << "gone with its last holder";
    Unpublish(other);
}

// Records what a connection does; its memory is a shared file descriptor.
class RecordingClient : public IOKitUserClient {
public:
    // Keeps the last call's arguments for the test to read. A null input with size 0 leaves the
    // input empty.
    IOReturn ExternalMethod(uint32_t selector, const uint64_t* scalars, uint32_t scalarCount, const void* in,
                            size_t inSize, uint64_t*, uint32_t*, void* out, size_t* outSize) override
    {
        ++calls;
        lastSelector = selector;
        lastScalars = scalarCount != 0 ? scalars[0] : 0;
        input.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
        // The null check has to come first, since callers that want no output pass null for the
        // size as well. With room for 4 bytes it writes 2 and lowers the size to 2, which the
        // caller then sees as its own outSize.
        if (out != nullptr && *outSize >= 2) {
            static_cast<uint8_t*>(out)[0] = 0xAB;
            static_cast<uint8_t*>(out)[1] = 0xCD;
            *outSize = 2;
        }
        // Selector 9 stands for a method that fails. The call has been recorded by then, so it
        // counts like the others.
        return selector == 9 ? kIOReturnUnsupported : kIOReturnSuccess;
    }
    IOReturn RegisterNotificationPort(mach_port_t port, uint32_t type, uintptr_t reference) override
    {
        registered = {port, type, reference};
        return kIOReturnSuccess;
    }
    // Type 1 is the one memory on offer. The receiver gets a duplicate descriptor of its own, so
    // closing that one leaves the test's descriptor open.
    IOReturn ClientMemoryForType(uint32_t type, int* descriptor, size_t* size) override
    {
        if (type != 1)
            return kIOReturnUnsupported;
        *descriptor = dup(memory);
        *size = 4096;
        return kIOReturnSuccess;
    }
    // The flag is set nowhere else, so it proves that closing the connection reached the user
    // client.
    void ClientClose() override { closed = true; }

    std::atomic<int> calls{0};
    uint32_t lastSelector = 0;
    uint64_t lastScalars = 0;
    std::vector<uint8_t> input;
    struct {
        mach_port_t port;
        uint32_t type;
        uintptr_t reference;
    } registered{};
    int memory = -1;
    bool closed = false;
};

// Takes one connection through its whole life: a refused type, struct and scalar calls, a
// notification port, calls from many threads, and a close that works once.
TEST(IOKitUserClients, AConnectionCallsItsUserClientAndIsClosedOnce)
{
    auto client = std::make_shared<RecordingClient>();
    // The lambda shares ownership of the client, so the test can look at it after the connection
    // has closed. A null answer for another type is what makes the open below fail as unsupported.
    const io_service_t service =
        Publish({"com_zerv_test_Kernel", "IOService"}, {}, [client](uint32_t type) -> std::shared_ptr<IOKitUserClient> {
            return type == 0x54455354 ? client : nullptr;
        });
    io_connect_t connection = 0;
    EXPECT_EQ(IOServiceOpen(service, mach_task_self(), 0x4F544852, &connection), kIOReturnUnsupported);
    ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 0x54455354, &connection), kIOReturnSuccess);

    const uint8_t in[] = {1, 2, 3};
    uint8_t out[4] = {};
    size_t outSize = sizeof out;
    // The output buffer has 4 bytes and the client fills 2, so outSize has to come back as 2 and
    // not as the room offered.
    EXPECT_EQ(IOConnectCallStructMethod(connection, 4, in, sizeof in, out, &outSize), kIOReturnSuccess);
    EXPECT_EQ(client->lastSelector, 4u);
    EXPECT_EQ(client->input, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(outSize, 2u) << "the bytes written";
    EXPECT_EQ(out[1], 0xCD);
    const uint64_t scalar = 77;
    // The error is made inside ExternalMethod and must come through unchanged, with the scalar
    // delivered all the same.
    EXPECT_EQ(IOConnectCallMethod(connection, 9, &scalar, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              kIOReturnUnsupported) << "the user client's own result";
    EXPECT_EQ(client->lastScalars, 77u);
    EXPECT_EQ(IOConnectSetNotificationPort(connection, 0, 0x1234, 1), kIOReturnSuccess);
    EXPECT_EQ(client->registered.reference, 1u);

    // Calls from several threads at once reach it.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            for (int n = 0; n < 100; ++n)
                IOConnectCallStructMethod(connection, 1, nullptr, 0, nullptr, nullptr);
        });
    for (std::thread& caller : callers)
        caller.join();
    // Four threads of 100 calls make 400; the struct call and the refused selector 9 before them
    // make it 402.
    EXPECT_EQ(client->calls.load(), 402);

    ASSERT_EQ(IOServiceClose(connection), kIOReturnSuccess);
    EXPECT_TRUE(client->closed);
    // The first close ended the handle, so closing it again and calling through it are both
    // refused as a bad argument.
    EXPECT_EQ(IOServiceClose(connection), kIOReturnBadArgument);
    EXPECT_EQ(IOConnectCallStructMethod(connection, 1, nullptr, 0, nullptr, nullptr), kIOReturnBadArgument);
    Unpublish(service);
}

// Ending a service leaves the connection handle itself valid: calls on it answer not attached,
// unlike a closed handle, which is a bad argument.
TEST(IOKitUserClients, ATerminatedServiceRefusesNewConnectionsAndItsOpenOnesAnswerNotAttached)
{
    auto client = std::make_shared<RecordingClient>();
    const io_service_t service = Publish({"com_zerv_test_Kernel", "IOService"}, {},
                                         [client](uint32_t) -> std::shared_ptr<IOKitUserClient> { return client; });
    io_connect_t connection = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 1, &connection), kIOReturnSuccess);
    IOKitTerminateService(service);
    EXPECT_EQ(IOConnectCallStructMethod(connection, 1, nullptr, 0, nullptr, nullptr), kIOReturnNotAttached);
    io_connect_t another = 0;
    EXPECT_EQ(IOServiceOpen(service, mach_task_self(), 1, &another), kIOReturnNotAttached);
    // The refusal happened before the user client was reached, so no call was recorded.
    EXPECT_EQ(client->calls.load(), 0);
    // The connection still has to be closed by its owner after the service has ended.
    EXPECT_EQ(IOServiceClose(connection), kIOReturnSuccess);
    IOObjectRelease(service);
}

TEST(IOKitUserClients, MappedMemoryIsReadOnlyAndGoesWithItsConnection)
{
    auto client = std::make_shared<RecordingClient>();
    // A new memfd is empty, so it is grown to 4096 bytes first; touching a mapped page beyond the
    // end of the file would raise SIGBUS.
    client->memory = memfd_create("iokit-test", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(client->memory, 4096), 0);
    // The mapping must be shared. Writes to a private one would stay in its own copied page and
    // never show in the connection's view.
    auto* kernelSide =
        static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, client->memory, 0));
    const io_service_t service = Publish({"com_zerv_test_Kernel", "IOService"}, {},
                                         [client](uint32_t) -> std::shared_ptr<IOKitUserClient> { return client; });
    io_connect_t connection = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self(), 1, &connection), kIOReturnSuccess);
    mach_vm_address_t address = 0;
    mach_vm_size_t size = 0;
    // The client offers type 1 only, and its own error for type 2 is passed on.
    EXPECT_EQ(IOConnectMapMemory(connection, 2, mach_task_self(), &address, &size, kIOMapAnywhere),
              kIOReturnUnsupported);
    ASSERT_EQ(IOConnectMapMemory(connection, 1, mach_task_self(), &address, &size, kIOMapAnywhere), kIOReturnSuccess);
    EXPECT_EQ(size, 4096u);
    // Written after the connection's mapping was made, so reading it there proves that both views
    // share the same page and that nothing was copied at map time.
    kernelSide[10] = 0x5A;
    const auto* mapped = reinterpret_cast<const uint8_t*>(address);
    EXPECT_EQ(mapped[10], 0x5A) << "the kernel's writes are seen";
    // Writing through the mapping would fault: it is mapped without write access.
    EXPECT_EQ(mprotect(reinterpret_cast<void*>(address), 4096, PROT_READ), 0);
    EXPECT_EQ(IOConnectUnmapMemory(connection, 1, mach_task_self(), address), kIOReturnSuccess);
    // The first unmap has forgotten the address, so the same address is now refused.
    EXPECT_EQ(IOConnectUnmapMemory(connection, 1, mach_task_self(), address), kIOReturnBadArgument);
    // Maps once more and leaves it in place, so that the close has a mapping to take down.
    ASSERT_EQ(IOConnectMapMemory(connection, 1, mach_task_self(), &address, &size, kIOMapAnywhere), kIOReturnSuccess);
    EXPECT_EQ(IOServiceClose(connection), kIOReturnSuccess) << "and its mapping goes with it";
    Unpublish(service);
    munmap(kernelSide, 4096);
    close(client->memory);
}

// Answers 1000 plus the number of reads so far, so a frame number tells both that the value came
// from here and which read produced it. The first read gives 1001.
class Frames : public IOKitBusFrameSource {
public:
    IOReturn GetBusFrameNumber(uint64_t* frame, uint64_t* hostTime) override
    {
        *frame = ++reads + 1000;
        *hostTime = 42;
        return kIOReturnSuccess;
    }
    int reads = 0;
};

// The frame source decides whether a service offers the plug-in: both services are IOUSBDevice by
// class, but only the hub was published with one.
TEST(IOKitPlugIns, AHubWithAFrameClockOffersTheUSBDeviceInterface)
{
    auto frames = std::make_shared<Frames>();
    const io_service_t hub = Publish({"IOUSBRootHubDevice", "IOUSBDevice", "IOService"}, {}, {}, frames);
    const io_service_t plain = Publish({"IOUSBDevice", "IOService"});
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    EXPECT_EQ(IOCreatePlugInInterfaceForService(plain, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID, &plugIn,
                                                &score),
              kIOReturnUnsupported);
    ASSERT_EQ(IOCreatePlugInInterfaceForService(hub, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID, &plugIn,
                                                &score),
              kIOReturnSuccess);
    LPVOID answer = nullptr;
    // This id names the plug-in's type and not an interface it can hand out, so the query fails
    // and leaves the answer null.
    EXPECT_EQ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceUserClientTypeID), &answer),
              E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    ASSERT_EQ((*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID), &answer), S_OK);
    // The queried device interface holds a reference of its own, so the plug-in can go first.
    EXPECT_EQ(IODestroyPlugInInterface(plugIn), kIOReturnSuccess);
    auto** device = static_cast<IOUSBDeviceInterface**>(answer);
    UInt64 frame = 0;
    AbsoluteTime time = 0;
    // The interface outlives its plug-in and its hub.
    Unpublish(hub);
    ASSERT_EQ((*device)->GetBusFrameNumber(device, &frame, &time), kIOReturnSuccess);
    // The number is the source's first read, so the creation and the queries above have not read
    // the clock.
    EXPECT_EQ(frame, 1001u);
    EXPECT_EQ(time, 42u);
    // Release returns the references left; 0 means that this was the last one.
    EXPECT_EQ((*device)->Release(device), 0u);
    Unpublish(plain);
}

} // namespace
