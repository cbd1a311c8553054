#pragma once

// A thread that serves one MachMessageHandler and a stop port through a port set,
// optionally under the time-constraint (real-time) policy. It holds its handler,
// and through it the handler's owner, until it ends.
//
// Lifetime: created with new; Die() ends it, after which the caller must not touch
// it. The object is deleted by the last of Die and the thread's end, so a thread that
// stopped serving on its own (a receive that keeps failing) still waits for Die.

#include "MachMessageHandler.h"
#include "RCObject.h"

#include <atomic>

class RunLoopThread {
public:
    enum Priority { kNormalPriority = 0, kRealTimePriority = 1 };

    // The period, computation and constraint of a real-time thread.
    static constexpr uint64_t kPeriodNs = 2500000;
    static constexpr uint64_t kComputationNs = 1000000;
    static constexpr uint64_t kConstraintNs = 1000000;
    // The receive buffer: the largest message a served port may bring.
    static constexpr mach_msg_size_t kReceiveBufferBytes = 1104;

    // Starts the thread at once. A port call that fails is reported and the thread
    // is started all the same.
    RunLoopThread(Priority priority, RCPtr<MachMessageHandler> handler);
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    // Thread: any but the thread itself. Never blocks for more than 1 ms.
    void Die();

private:
    ~RunLoopThread();
    void Run();
    void Serve();
    void RaisePriority();
    // Drops one of the two holds (the owner's until Die, the thread's until it ends).
    void Release();

    const Priority fPriority;
    RCPtr<MachMessageHandler> fHandler;
    bool fThreadStarted = false;
    std::atomic<int> fHolds{1};
    mach_port_t fStopPort = MACH_PORT_NULL;
};
