/*
 * Drives the Mach port calls with small messages and checks their return codes, the order of
 * delivery and the life of the port names. NewPort, SendTo and ReceiveFrom wrap the raw calls, and
 * most waits are bounded so that a lost message shows up as a time-out instead of a hang. The
 * tests cover queue limits, port sets, the end of rights, timers that post messages to a port, and
 * a switch that makes receives fail on purpose. Each message carries a number in its body, which
 * tells which send a receive has answered.
 */
#include "HostTime.h"
#include "MachPorts.h"
#include "MachTesting.h"
#include "MachTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Message {
    mach_msg_header_t header;
    uint32_t body[4];
};

// Puts a receive right and a send right under the same name. SendTo needs the send right, and it
// is also what outlives the receive right when that one is dropped.
mach_port_t NewPort()
{
    mach_port_t port = MACH_PORT_NULL;
    EXPECT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port), KERN_SUCCESS);
    EXPECT_EQ(mach_port_insert_right(mach_task_self(), port, port, MACH_MSG_TYPE_MAKE_SEND), KERN_SUCCESS);
    return port;
}

// With the default time-out of 0 a full queue is reported at once instead of waited for. Copying
// the send right leaves the caller's own in place, so the same port can be sent to again.
mach_msg_return_t SendTo(mach_port_t port, uint32_t value, mach_msg_timeout_t timeoutMs = 0, mach_msg_id_t id = 7)
{
    Message message{};
    message.header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
    message.header.msgh_size = sizeof message;
    message.header.msgh_remote_port = port;
    message.header.msgh_id = id;
    message.body[0] = value;
    return mach_msg(&message.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof message, 0, MACH_PORT_NULL, timeoutMs,
                    MACH_PORT_NULL);
}

// Clears the message first, so that a failed receive cannot pass on the values of an earlier one.
// The size can be set below the real buffer to play a receiver with too little room.
mach_msg_return_t ReceiveFrom(mach_port_t portOrSet, Message& message, mach_msg_timeout_t timeoutMs = 1000,
                              mach_msg_size_t size = sizeof(Message))
{
    std::memset(&message, 0, sizeof message);
    return mach_msg(&message.header, MACH_RCV_MSG | MACH_RCV_TIMEOUT, 0, size, portOrSet, timeoutMs, MACH_PORT_NULL);
}

void Destroy(mach_port_t port)
{
    EXPECT_EQ(mach_port_destroy(mach_task_self(), port), KERN_SUCCESS);
}

TEST(MachPorts, AMessageArrivesWholeAndTheQueueLimitHoldsOffSenders)
{
    const mach_port_t port = NewPort();
    // Room for a single message, so the second send already meets a full queue.
    mach_port_limits_t limits{1};
    ASSERT_EQ(mach_port_set_attributes(mach_task_self(), port, MACH_PORT_LIMITS_INFO,
                                       reinterpret_cast<mach_port_info_t>(&limits), MACH_PORT_LIMITS_INFO_COUNT),
              KERN_SUCCESS);
    EXPECT_EQ(SendTo(port, 41), MACH_MSG_SUCCESS);
    EXPECT_EQ(SendTo(port, 42), MACH_SEND_TIMED_OUT) << "the one place is taken";
    EXPECT_EQ(SendTo(port, 43, 5), MACH_SEND_TIMED_OUT) << "a bounded wait gives up";
    Message message{};
    ASSERT_EQ(ReceiveFrom(port, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.header.msgh_local_port, port);
    EXPECT_EQ(message.header.msgh_size, sizeof(Message));
    EXPECT_EQ(message.header.msgh_id, 7);
    EXPECT_EQ(message.body[0], 41u);
    // Neither 42 nor 43 was queued by its failed send; otherwise one of them would arrive here.
    EXPECT_EQ(ReceiveFrom(port, message, 5), MACH_RCV_TIMED_OUT);

    // A sender without a time-out waits for room.
    ASSERT_EQ(SendTo(port, 50), MACH_MSG_SUCCESS);
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        Message blocked{};
        blocked.header.msgh_size = sizeof blocked;
        blocked.header.msgh_remote_port = port;
        blocked.body[0] = 51;
        // No time-out flag is given, so this send blocks for as long as 50 fills the queue.
        EXPECT_EQ(mach_msg(&blocked.header, MACH_SEND_MSG, sizeof blocked, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL),
                  MACH_MSG_SUCCESS);
        sent = true;
    });
    // Taking 50 makes the room the sender waits for. The order 50, then 51 holds even if the
    // thread starts late, because 50 was queued before it was created and the second receive waits
    // up to a second.
    ASSERT_EQ(ReceiveFrom(port, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.body[0], 50u);
    ASSERT_EQ(ReceiveFrom(port, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.body[0], 51u);
    sender.join();
    EXPECT_TRUE(sent);
    Destroy(port);
}

TEST(MachPorts, AMessageTooLargeForTheBufferIsTakenAndDestroyed)
{
    const mach_port_t port = NewPort();
    ASSERT_EQ(SendTo(port, 1), MACH_MSG_SUCCESS);
    ASSERT_EQ(SendTo(port, 2), MACH_MSG_SUCCESS);
    Message message{};
    // The header alone is offered as room, 16 bytes short of the message with its body. Without
    // the flag that keeps large messages, the receive drops the message it could not deliver.
    EXPECT_EQ(ReceiveFrom(port, message, 1000, sizeof(mach_msg_header_t)), MACH_RCV_TOO_LARGE);
    ASSERT_EQ(ReceiveFrom(port, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.body[0], 2u) << "the large one is gone, the next comes";
    Destroy(port);
}

TEST(MachPorts, ASetReceivesFromEveryMemberAlsoWhatWasQueuedBeforeItJoined)
{
    const mach_port_t first = NewPort();
    const mach_port_t second = NewPort();
    mach_port_t set = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET, &set), KERN_SUCCESS);
    // Queued while the port is still on its own, so joining the set has to make an existing
    // message visible.
    ASSERT_EQ(SendTo(first, 10), MACH_MSG_SUCCESS);
    ASSERT_EQ(mach_port_move_member(mach_task_self(), first, set), KERN_SUCCESS);
    ASSERT_EQ(mach_port_move_member(mach_task_self(), second, set), KERN_SUCCESS);
    Message message{};
    ASSERT_EQ(ReceiveFrom(set, message), MACH_MSG_SUCCESS);
    // The header names the member the message came in on and not the set, which is how a receiver
    // tells its ports apart.
    EXPECT_EQ(message.header.msgh_local_port, first);
    EXPECT_EQ(message.body[0], 10u);
    ASSERT_EQ(SendTo(second, 20), MACH_MSG_SUCCESS);
    ASSERT_EQ(ReceiveFrom(set, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.header.msgh_local_port, second);

    // Moving a port to the null set takes it out of its set; the port and its queue go on by
    // themselves.
    ASSERT_EQ(mach_port_move_member(mach_task_self(), second, MACH_PORT_NULL), KERN_SUCCESS);
    ASSERT_EQ(SendTo(second, 21), MACH_MSG_SUCCESS);
    EXPECT_EQ(ReceiveFrom(set, message, 5), MACH_RCV_TIMED_OUT) << "a port taken out of the set is not served";
    ASSERT_EQ(ReceiveFrom(second, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.body[0], 21u);
    // Gives up the set's only reference. The set ends, but its remaining member does not, and is
    // destroyed on its own below.
    EXPECT_EQ(mach_port_mod_refs(mach_task_self(), set, MACH_PORT_RIGHT_PORT_SET, -1), KERN_SUCCESS);
    EXPECT_EQ(ReceiveFrom(set, message, 5), MACH_RCV_INVALID_NAME);
    Destroy(first);
    Destroy(second);
}

TEST(MachPorts, RightsEndPortsAndUnknownNamesAreRefused)
{
    const mach_port_t port = NewPort();
    ASSERT_EQ(SendTo(port, 1), MACH_MSG_SUCCESS);
    // Ends the port together with the message still in its queue. The name remains, since the send
    // right made by NewPort has not been released.
    ASSERT_EQ(mach_port_mod_refs(mach_task_self(), port, MACH_PORT_RIGHT_RECEIVE, -1), KERN_SUCCESS);
    EXPECT_EQ(SendTo(port, 2), MACH_SEND_INVALID_DEST) << "its receiver is gone";
    Message message{};
    EXPECT_EQ(ReceiveFrom(port, message, 5), MACH_RCV_INVALID_NAME);
    // The send right is now a dead name, released like one.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_SUCCESS);
    // The deallocation above gave up the last right under the name, so the name itself is now
    // unknown.
    EXPECT_EQ(mach_port_deallocate(mach_task_self(), port), KERN_INVALID_NAME);

    struct Case {
        const char* what;
        kern_return_t result;
        kern_return_t expected;
    };
    mach_port_t name = 0;
    mach_port_limits_t zeroLimit{0};
    // The calls run while the array is built, and the loop afterwards only compares. The port's
    // name is already gone here, so the last two cases also show that bad limits are refused
    // before the name is looked up.
    const Case cases[] = {
        {"another task", mach_port_allocate(0x9999, MACH_PORT_RIGHT_RECEIVE, &name), KERN_INVALID_TASK},
        {"an unknown right", mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_SEND_ONCE, &name),
         KERN_INVALID_VALUE},
        {"an unknown name", mach_port_mod_refs(mach_task_self(), 0x7FFFFFF0, MACH_PORT_RIGHT_SEND, -1),
         KERN_INVALID_NAME},
        {"a set that is no set", mach_port_move_member(mach_task_self(), 0x7FFFFFF0, MACH_PORT_NULL),
         KERN_INVALID_NAME},
        {"no limits given",
         mach_port_set_attributes(mach_task_self(), port, MACH_PORT_LIMITS_INFO, nullptr, MACH_PORT_LIMITS_INFO_COUNT),
         KERN_INVALID_ARGUMENT},
        {"a queue limit of 0",
         mach_port_set_attributes(mach_task_self(), port, MACH_PORT_LIMITS_INFO,
                                  reinterpret_cast<mach_port_info_t>(&zeroLimit), MACH_PORT_LIMITS_INFO_COUNT),
         KERN_INVALID_VALUE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    Message tooSmall{};
    tooSmall.header.msgh_remote_port = port;
    // 8 bytes cannot hold even a header. The destination is dead too, so the size must be judged
    // before it.
    EXPECT_EQ(mach_msg(&tooSmall.header, MACH_SEND_MSG, 8, 0, MACH_PORT_NULL, 0, MACH_PORT_NULL),
              MACH_SEND_MSG_TOO_SMALL);
}

TEST(MachPorts, ATimerSendsOneMessagePerArmingThatExpires)
{
    const mach_port_t timer = mk_timer_create();
    ASSERT_NE(timer, MACH_PORT_NULL);
    mach_port_t set = MACH_PORT_NULL;
    ASSERT_EQ(mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_PORT_SET, &set), KERN_SUCCESS);
    ASSERT_EQ(mach_port_move_member(mach_task_self(), timer, set), KERN_SUCCESS);
    // Starts at 1 so that the 0 written by the cancel can be told from a value left untouched.
    uint64_t armedFor = 1;
    EXPECT_EQ(mk_timer_cancel(timer, &armedFor), KERN_SUCCESS);
    EXPECT_EQ(armedFor, 0u) << "never armed";

    const uint64_t past = AudioGetCurrentHostTime() - 1000;
    ASSERT_EQ(mk_timer_arm(timer, past), KERN_SUCCESS);
    Message message{};
    ASSERT_EQ(ReceiveFrom(set, message), MACH_MSG_SUCCESS) << "a time already past expires at once";
    EXPECT_EQ(message.header.msgh_local_port, timer);
    uint64_t bodyTime = 0;
    // The body is an array of 32-bit words, so the 64-bit time is copied out of its first two
    // words rather than read through a cast pointer.
    std::memcpy(&bodyTime, message.body, sizeof bodyTime);
    EXPECT_EQ(bodyTime, past);
    EXPECT_EQ(ReceiveFrom(set, message, 20), MACH_RCV_TIMED_OUT) << "one message per arming";

    // Arming again replaces: only the later time stays.
    ASSERT_EQ(mk_timer_arm(timer, AudioGetCurrentHostTime() + 3'000'000'000ull), KERN_SUCCESS);
    const uint64_t soon = AudioGetCurrentHostTime() + 5'000'000;
    ASSERT_EQ(mk_timer_arm(timer, soon), KERN_SUCCESS);
    ASSERT_EQ(ReceiveFrom(set, message), MACH_MSG_SUCCESS);
    // A message from the new arming must not come before its time.
    EXPECT_GE(AudioGetCurrentHostTime(), soon);

    ASSERT_EQ(mk_timer_arm(timer, AudioGetCurrentHostTime() + 20'000'000), KERN_SUCCESS);
    ASSERT_EQ(mk_timer_cancel(timer, &armedFor), KERN_SUCCESS);
    // Cancelling hands back the time that was pending, so a value other than 0 shows that the
    // timer had not yet expired.
    EXPECT_NE(armedFor, 0u);
    EXPECT_EQ(ReceiveFrom(set, message, 60), MACH_RCV_TIMED_OUT) << "a cancelled arming sends nothing";

    // Destroying the timer ends its port, so arming it afterwards is refused. The set has to be
    // destroyed separately.
    EXPECT_EQ(mk_timer_destroy(timer), KERN_SUCCESS);
    EXPECT_EQ(mk_timer_arm(timer, past), KERN_INVALID_ARGUMENT);
    Destroy(set);
}

TEST(MachPorts, TheReceiveFaultSwitchFailsReceivesWithoutTakingMessages)
{
    const mach_port_t port = NewPort();
    ASSERT_EQ(SendTo(port, 5), MACH_MSG_SUCCESS);
    // Makes the next two receives fail with the given code. The count goes from 2 to 1 to 0, and
    // the third receive finds the message 5 still queued. Using up both failures here also keeps
    // them from reaching later receives.
    MachTestFailReceives(MACH_RCV_PORT_DIED, 2);
    Message message{};
    EXPECT_EQ(ReceiveFrom(port, message), MACH_RCV_PORT_DIED);
    EXPECT_EQ(MachTestReceiveFailuresLeft(), 1);
    EXPECT_EQ(ReceiveFrom(port, message), MACH_RCV_PORT_DIED);
    ASSERT_EQ(ReceiveFrom(port, message), MACH_MSG_SUCCESS);
    EXPECT_EQ(message.body[0], 5u);
    Destroy(port);
}

} // namespace
