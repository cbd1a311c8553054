/*
 * Checks how a client of the IOKit registry hears of services: through a scan made at
 * construction, then through notifications that its run loop delivers. A small recording subclass
 * turns both into "+name" and "-name" strings in a vector the test owns, so content and order are
 * compared together. Nothing arrives between two runs of the loop, so each test decides when a
 * change becomes visible.
 */
#include "DriverConstants.h"
#include "IOServiceClient.h"
#include "ThrownError.h"

#include "CFNumber.h"
#include "IOKitRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the unique ids of what it is told of.
class Watcher : public IOServiceClient {
public:
    Watcher(CFRunLoopRef runLoop, const char* className, std::vector<std::string>& events)
        : IOServiceClient(runLoop, IOServiceMatching(className)), fEvents(events)
    {
        // The scan reports through the virtual ServicePublished, so it has to wait for this
        // constructor's body: while the base is being built, the call would not reach this class's
        // override, and fEvents would not be bound yet.
        ScanServices();
    }

protected:
    void ServicePublished(io_service_t service) override { fEvents.push_back("+" + NameOf(service)); }
    void ServiceTerminated(io_service_t service) override { fEvents.push_back("-" + NameOf(service)); }

private:
    static std::string NameOf(io_service_t service)
    {
        io_name_t name{};
        IORegistryEntryGetName(service, name);
        return name;
    }
    std::vector<std::string>& fEvents;
};

// The tests end a service in two separate steps: terminating it takes it out of the registry, and
// IOObjectRelease gives back the reference returned here.
io_service_t Publish(const char* className, const char* name)
{
    CFHolder<CFDictionaryRef> none(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    return IOKitPublishService({className, "IOService"}, name, none);
}

void OnOwnThread(const std::function<void()>& body)
{
    // A new thread starts with an empty run loop of its own, so a result of "finished" later
    // proves that the client left nothing on it. Joining before returning keeps the locals
    // captured by reference alive.
    std::thread(body).join();
}

TEST(IOServiceClient, TheScanReportsWhatIsPresentAndNotificationsWhatComesAndGoes)
{
    OnOwnThread([] {
        const io_service_t present = Publish("com_zerv_test_Watched", "present");
        std::vector<std::string> events;
        {
            Watcher watcher(CFRunLoopGetCurrent(), "com_zerv_test_Watched", events);
            EXPECT_EQ(events, std::vector<std::string>{"+present"});
            const io_service_t later = Publish("com_zerv_test_Watched", "later");
            // Delivered in the blocking start-up's mode as in the default mode.
            EXPECT_EQ(CFRunLoopRunInMode(kStartupBlockingCFRunLoopMode, 2.0, true), kCFRunLoopRunHandledSource);
            IOKitTerminateService(present);
            EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 2.0, true), kCFRunLoopRunHandledSource);
            EXPECT_EQ(events, (std::vector<std::string>{"+present", "+later", "-present"}));
            // The loop does not run again before the watcher is destroyed, so "-later" is never
            // recorded and the count below stays at three.
            IOKitTerminateService(later);
            IOObjectRelease(later);
        }
        // Once destroyed it hears of nothing more.
        const io_service_t after = Publish("com_zerv_test_Watched", "after");
        // Finished, not timed out: the mode holds no source or timer any more.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunFinished);
        EXPECT_EQ(events.size(), 3u);
        IOKitTerminateService(after);
        IOObjectRelease(after);
        IOObjectRelease(present);
    });
}

TEST(IOServiceClient, WithoutARunLoopTheScanReportsWhatIsPresentOnly)
{
    const io_service_t one = Publish("com_zerv_test_Scanned", "one");
    std::vector<std::string> events;
    Watcher watcher(nullptr, "com_zerv_test_Scanned", events);
    EXPECT_EQ(events, std::vector<std::string>{"+one"});
    IOKitTerminateService(one);
    IOObjectRelease(one);
}

TEST(IOServiceClient, ARegistrationTheRegistryRefusesThrowsItsKernelResult)
{
    OnOwnThread([] {
        std::vector<std::string> events;
        CFMutableDictionaryRef noClass =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        class Bare : public IOServiceClient {
        public:
            explicit Bare(CFMutableDictionaryRef matching) : IOServiceClient(CFRunLoopGetCurrent(), matching) {}

        protected:
            void ServicePublished(io_service_t) override {}
            void ServiceTerminated(io_service_t) override {}
        };
        try {
            // As the constructor throws, no destructor of Bare runs; the base has to undo its own
            // partial set-up.
            Bare bare(noClass);
            FAIL() << "no exception";
        } catch (const ThrownError& error) {
            EXPECT_EQ(error.fError, KERN_INVALID_ARGUMENT);
            EXPECT_TRUE(error.fKernelError);
        }
        // Nothing of the half-made client stays on the run loop.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false), kCFRunLoopRunFinished);
    });
}

} // namespace
