// System power notifications: delivered on the run loop of the registration's port,
// acknowledged through the root connection, refused on request, and heard no more
// once deregistered.

#include "IOPowerManagement.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// What a registration's callback has received, with the root connection it needs for its answers.
struct Heard {
    std::vector<std::pair<natural_t, intptr_t>> messages;
    // Known only once the registration has returned. The callback can rely on it because messages
    // wait until the run loop is run.
    io_connect_t root = 0;
};

// The argument is the id of the delivery and not a pointer to data. It is recorded and handed back
// through the root connection as the acknowledgement.
void Callback(void* refCon, io_service_t, natural_t messageType, void* argument)
{
    auto* heard = static_cast<Heard*>(refCon);
    heard->messages.emplace_back(messageType, reinterpret_cast<intptr_t>(argument));
    IOAllowPowerChange(heard->root, reinterpret_cast<intptr_t>(argument));
}

TEST(IOPowerManagementTest, MessagesArriveOnTheRunLoopAreAcknowledgedAndStopAfterDeregistering)
{
    Heard heard;
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    heard.root = IORegisterForSystemPower(&heard, &port, &Callback, &notifier);
    ASSERT_NE(heard.root, 0u);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(notifier, 0u);
    EXPECT_EQ(IOKitSystemPowerRegistrationCount(), 1u);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);

    // The count is kept outside this registration, so the test compares against its value before
    // sending: two messages must add exactly 2.
    const size_t acknowledged = IOKitSystemPowerAcknowledgements();
    IOKitSendSystemPower(kIOMessageSystemWillPowerOn);
    IOKitSendSystemPower(kIOMessageSystemHasPoweredOn);
    EXPECT_TRUE(heard.messages.empty()) << "only on the run loop";
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
    ASSERT_EQ(heard.messages.size(), 2u);
    EXPECT_EQ(heard.messages[0].first, kIOMessageSystemWillPowerOn);
    EXPECT_EQ(heard.messages[1].first, kIOMessageSystemHasPoweredOn);
    EXPECT_NE(heard.messages[0].second, heard.messages[1].second) << "each delivery its own id";
    EXPECT_EQ(IOKitSystemPowerAcknowledgements(), acknowledged + 2);
    // A connection that was never given out cannot acknowledge anything.
    EXPECT_EQ(IOAllowPowerChange(0x1234, 1), kIOReturnBadArgument);

    EXPECT_EQ(IODeregisterForSystemPower(&notifier), kIOReturnSuccess);
    // Deregistering clears the caller's handle, which is why the second call with it is refused.
    EXPECT_EQ(notifier, 0u);
    EXPECT_EQ(IODeregisterForSystemPower(&notifier), kIOReturnBadArgument);
    // The source is still in the run loop here, so the silence comes from the deregistering and
    // not from a missing source.
    IOKitSendSystemPower(kIOMessageSystemHasPoweredOn);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
    EXPECT_EQ(heard.messages.size(), 2u);
    // The source belongs to the port, so it leaves the run loop before the port is destroyed.
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    IONotificationPortDestroy(port);
    EXPECT_EQ(IOServiceClose(heard.root), kIOReturnSuccess);
    EXPECT_EQ(IOKitSystemPowerRegistrationCount(), 0u);
}

TEST(IOPowerManagementTest, ARefusedRegistrationGivesNothing)
{
    // Arms a single refusal: the first registration returns 0 and leaves port and notifier as they
    // were, and the second succeeds with the same arguments.
    IOKitRefuseSystemPowerRegistrations(1);
    Heard heard;
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    EXPECT_EQ(IORegisterForSystemPower(&heard, &port, &Callback, &notifier), 0u);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(notifier, 0u);
    EXPECT_EQ(IOKitSystemPowerRegistrationCount(), 0u);
    const io_connect_t root = IORegisterForSystemPower(&heard, &port, &Callback, &notifier);
    EXPECT_NE(root, 0u) << "only the next one was refused";
    IODeregisterForSystemPower(&notifier);
    IONotificationPortDestroy(port);
    IOServiceClose(root);
}

} // namespace
