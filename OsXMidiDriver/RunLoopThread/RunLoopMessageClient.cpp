/*
 * Carries small messages from any thread to a run loop's thread through a fixed ring buffer.
 * Notify appends under the mutex, then signals the source and wakes the loop; Perform runs
 * DeliverMessages, which empties the queue into MessageReceived. One repeating timer serves as the
 * time-out: its firing counts only while fTimeoutArmed is set, and then joins the same queue.
 */
#include "RunLoopMessageClient.h"

#include "Assertions.h"
#include "DriverConstants.h"
#include "Log.h"
#include "ThrownError.h"

RunLoopMessageClient::RunLoopMessageClient(CFRunLoopRef runLoop)
    : fRunLoop(static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(runLoop))))
{
    CFRunLoopSourceContext sourceContext{};
    // The context has no retain callback, so the source holds a bare pointer; the destructor's
    // invalidation keeps it from being used afterwards.
    sourceContext.info = this;
    sourceContext.perform = Perform;
    fRunLoopSource = CFHolder<CFRunLoopSourceRef>(CFRunLoopSourceCreate(nullptr, 0, &sourceContext));
    CFRunLoopTimerContext timerContext{};
    timerContext.info = this;
    // A repeating timer stays valid after it fires, so SetTimeout can move its date again and
    // again; a one-shot timer would be invalidated by its first firing.
    fTimer = CFHolder<CFRunLoopTimerRef>(CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + kIdleTimerSeconds,
                                                              kIdleTimerSeconds, 0, 0, TimerFired, &timerContext));
    if (!fRunLoopSource) {
        ReportFailedCheck("fRunLoopSource.Get()");
        return;
    }
    if (!fTimer) {
        ReportFailedCheck("fTimer.Get()");
        return;
    }
    for (CFStringRef mode : {kCFRunLoopDefaultMode, kStartupBlockingCFRunLoopMode}) {
        CFRunLoopAddSource(fRunLoop.get(), fRunLoopSource.get(), mode);
        CFRunLoopAddTimer(fRunLoop.get(), fTimer.get(), mode);
    }
}

RunLoopMessageClient::~RunLoopMessageClient()
{
    // Invalidating takes source and timer out of every mode; a delivery in progress
    // holds its own reference until it returns.
    CFRunLoopSourceInvalidate(fRunLoopSource.get());
    CFRunLoopTimerInvalidate(fTimer.get());
}

bool RunLoopMessageClient::Append(const Message& message)
{
    MutexLocker lock(fMutex);
    if (fCount == kQueueCapacity) {
        ++fDropped;
        return false;
    }
    // The ring wraps: fFirst 62 with 3 messages queued puts the new one at 65 % 64 = 1.
    fQueue[(fFirst + fCount) % kQueueCapacity] = message;
    ++fCount;
    return true;
}

void RunLoopMessageClient::Notify(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4)
{
    if (!Append(Message{type, {value1, value2, value3, value4}}))
        return;
    CFRunLoopSourceSignal(fRunLoopSource.get());
    CFRunLoopWakeUp(fRunLoop.get());
}

void RunLoopMessageClient::SetTimeout(CFTimeInterval seconds)
{
    fTimeoutArmed = true;
    CFRunLoopTimerSetNextFireDate(fTimer.get(), CFAbsoluteTimeGetCurrent() + seconds);
}

void RunLoopMessageClient::ClearTimeout()
{
    // The timer itself keeps running and its firing is ignored. A time-out already in the queue is
    // still delivered.
    fTimeoutArmed = false;
}

void RunLoopMessageClient::DeliverMessages()
{
    // Several signals before the source runs lead to a single Perform, so one call must take
    // everything queued.
    for (;;) {
        Message message{};
        size_t dropped = 0;
        {
            MutexLocker lock(fMutex);
            if (fCount == 0)
                return;
            message = fQueue[fFirst];
            fFirst = (fFirst + 1) % kQueueCapacity;
            --fCount;
            // Taken together with the message but logged after the lock is released, so posting
            // threads don't wait for the log.
            dropped = fDropped;
            fDropped = 0;
        }
        if (dropped != 0)
            Log("RunLoopMessageClient %p dropped %zu messages\n", static_cast<void*>(this), dropped);
        // Stays true if MessageReceived throws: the client lives on and the next message is
        // delivered.
        bool keep = true;
        try {
            keep = MessageReceived(message.type, message.values[0], message.values[1], message.values[2],
                                   message.values[3]);
        } catch (const ThrownError& error) {
            error.Assert();
        } catch (...) {
        }
        if (!keep) {
            // Nothing may touch a member after this, here or in the callers Perform and
            // TimerFired.
            delete this;
            return;
        }
    }
}

void RunLoopMessageClient::Perform(void* info)
{
    try {
        static_cast<RunLoopMessageClient*>(info)->DeliverMessages();
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}

void RunLoopMessageClient::TimerFired(CFRunLoopTimerRef, void* info)
{
    try {
        auto* client = static_cast<RunLoopMessageClient*>(info);
        if (!client->fTimeoutArmed)
            return;
        // Cleared before delivery, because MessageReceived may call SetTimeout and arm it anew, or
        // have the client deleted.
        client->fTimeoutArmed = false;
        client->Append(Message{kTimeOut, {0, 0, 0, 0}});
        client->DeliverMessages();
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
}
