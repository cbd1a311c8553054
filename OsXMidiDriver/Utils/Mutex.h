#pragma once

// The driver's lock. Not recursive, but it knows its owner: a Lock from the thread
// that already holds it answers false and takes nothing, so a nested lock on one
// thread is harmless as long as the caller unlocks only when Lock answered true
// (MutexLocker does that).
//
// Thread: any.

#include <atomic>
#include <mutex>
#include <thread>

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // True when this call took the lock; false when the caller already held it.
    // Throws ThrownError when the lock cannot be taken.
    bool Lock();
    // Releases the lock when the caller holds it; from any other thread reports
    // "fOwner == pthread_self()" and releases nothing.
    void Unlock();

private:
    std::mutex fMutex;
    // Read without the lock by Lock: only the owner itself can find its own id here.
    std::atomic<std::thread::id> fOwner{};
};

// Holds a Mutex for a scope, unlocking only what it locked.
class MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) : fMutex(mutex), fLocked(mutex.Lock()) {}
    ~MutexLocker()
    {
        if (fLocked)
            fMutex.Unlock();
    }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& fMutex;
    const bool fLocked;
};
