/*
 * Exercises the IOKit service registry from the outside: services are published, matched, read,
 * terminated and released through the C calls, and the results are compared with what the registry
 * should answer. Publish builds a service around a UniqueID property, and UniqueIDOf reads that
 * number back, so a service found through an iterator can be told apart from the others. Drain
 * links the iterators to the expectations by turning each service into a line of text in Seen,
 * both when a test calls it directly and when a run loop callback does. A notification has to be
 * drained once before its callback can fire.
 */
#include "IOKitLib.h"
#include "IOKitRegistry.h"

#include "CFNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A mode of the test's own holds just the source added below, so the result of each run tells
// something about that source alone.
const CFStringRef kPrivateMode = CFSTR("IOKitTestMode");

// The dictionary retains the number through its value callbacks, so the local holder can let go of
// its own reference at return.
CFHolder<CFDictionaryRef> Properties(SInt32 uniqueID)
{
    CFMutableDictionaryRef properties =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &uniqueID));
    CFDictionarySetValue(properties, CFSTR("UniqueID"), number.get());
    return CFHolder<CFDictionaryRef>(properties);
}

// Expects a service that carries a UniqueID number. An id of -1 means that the number could not be
// converted.
SInt32 UniqueIDOf(io_service_t service)
{
    CFHolder<CFTypeRef> value(IORegistryEntryCreateCFProperty(service, CFSTR("UniqueID"), nullptr, 0));
    SInt32 id = -1;
    CFNumberGetValue(static_cast<CFNumberRef>(value.get()), kCFNumberSInt32Type, &id);
    return id;
}

io_service_t Publish(const std::string& className, SInt32 uniqueID)
{
    return IOKitPublishService({className, "IOService"}, "unit " + std::to_string(uniqueID), Properties(uniqueID));
}

struct Seen {
    std::vector<std::string> events;
    int calls = 0;
};

// Emptying the iterator until it returns 0 is what arms the notification for the next service, so
// the loop must not stop early. Each service handed out carries a reference, released here once
// its id has been read.
void Drain(Seen* seen, io_iterator_t iterator, const char* kind)
{
    ++seen->calls;
    while (io_service_t service = IOIteratorNext(iterator)) {
        seen->events.push_back(std::string(kind) + " " + std::to_string(UniqueIDOf(service)));
        EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
    }
}

TEST(IOKitLib, NotificationsReportServicesOnTheRunLoopOnlyOnceTheIteratorIsArmed)
{
    // Published before anything is registered, so it must turn up in the iterator's first contents
    // as "published 1". The other class is there to show that matching leaves it out.
    const io_service_t early = Publish("com_zerv_test_Service", 1);
    const io_service_t unrelated = Publish("com_zerv_test_Other", 99);
    mach_port_t master = MACH_PORT_NULL;
    ASSERT_EQ(IOMasterPort(MACH_PORT_NULL, &master), KERN_SUCCESS);
    IONotificationPortRef port = IONotificationPortCreate(master);
    CFRunLoopSourceRef source = IONotificationPortGetRunLoopSource(port);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kPrivateMode);

    Seen seen;
    io_iterator_t published = 0;
    io_iterator_t terminated = 0;
    ASSERT_EQ(IOServiceAddMatchingNotification(
                  port, kIOPublishNotification, IOServiceMatching("com_zerv_test_Service"),
                  [](void* refCon, io_iterator_t iterator) { Drain(static_cast<Seen*>(refCon), iterator, "published"); },
                  &seen, &published),
              KERN_SUCCESS);
    // Matches the base class, so the end of a com_zerv_test_Service is reported here too.
    ASSERT_EQ(IOServiceAddMatchingNotification(
                  port, kIOTerminatedNotification, IOServiceMatching("IOService"),
                  [](void* refCon, io_iterator_t iterator) {
                      Drain(static_cast<Seen*>(refCon), iterator, "terminated");
                  },
                  &seen, &terminated),
              KERN_SUCCESS);

    // Not armed yet: a service published now waits in the iterator, no callback.
    const io_service_t second = Publish("com_zerv_test_Service", 2);
    CFRunLoopRunInMode(kPrivateMode, 0.02, false);
    EXPECT_EQ(seen.calls, 0);
    Drain(&seen, published, "published");
    // Nothing has been terminated yet, but the empty iterator still has to be read to its end to
    // be armed.
    Drain(&seen, terminated, "terminated");
    EXPECT_EQ(seen.events, (std::vector<std::string>{"published 1", "published 2"}));

    // Armed: later services come through the callbacks, from another thread too.
    std::thread([] { Publish("com_zerv_test_Service", 3); }).join();
    // With the last argument true the run returns after one handled source, so the 2 seconds are
    // an upper bound and not a fixed wait.
    EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 2.0, true), kCFRunLoopRunHandledSource);
    ASSERT_EQ(IOKitTerminateService(second), KERN_SUCCESS);
    CFRunLoopRunInMode(kPrivateMode, 2.0, true);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"published 1", "published 2", "published 3", "terminated 2"}));
    EXPECT_EQ(UniqueIDOf(second), 2) << "a terminated service stays readable while it is held";
    // The handle is still held at this point, so the refusal comes from the service having been
    // terminated already.
    EXPECT_EQ(IOKitTerminateService(second), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(IOObjectRelease(second), KERN_SUCCESS);

    // After the port is gone nothing is delivered.
    IOObjectRelease(published);
    IOObjectRelease(terminated);
    IONotificationPortDestroy(port);
    const size_t before = seen.events.size();
    Publish("com_zerv_test_Service", 4);
    // Destroying the port takes its source out of the mode. An empty mode ends the run at once as
    // finished, where a mode with a source left would time out.
    EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 0.02, false), kCFRunLoopRunFinished);
    EXPECT_EQ(seen.events.size(), before);
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), master), KERN_SUCCESS);
    IOKitTerminateService(early);
    IOKitTerminateService(unrelated);
    IOObjectRelease(early);
    IOObjectRelease(unrelated);
}

TEST(IOKitLib, ServicesAnswerTheirClassNameAndPropertiesAndCountTheirReferences)
{
    // The chain runs from the most derived class to the base, and the name is deliberately longer
    // than io_name_t can hold: 128 characters, of which one is the terminator.
    const io_service_t service = IOKitPublishService({"com_zerv_test_Leaf", "com_zerv_test_Base", "IOService"},
                                                     std::string(200, 'n'), Properties(7));
    EXPECT_TRUE(IOObjectConformsTo(service, "com_zerv_test_Base"));
    EXPECT_FALSE(IOObjectConformsTo(service, "com_zerv_test_Other"));
    io_name_t name{};
    ASSERT_EQ(IORegistryEntryGetName(service, name), KERN_SUCCESS);
    EXPECT_EQ(std::string(name), std::string(127, 'n')) << "cut to the name's room";
    EXPECT_EQ(IORegistryEntryCreateCFProperty(service, CFSTR("Missing"), nullptr, 0), nullptr);

    io_iterator_t existing = 0;
    ASSERT_EQ(IOServiceGetMatchingServices(MACH_PORT_NULL, IOServiceMatching("com_zerv_test_Base"), &existing),
              KERN_SUCCESS);
    std::vector<SInt32> found;
    while (io_service_t next = IOIteratorNext(existing)) {
        found.push_back(UniqueIDOf(next));
        IOObjectRelease(next);
    }
    // The service was matched through the middle class of its chain, not through its own class
    // name.
    EXPECT_EQ(found, std::vector<SInt32>{7});
    EXPECT_EQ(IOObjectRelease(existing), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(existing), KERN_INVALID_ARGUMENT) << "an iterator released twice";

    // The publisher's reference and this retain allow two releases in all. Terminating uses up
    // neither, so the third release is the one refused.
    ASSERT_EQ(IOObjectRetain(service), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS);
    ASSERT_EQ(IOKitTerminateService(service), KERN_SUCCESS);
    EXPECT_EQ(IOObjectRelease(service), KERN_SUCCESS) << "the publisher's reference";
    EXPECT_EQ(IOObjectRelease(service), KERN_INVALID_ARGUMENT) << "an over-release is refused";
    EXPECT_EQ(IOObjectRelease(0), KERN_INVALID_ARGUMENT);

    CFMutableDictionaryRef noClass =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // By IOKit's convention the call consumes a reference to the matching dictionary, which is why
    // noClass is not released here.
    EXPECT_EQ(IOServiceGetMatchingServices(MACH_PORT_NULL, noClass, &existing), KERN_INVALID_ARGUMENT);
}

} // namespace
