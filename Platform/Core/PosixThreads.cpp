/*
 * Wraps a pthread recursive mutex and its condition variable behind a private structure, so that
 * users of the class need no pthread header. The constructor ties the condition to the monotonic
 * clock, and the timed wait builds its deadline from that same clock; the two must change
 * together. Error numbers from pthread go back to the caller unchanged.
 */
#include "PosixThreads.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

const int kPosixTimedOut = ETIMEDOUT;

struct PosixRecursiveMutexWithCondition::Native {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

PosixRecursiveMutexWithCondition::PosixRecursiveMutexWithCondition() : fNative(std::make_unique<Native>())
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_settype(&mutexAttributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&fNative->mutex, &mutexAttributes);
    pthread_mutexattr_destroy(&mutexAttributes);

    // The monotonic clock is what makes the timed wait a relative one.
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    pthread_cond_init(&fNative->condition, &conditionAttributes);
    pthread_condattr_destroy(&conditionAttributes);
}

PosixRecursiveMutexWithCondition::~PosixRecursiveMutexWithCondition()
{
    // Neither object may be in use here: POSIX leaves destroying a locked mutex or a condition
    // with waiters undefined.
    pthread_cond_destroy(&fNative->condition);
    pthread_mutex_destroy(&fNative->mutex);
}

int PosixRecursiveMutexWithCondition::MutexLock()
{
    return pthread_mutex_lock(&fNative->mutex);
}

int PosixRecursiveMutexWithCondition::MutexUnlock()
{
    return pthread_mutex_unlock(&fNative->mutex);
}

int PosixRecursiveMutexWithCondition::CondWait()
{
    return pthread_cond_wait(&fNative->condition, &fNative->mutex);
}

int PosixRecursiveMutexWithCondition::CondTimedWaitRelative(int32_t seconds, int32_t nanoseconds)
{
    constexpr long kNanosecondsPerSecond = 1000000000L;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    deadline.tv_nsec += nanoseconds;
    // Carries whole seconds out of tv_nsec, which must stay below one second or the wait fails
    // with EINVAL. At 10 s 700000000 ns, a wait of 1 s 600000000 ns gives 11 s 1300000000 ns, then
    // 12 s 300000000 ns.
    deadline.tv_sec += deadline.tv_nsec / kNanosecondsPerSecond;
    deadline.tv_nsec %= kNanosecondsPerSecond;
    return pthread_cond_timedwait(&fNative->condition, &fNative->mutex, &deadline);
}

int PosixRecursiveMutexWithCondition::CondSignal()
{
    return pthread_cond_signal(&fNative->condition);
}
