/*
 * Checks a mutex that knows its owner: Lock returns true when it took the mutex and false when the
 * calling thread already had it, so a nested Lock needs no Unlock of its own. A second thread
 * serves as the probe for whether the mutex is free.
 */
#include "Mutex.h"

#include "SystemLogFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Mutex, ANestedLockOnTheOwnersThreadTakesNothingAndOneUnlockFreesIt)
{
    Mutex mutex;
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(mutex.Lock()) << "the owner already holds it";
    mutex.Unlock();
    std::atomic<bool> taken{false};
    std::thread([&] {
        taken = mutex.Lock();
        mutex.Unlock();
    }).join();
    EXPECT_TRUE(taken) << "free after one Unlock";
}

TEST(Mutex, AnUnlockFromAnotherThreadIsReportedAndLeavesTheOwnerHoldingIt)
{
    testing_helpers::ClearSystemLog();
    Mutex mutex;
    ASSERT_TRUE(mutex.Lock());
    std::thread([&] { mutex.Unlock(); }).join();
    EXPECT_EQ(testing_helpers::CountInSystemLog("fOwner == pthread_self()"), 1);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        MutexLocker locker(mutex);
        taken = true;
    });
    // Time for the waiter to reach the lock; had the other thread's Unlock freed the mutex, taken
    // would normally be set by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "still held by its owner";
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(taken);
    {
        MutexLocker locker(mutex);
        MutexLocker nested(mutex); // nested on one thread: no block, no early unlock
    }
}

} // namespace
