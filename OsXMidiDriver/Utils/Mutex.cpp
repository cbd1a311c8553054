/*
 * Wraps a std::mutex with an owner id, set after locking and cleared before unlocking, so a thread
 * finds its own id only while it holds the lock.
 */
#include "Mutex.h"

#include "Assertions.h"
#include "ThrownError.h"

#include <system_error>

bool Mutex::Lock()
{
    if (fOwner.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return false;
    try {
        fMutex.lock();
    } catch (const std::system_error& failure) {
        throw ThrownError(failure.code().value(), __FILE__, __LINE__, false);
    }
    fOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void Mutex::Unlock()
{
    if (fOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        ReportFailedCheck("fOwner == pthread_self()");
        return;
    }
    // After the unlock, this store could wipe the next owner's id.
    fOwner.store(std::thread::id(), std::memory_order_relaxed);
    fMutex.unlock();
}
