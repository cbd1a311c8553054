#pragma once

// A queue of five-word messages delivered on a run loop, with a time-out. Any thread
// may post (Notify); the messages reach MessageReceived on the run loop's thread, in
// the order they were posted, in the default mode and in the blocking start-up's
// mode. The time-out arrives as message type 0, in order behind what was posted
// before it fired.
//
// The queue holds kQueueCapacity messages and never grows, so a real-time pipe thread
// that posts never allocates; a message that finds it full is dropped and counted, and
// the count is logged when delivery next runs.

#include "Mutex.h"

#include "CFRunLoop.h"
#include "MacTypes.h"

#include <array>
#include <cstddef>

class RunLoopMessageClient {
public:
    // The message types of the driver's devices.
    enum MessageType : UInt32 {
        kTimeOut = 0,
        kBusCalibrated = 1,
        // 2 to 6: the rack replies (identity, family-0x02 dump, family-0x07, GS ID,
        // driver data).
    };

    struct Message {
        UInt32 type;
        UInt32 values[4];
    };

    // Far more than the replies and time-outs a device ever has outstanding.
    static constexpr size_t kQueueCapacity = 64;
    // The timer's idle period; SetTimeout moves its next firing.
    static constexpr CFTimeInterval kIdleTimerSeconds = 600.0;

    // Thread: the run loop's. A source or timer that cannot be made is reported, and
    // then the client receives nothing.
    explicit RunLoopMessageClient(CFRunLoopRef runLoop);
    virtual ~RunLoopMessageClient();
    RunLoopMessageClient(const RunLoopMessageClient&) = delete;
    RunLoopMessageClient& operator=(const RunLoopMessageClient&) = delete;

    // Thread: any.
    void Notify(UInt32 type, UInt32 value1 = 0, UInt32 value2 = 0, UInt32 value3 = 0, UInt32 value4 = 0);
    // Thread: the run loop's. A later SetTimeout replaces an earlier one.
    void SetTimeout(CFTimeInterval seconds);
    void ClearTimeout();

protected:
    // Thread: the run loop's. False deletes the client (through its virtual
    // destructor) at once: messages still queued are dropped with it.
    virtual bool MessageReceived(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) = 0;

private:
    static void Perform(void* info);
    static void TimerFired(CFRunLoopTimerRef timer, void* info);
    // Appends under the mutex; false when the queue is full.
    bool Append(const Message& message);
    void DeliverMessages();

    CFHolder<CFRunLoopRef> fRunLoop;
    CFHolder<CFRunLoopSourceRef> fRunLoopSource;
    CFHolder<CFRunLoopTimerRef> fTimer;
    bool fTimeoutArmed = false;
    // Guards the queue and the drop count; never held during MessageReceived.
    Mutex fMutex;
    std::array<Message, kQueueCapacity> fQueue{};
    size_t fFirst = 0;
    size_t fCount = 0;
    size_t fDropped = 0;
};
