#pragma once

// Locks and timers of the framework: a recursive mutex with one condition, the
// use counter that keeps an object alive while asynchronous operations still
// use it, and the repeating main-loop timer that periodic work derives from.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Velmo {

// A relative wait split into whole seconds and the nanoseconds left over, as
// the condition's timed wait takes it: 1.5 gives {1, 500000000}. Times beyond
// the 32-bit range wait for the longest time it holds; negative and NaN
// inputs give {0, 0}.
struct RelativeWait {
    int32_t seconds;
    int32_t nanoseconds;
};
RelativeWait SplitRelativeWait(double seconds);

// A recursive mutual-exclusion lock with one condition variable.
// Thread: any.
class Mutex {
public:
    Mutex();
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Locks; the holder may lock again and needs one Unlock per Lock. The
    // caller's function name is for the reader only. A failure is logged and
    // the caller goes on without the lock.
    void Lock(char const* caller);
    // A failure is logged.
    void Unlock();

    // Waits on the condition for at most seconds (negative: without limit),
    // giving the mutex up meanwhile. The caller holds the mutex exactly once.
    // True when woken by a signal (or spuriously, as every condition may be),
    // false on time-out or failure.
    bool WaitForConditionEx(double seconds);
    // The same wait; a time-out is only logged.
    void WaitForCondition(double seconds);
    // Waits on the condition while keepWaiting answers true, for at most
    // seconds in all: wake-ups, spurious or not, that leave keepWaiting true
    // wait on until the same deadline. keepWaiting runs under the mutex, which
    // the caller holds exactly once. True when keepWaiting ended the wait,
    // false on time-out or failure.
    bool WaitForConditionWhile(const std::function<bool()>& keepWaiting, double seconds);
    // Wakes one waiting thread.
    void SignalCondition();

    // The number of Lock calls not yet matched by Unlock; 0 while the holder
    // waits on the condition. A diagnostic: it may be read from any thread.
    int32_t GetLockCount() const;

private:
    struct MutexData;
    std::unique_ptr<MutexData> fData;
};

// One mutex for the whole program, constructed before main and destroyed at exit.
class GlobalMutex {
public:
    static Mutex gMutex;
};

// Counts the uses in flight of the object that owns it. The owner's own use is
// the first; each asynchronous user adds one with Lock and ends it with Unlock;
// the owner calls WaitToRemove before tearing the object down.
// Thread: any. The counter lives in this object: a user must not call Unlock
// after the owner has destroyed it.
class RemoveLock {
public:
    RemoveLock();
    virtual ~RemoveLock();
    RemoveLock(const RemoveLock&) = delete;
    RemoveLock& operator=(const RemoveLock&) = delete;

    // Begins one use. False once removal has begun (also after WaitToRemove
    // gave up with uses still in flight), until Reset: the caller must then
    // neither use the object nor call Unlock.
    bool Lock();
    // Ends one use, and wakes WaitToRemove when it was the last.
    void Unlock();
    // Ends the owner's use and returns when every other use has ended, or
    // after kRemoveWaitSeconds with a logged time-out. Blocks the caller.
    void WaitToRemove();
    // Back to the owner's use alone, admitting users again.
    void Reset();

    // How long WaitToRemove waits for the uses in flight: a system-exclusive
    // send that has not completed by then is not going to.
    static constexpr double kRemoveWaitSeconds = 2.0;

private:
    Mutex fMutex;
    int32_t fUseCount = 1;
    bool fRemoving = false;
};

// A repeating timer on the main event loop, for periodic work: SetInterval,
// then Start; DoTimerCallback is called once per interval on the main thread,
// also inside nested runs of the loop, until Stop. After the application's
// quit event the timer is dead: it never fires or starts again.
// Thread: main, for every operation and every callback.
class Timer {
public:
    // Throws the platform status as a long (after logging it) when the quit
    // handler cannot be installed.
    Timer();
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // The period and first delay, in seconds. A running timer starts over:
    // its next firing comes one new interval from now.
    void SetInterval(double seconds);
    // First firing one interval from now, then every interval. Nothing when
    // running or dead. The argument is not used.
    void Start(bool unused = true);
    // Nothing unless running.
    void Stop();

    // The periodic work. It may stop, restart or destroy its own timer, and may
    // run the event loop (other timers fire meanwhile; this one does not). An
    // exception out of it is dropped and the timer keeps running.
    virtual void DoTimerCallback() = 0;

private:
    class TimerData;
    std::unique_ptr<TimerData> fData;
};

} // namespace Velmo
