#pragma once

// Thread scheduling policies. The time-constraint policy (a real-time thread that
// needs `computation` of every `period`, done within `constraint`, all in host-time
// ticks) maps to SCHED_FIFO at kTimeConstraintPriority, where the process may use it
// (the user's real-time limit or capability allows it; root is never needed, nor
// asked for). Before the first such thread, the process's RLIMIT_RTTIME is lowered
// (never raised) to kRealTimeCpuLimitSoftUs / kRealTimeCpuLimitHardUs, so that a
// real-time thread that stops blocking is stopped by the kernel instead of starving
// the machine. Where SCHED_FIFO is refused, or $ZERV_REALTIME_THREADS is "0" (the
// tests run that way), the call fails with KERN_FAILURE and the thread keeps its
// normal priority.
//
// Thread: any; only the calling thread's own policy can be read or set.

#include "MachPorts.h"

using thread_act_t = mach_port_t;
using thread_policy_flavor_t = natural_t;
using thread_policy_t = integer_t*;

inline constexpr thread_policy_flavor_t THREAD_STANDARD_POLICY = 1;
inline constexpr thread_policy_flavor_t THREAD_TIME_CONSTRAINT_POLICY = 2;

struct thread_time_constraint_policy_data_t {
    uint32_t period;
    uint32_t computation;
    uint32_t constraint;
    boolean_t preemptible;
};
inline constexpr mach_msg_type_number_t THREAD_TIME_CONSTRAINT_POLICY_COUNT =
    sizeof(thread_time_constraint_policy_data_t) / sizeof(integer_t);

// Above the kernel's threaded interrupt handlers (50), below its watchdogs (99).
inline constexpr int kTimeConstraintPriority = 70;
// No time-constraint thread here computes for more than a few milliseconds
// between two blocking calls; half a second without one is a runaway.
inline constexpr long kRealTimeCpuLimitSoftUs = 500000; // then SIGXCPU
inline constexpr long kRealTimeCpuLimitHardUs = 1000000; // then SIGKILL

// The calling thread.
thread_act_t mach_thread_self();
// THREAD_TIME_CONSTRAINT_POLICY: switches the calling thread to real time (see
// above). THREAD_STANDARD_POLICY: back to normal priority.
kern_return_t thread_policy_set(thread_act_t thread, thread_policy_flavor_t flavor, thread_policy_t policyInfo,
                                mach_msg_type_number_t count);
// The thread's time-constraint values as last set, or the defaults (all 0,
// preemptible) when `getDefault` is true on entry or none were set; `getDefault` is
// true on return when the defaults were given.
kern_return_t thread_policy_get(thread_act_t thread, thread_policy_flavor_t flavor, thread_policy_t policyInfo,
                                mach_msg_type_number_t* count, boolean_t* getDefault);
