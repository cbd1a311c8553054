/*
 * Owns one kernel timer port for the object's life: the constructor makes it, SetNextWakeTime arms
 * it, and the destructor destroys it unless creation failed.
 */
#include "ScheduledTimer.h"

#include "Assertions.h"
#include "MachTimer.h"

ScheduledTimer::ScheduledTimer() : fPort(mk_timer_create())
{
    if (fPort == MACH_PORT_NULL)
        ReportFailedCheck("fPort");
}

ScheduledTimer::~ScheduledTimer()
{
    if (fPort != MACH_PORT_NULL)
        DebugAssertKernSuccess(mk_timer_destroy(fPort), "mk_timer_destroy (fPort) == KERN_SUCCESS");
}

void ScheduledTimer::SetNextWakeTime(uint64_t hostTime)
{
    DebugAssertKernSuccess(mk_timer_arm(fPort, hostTime), "mk_timer_arm (fPort, hostTime) == KERN_SUCCESS");
}
