/*
 * Checks how Mach thread policy calls behave on top of pthread scheduling: what they refuse, what
 * they grant and what can be read back. The policy calls run on a short-lived std::thread that is
 * joined at once, so a changed scheduling class ends with that thread instead of staying on the
 * test runner's. The ZERV_REALTIME_THREADS environment variable is shared by the whole process,
 * which is why the one test that clears it puts it back.
 */
#include "ThreadPolicy.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdlib>
#include <thread>

namespace {

thread_time_constraint_policy_data_t PipePolicy()
{
    // 2.5 ms of which 1 ms computing, within 1 ms: the driver's pipe threads.
    return thread_time_constraint_policy_data_t{2500000, 1000000, 1000000, 1};
}

// Takes the policy by value because the call wants a mutable pointer, viewed as an array of
// integers. The answer concerns the calling thread only, so call it inside the thread under test.
kern_return_t SetPolicy(thread_time_constraint_policy_data_t policy)
{
    return thread_policy_set(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY,
                             reinterpret_cast<thread_policy_t>(&policy), THREAD_TIME_CONSTRAINT_POLICY_COUNT);
}

int CurrentPolicy()
{
    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    return policy;
}

TEST(ThreadPolicy, WithRealTimeSwitchedOffThePolicyIsRefusedAndTheThreadStaysNormal)
{
    ASSERT_STREQ(std::getenv("ZERV_REALTIME_THREADS"), "0") << "the test main runs tests without real time";
    std::thread([] {
        EXPECT_EQ(SetPolicy(PipePolicy()), KERN_FAILURE);
        EXPECT_EQ(CurrentPolicy(), SCHED_OTHER);
        thread_time_constraint_policy_data_t read{};
        mach_msg_type_number_t count = THREAD_TIME_CONSTRAINT_POLICY_COUNT;
        // In and out: 0 asks for the thread's current policy, and a 1 coming back says defaults
        // were reported instead.
        boolean_t getDefault = 0;
        ASSERT_EQ(thread_policy_get(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY,
                                    reinterpret_cast<thread_policy_t>(&read), &count, &getDefault),
                  KERN_SUCCESS);
        EXPECT_EQ(getDefault, 1) << "nothing was set, so the defaults come back";
        EXPECT_EQ(read.computation, 0u);
        EXPECT_EQ(read.preemptible, 1);
    }).join();
}

TEST(ThreadPolicy, BadPoliciesAndOtherThreadsAreRefused)
{
    std::thread([] {
        thread_time_constraint_policy_data_t tooMuch = PipePolicy();
        tooMuch.computation = 2000000; // more computing than the constraint allows
        EXPECT_EQ(SetPolicy(tooMuch), KERN_INVALID_ARGUMENT);
        thread_time_constraint_policy_data_t policy = PipePolicy();
        // The count of 2 covers only part of the four-field policy, so good values are still
        // refused.
        EXPECT_EQ(thread_policy_set(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY,
                                    reinterpret_cast<thread_policy_t>(&policy), 2),
                  KERN_INVALID_ARGUMENT);
        EXPECT_EQ(thread_policy_set(mach_thread_self() + 1000, THREAD_TIME_CONSTRAINT_POLICY,
                                    reinterpret_cast<thread_policy_t>(&policy), THREAD_TIME_CONSTRAINT_POLICY_COUNT),
                  KERN_NOT_SUPPORTED);
    }).join();
}

TEST(ThreadPolicy, WhereThePolicyIsGrantedTheThreadRunsFirstInFirstOutUnderACpuLimit)
{
    unsetenv("ZERV_REALTIME_THREADS");
    std::thread([] {
        const kern_return_t result = SetPolicy(PipePolicy());
        // Whether real time is granted depends on the machine's privileges, so both outcomes pass,
        // provided that a refusal leaves normal scheduling.
        if (result != KERN_SUCCESS) {
            EXPECT_EQ(result, KERN_FAILURE);
            EXPECT_EQ(CurrentPolicy(), SCHED_OTHER) << "refused: normal priority";
            return;
        }
        EXPECT_EQ(CurrentPolicy(), SCHED_FIFO);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
        EXPECT_LE(limit.rlim_cur, static_cast<rlim_t>(kRealTimeCpuLimitSoftUs));
        EXPECT_LE(limit.rlim_max, static_cast<rlim_t>(kRealTimeCpuLimitHardUs));
        thread_time_constraint_policy_data_t read{};
        mach_msg_type_number_t count = THREAD_TIME_CONSTRAINT_POLICY_COUNT;
        boolean_t getDefault = 0;
        thread_policy_get(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY, reinterpret_cast<thread_policy_t>(&read),
                          &count, &getDefault);
        EXPECT_EQ(getDefault, 0);
        EXPECT_EQ(read.computation, 1000000u);
        EXPECT_EQ(thread_policy_set(mach_thread_self(), THREAD_STANDARD_POLICY, nullptr, 0), KERN_SUCCESS);
        EXPECT_EQ(CurrentPolicy(), SCHED_OTHER);
    }).join();
    // Reached on every path, since a return or failed ASSERT inside the lambda leaves only the
    // lambda.
    setenv("ZERV_REALTIME_THREADS", "0", 1);
}

} // namespace
