#include "IOPowerManagement.h"
#include "IOKitObjects.h"

#include <algorithm>
#include <map>

using namespace iokit_internal;

namespace {

// The root domain's side of a connection: it takes no calls.
class RootDomainClient : public IOKitUserClient {
public:
    IOReturn ExternalMethod(uint32_t, const uint64_t*, uint32_t, const void*, size_t, uint64_t*, uint32_t*, void*,
                            size_t*) override
    {
        return kIOReturnUnsupported;
    }
};

struct Registration {
    IONotificationPortRef port;
    io_connect_t root;
};

// Guarded by the registry lock, as the ports are.
struct PowerState {
    std::map<io_object_t, Registration> registrations; // by notifier
    int refusals = 0;
    intptr_t nextNotificationID = 1;
    size_t acknowledgements = 0;
};

PowerState& State()
{
    static auto* sState = new PowerState;
    return *sState;
}

} // namespace

io_connect_t IORegisterForSystemPower(void* refCon, IONotificationPortRef* thePortRef,
                                      IOServiceInterestCallback callback, io_object_t* notifier)
{
    if (thePortRef == nullptr || callback == nullptr || notifier == nullptr)
        return 0;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        if (State().refusals > 0) {
            --State().refusals;
            return 0;
        }
    }
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    std::lock_guard<std::mutex> lock(RegistryLock());
    port->powerCallback = callback;
    port->powerRefCon = refCon;
    const io_connect_t root = NewObjectLocked(Kind::kConnection);
    Objects()[root].client = std::make_shared<RootDomainClient>();
    const io_object_t made = NewObjectLocked(Kind::kIterator);
    State().registrations[made] = Registration{port, root};
    *thePortRef = port;
    *notifier = made;
    return root;
}

IOReturn IODeregisterForSystemPower(io_object_t* notifier)
{
    if (notifier == nullptr)
        return kIOReturnBadArgument;
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto found = State().registrations.find(*notifier);
    if (found == State().registrations.end())
        return kIOReturnBadArgument;
    // The port stays the caller's to destroy; it hears nothing more.
    if (PortIsLiveLocked(found->second.port)) {
        found->second.port->powerCallback = nullptr;
        found->second.port->power.clear();
    }
    State().registrations.erase(found);
    ReleaseLocked(*notifier);
    *notifier = 0;
    return kIOReturnSuccess;
}

IOReturn IOAllowPowerChange(io_connect_t kernelPort, intptr_t)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    const bool known = std::any_of(State().registrations.begin(), State().registrations.end(),
                                   [&](const auto& entry) { return entry.second.root == kernelPort; });
    if (!known)
        return kIOReturnBadArgument;
    ++State().acknowledgements;
    return kIOReturnSuccess;
}

void IOKitSendSystemPower(natural_t messageType)
{
    std::vector<CFRunLoopRef> wake;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        for (auto& [notifier, registration] : State().registrations) {
            if (!PortIsLiveLocked(registration.port))
                continue;
            registration.port->power.push_back({messageType, State().nextNotificationID++});
            SignalPortLocked(registration.port, wake);
        }
    }
    WakeAndRelease(wake);
}

void IOKitRefuseSystemPowerRegistrations(int count)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    State().refusals = count;
}

size_t IOKitSystemPowerRegistrationCount()
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    return State().registrations.size();
}

size_t IOKitSystemPowerAcknowledgements()
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    return State().acknowledgements;
}
