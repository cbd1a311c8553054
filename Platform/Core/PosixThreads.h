#pragma once

// A POSIX recursive mutex with one condition variable, for callers that may
// not include the system headers. Every call answers the POSIX error number,
// 0 for success.
//
// Thread: any. The condition calls need the mutex held by the caller.

#include <cstdint>
#include <memory>

// The error number of a timed wait whose time ran out.
extern const int kPosixTimedOut;

class PosixRecursiveMutexWithCondition {
public:
    // Initialises a mutex of the recursive type (the holder may lock it again;
    // every lock needs its unlock) and a condition.
    PosixRecursiveMutexWithCondition();
    ~PosixRecursiveMutexWithCondition();
    PosixRecursiveMutexWithCondition(const PosixRecursiveMutexWithCondition&) = delete;
    PosixRecursiveMutexWithCondition& operator=(const PosixRecursiveMutexWithCondition&) = delete;

    int MutexLock();
    int MutexUnlock();

    // Both give up the mutex for the wait and hold it again when they return.
    // Only one level of a recursive lock is given up, so the caller must hold
    // it once. A spurious wake-up is possible, as with every condition.
    int CondWait();
    // Waits at most seconds + nanoseconds from now, on the monotonic clock, so
    // a change of the wall clock does not bend it; kPosixTimedOut when the
    // time ran out.
    int CondTimedWaitRelative(int32_t seconds, int32_t nanoseconds);
    // Wakes one waiter.
    int CondSignal();

private:
    struct Native;
    std::unique_ptr<Native> fNative;
};
