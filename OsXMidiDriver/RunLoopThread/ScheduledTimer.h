#pragma once

// A Mach kernel timer served by a RunLoopThread: each expiry of an arming is one
// message, handed to the subclass's HandleMachMessage on that thread.

#include "MachMessageHandler.h"

#include <cstdint>

class ScheduledTimer : public MachMessageHandler {
public:
    ScheduledTimer();
    ~ScheduledTimer() override;

    mach_port_t GetPort() const override { return fPort; }
    // Arms the timer for an absolute host time, replacing an earlier arming.
    // Thread: any.
    void SetNextWakeTime(uint64_t hostTime);

protected:
    const mach_port_t fPort;
};
