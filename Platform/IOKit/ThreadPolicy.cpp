/*
 * Backs the time-constraint calls with POSIX scheduling and keeps the accepted values per thread,
 * since the kernel's SCHED_FIFO stores only a priority. A set request is checked, the process-wide
 * CPU limit is lowered, the scheduler is switched, and only then is the thread's record updated.
 * Reading back uses that record alone and never asks the kernel.
 */
#include "ThreadPolicy.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Starts above 0 because a name of 0 in ThreadState means none has been assigned yet.
std::atomic<thread_act_t> sNextThreadName{0x10000001};

struct ThreadState {
    thread_act_t name = 0;
    bool constrained = false;
    thread_time_constraint_policy_data_t policy{};
};
// Needs no lock: each thread reaches only its own copy, which is why calls naming another thread
// are refused.
thread_local ThreadState tThread;

bool RealTimeAllowedHere()
{
    const char* setting = std::getenv("ZERV_REALTIME_THREADS");
    return setting == nullptr || std::strcmp(setting, "0") != 0;
}

void LimitRealTimeCpu()
{
    static std::once_flag sLimited;
    std::call_once(sLimited, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
            return;
        const auto lower = [](rlim_t current, long ours) {
            return current == RLIM_INFINITY ? static_cast<rlim_t>(ours) : std::min(current, static_cast<rlim_t>(ours));
        };
        limit.rlim_max = lower(limit.rlim_max, kRealTimeCpuLimitHardUs);
        // The soft limit is capped by the new hard one, as setrlimit rejects soft above hard. With
        // a hard limit of 200000 and an unlimited soft one, soft becomes 500000, then 200000.
        limit.rlim_cur = std::min(lower(limit.rlim_cur, kRealTimeCpuLimitSoftUs), limit.rlim_max);
        setrlimit(RLIMIT_RTTIME, &limit);
    });
}

} // namespace

thread_act_t mach_thread_self()
{
    if (tThread.name == 0)
        tThread.name = sNextThreadName.fetch_add(1);
    return tThread.name;
}

kern_return_t thread_policy_set(thread_act_t thread, thread_policy_flavor_t flavor, thread_policy_t policyInfo,
                                mach_msg_type_number_t count)
{
    if (thread != mach_thread_self())
        return KERN_NOT_SUPPORTED;
    if (flavor == THREAD_STANDARD_POLICY) {
        // SCHED_OTHER accepts only priority 0, which the empty braces give.
        const sched_param normal{};
        if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) != 0)
            return KERN_FAILURE;
        tThread.constrained = false;
        return KERN_SUCCESS;
    }
    if (flavor != THREAD_TIME_CONSTRAINT_POLICY || policyInfo == nullptr ||
        count < THREAD_TIME_CONSTRAINT_POLICY_COUNT)
        return KERN_INVALID_ARGUMENT;
    thread_time_constraint_policy_data_t policy{};
    std::memcpy(&policy, policyInfo, sizeof policy);
    // Requires computation <= constraint <= period, with a period of 0 skipping the second test: 5
    // within 10 passes for period 0 but fails for period 8.
    if (policy.computation > policy.constraint || (policy.period != 0 && policy.constraint > policy.period))
        return KERN_INVALID_ARGUMENT;
    if (!RealTimeAllowedHere())
        return KERN_FAILURE;
    LimitRealTimeCpu();
    sched_param realTime{};
    realTime.sched_priority = kTimeConstraintPriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) != 0)
        return KERN_FAILURE;
    // Recorded only after the switch succeeded, so a refused request leaves the earlier values
    // readable.
    tThread.constrained = true;
    tThread.policy = policy;
    return KERN_SUCCESS;
}

kern_return_t thread_policy_get(thread_act_t thread, thread_policy_flavor_t flavor, thread_policy_t policyInfo,
                                mach_msg_type_number_t* count, boolean_t* getDefault)
{
    if (thread != mach_thread_self())
        return KERN_NOT_SUPPORTED;
    if (flavor != THREAD_TIME_CONSTRAINT_POLICY || policyInfo == nullptr || count == nullptr ||
        *count < THREAD_TIME_CONSTRAINT_POLICY_COUNT || getDefault == nullptr)
        return KERN_INVALID_ARGUMENT;
    thread_time_constraint_policy_data_t policy{0, 0, 0, 1};
    const bool useDefault = *getDefault != 0 || !tThread.constrained;
    if (!useDefault)
        policy = tThread.policy;
    std::memcpy(policyInfo, &policy, sizeof policy);
    *count = THREAD_TIME_CONSTRAINT_POLICY_COUNT;
    *getDefault = useDefault ? 1 : 0;
    return KERN_SUCCESS;
}
