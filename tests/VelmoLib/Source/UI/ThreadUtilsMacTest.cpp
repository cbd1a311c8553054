/*
 * Checks the thread helpers: splitting a wait into seconds and nanoseconds, the recursive mutex
 * with its condition, the lock that holds back removal while uses are in flight, and the timers
 * driven by the event loop. The mutex and lock tests start real threads and order them with
 * sleeps, locks and joins. The timer tests run the loop on the test's own thread, where a probe
 * timer records its firings and can run the loop again from inside a callback. Time checks mostly
 * use lower bounds, or generous upper ones, because threads and loops may run late.
 */
#include "ThreadUtilsMac.h"

#include "EventLoop.h"
#include "MainLoopFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace MainLoopTesting;
using std::chrono::milliseconds;

TEST(RelativeWaitTest, SplitsSecondsIntoWholeSecondsAndNanoseconds)
{
    struct Case {
        double seconds;
        int32_t wholeSeconds;
        int32_t nanoseconds;
    };
    // Zero, negative and not-a-number inputs all become no wait at all, and a value too large for
    // 32 bits is capped with no nanoseconds. An ordinary value is split at the point: 1.5 gives 1
    // and 500000000.
    const Case cases[] = {
        {1.5, 1, 500000000},
        {0.25, 0, 250000000},
        {2.0, 2, 0},
        {0.0, 0, 0},
        {-1.0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {1.0e12, std::numeric_limits<int32_t>::max(), 0}, // beyond 32 bits: the longest wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Velmo::RelativeWait wait = Velmo::SplitRelativeWait(c.seconds);
        EXPECT_EQ(c.wholeSeconds, wait.seconds);
        EXPECT_EQ(c.nanoseconds, wait.nanoseconds);
    }
}

TEST(MutexTest, ARecursiveHoldKeepsOtherThreadsOutUntilTheLastUnlock)
{
    Velmo::Mutex mutex;
    mutex.Lock("outer");
    mutex.Lock("inner");
    EXPECT_EQ(2, mutex.GetLockCount());

    std::atomic<bool> otherGotIn{false};
    std::thread other([&] {
        mutex.Lock("other");
        otherGotIn = true;
        mutex.Unlock();
    });
    // Gives the other thread time to reach its Lock. If it is slower than this, the check below
    // still passes and only proves less, so a busy machine does not fail the test.
    std::this_thread::sleep_for(milliseconds(100));
    mutex.Unlock();
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(otherGotIn) << "one unlock of two does not let it in";
    mutex.Unlock();
    // Joining first means the other thread has released its hold, so the count read below is
    // settled at 0.
    other.join();
    EXPECT_TRUE(otherGotIn);
    EXPECT_EQ(0, mutex.GetLockCount());
}

TEST(MutexTest, AWaitWithoutLimitEndsOnlyWithASignalAndGivesUpTheLockMeanwhile)
{
    Velmo::Mutex mutex;
    std::atomic<bool> signalled{false};
    std::atomic<int32_t> countSeenDuringWait{-1};
    std::atomic<bool> answer{false};
    std::atomic<int32_t> countAfterWait{-1};

    std::thread waiter([&] {
        mutex.Lock("waiter");
        // A negative time means no limit, so only the signal can end this wait.
        answer = mutex.WaitForConditionEx(-1.0);
        // A spurious wake-up would show as a return before the signal.
        EXPECT_TRUE(signalled.load());
        countAfterWait = mutex.GetLockCount();
        mutex.Unlock();
    });
    // The waiter holds the mutex until it waits; getting it means it waits.
    std::this_thread::sleep_for(milliseconds(100));
    mutex.Lock("signaller");
    countSeenDuringWait = mutex.GetLockCount();
    // Set before the signal and while the mutex is held. The waiter cannot return until it has the
    // mutex again, so it must find this true if the signal woke it.
    signalled = true;
    mutex.SignalCondition();
    mutex.Unlock();
    waiter.join();

    EXPECT_TRUE(answer);
    EXPECT_EQ(1, countSeenDuringWait.load()) << "the waiter's count was given up: only ours remains";
    EXPECT_EQ(1, countAfterWait.load()) << "the waiter's count is back";
}

TEST(MutexTest, ATimedWaitWithoutSignalReturnsFalseAfterItsTime)
{
    Velmo::Mutex mutex;
    mutex.Lock("test");
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(mutex.WaitForConditionEx(0.25));
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.25);
    EXPECT_LT(elapsed, kPatienceSeconds);
    EXPECT_EQ(1, mutex.GetLockCount());

    const Clock::time_point logged = Clock::now();
    // This variant's result is not checked, only that it lasts for its time when nobody signals.
    mutex.WaitForCondition(0.1);
    EXPECT_GE(SecondsSince(logged), 0.1);
    mutex.Unlock();
}

TEST(MutexTest, AConditionalWaitOutlastsWakeUpsThatLeaveItsConditionTrue)
{
    Velmo::Mutex mutex;
    // A plain bool suffices because both threads touch it only while holding the mutex; the read
    // in the predicate happens under the waiter's lock too.
    bool ready = false;
    // Timed from before the signaller starts: "ready" comes at least 250 ms after this.
    const Clock::time_point start = Clock::now();
    std::thread signaller([&] {
        // Three stray signals at 50 ms steps and a further 100 ms put the real one at 250 ms or
        // later. A wait that returned on any wake-up would end at about 50 ms.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(milliseconds(50));
            mutex.Lock("stray");
            mutex.SignalCondition();
            mutex.Unlock();
        }
        std::this_thread::sleep_for(milliseconds(100));
        mutex.Lock("ready");
        ready = true;
        mutex.SignalCondition();
        mutex.Unlock();
    });
    mutex.Lock("waiter");
    EXPECT_TRUE(mutex.WaitForConditionWhile([&] { return !ready; }, kPatienceSeconds));
    EXPECT_GE(SecondsSince(start), 0.25) << "a stray signal ended the wait";
    EXPECT_TRUE(ready);
    mutex.Unlock();
    signaller.join();

    mutex.Lock("timeout");
    const Clock::time_point timed = Clock::now();
    // The condition never becomes false, so only the time limit can end this wait, and the answer
    // is false.
    EXPECT_FALSE(mutex.WaitForConditionWhile([] { return true; }, 0.2));
    EXPECT_GE(SecondsSince(timed), 0.2);
    mutex.Unlock();
}

// Uses that have ended do not delay removal, but removal leaves the lock closed: Lock keeps
// returning false until Reset. A refused Lock has taken no use, so it is not paired with an
// Unlock.
TEST(RemoveLockTest, UsesAreAdmittedUntilRemovalAndAgainAfterReset)
{
    Velmo::RemoveLock lock;
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
    const Clock::time_point start = Clock::now();
    lock.WaitToRemove();
    EXPECT_LT(SecondsSince(start), 1.0) << "no use in flight: no wait";
    EXPECT_FALSE(lock.Lock());
    EXPECT_FALSE(lock.Lock()) << "still refused";
    lock.Reset();
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
}

TEST(RemoveLockTest, RemovalWaitsForTheLastUseInFlight)
{
    Velmo::RemoveLock lock;
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Lock());
    // Set just before the second Unlock, so removal that returned after the first one, at about
    // 100 ms, would still find it false. The second use ends at about 300 ms.
    std::atomic<bool> secondEnding = false;
    std::thread completions([&] {
        std::this_thread::sleep_for(milliseconds(100));
        lock.Unlock();
        std::this_thread::sleep_for(milliseconds(200));
        secondEnding = true;
        lock.Unlock();
    });
    const Clock::time_point start = Clock::now();
    lock.WaitToRemove();
    const double elapsed = SecondsSince(start);
    // Must be read before the join: afterwards the flag would be true whatever WaitToRemove had
    // done.
    const bool afterSecond = secondEnding;
    completions.join();
    EXPECT_TRUE(afterSecond) << "returned before the second use ended";
    EXPECT_LT(elapsed, Velmo::RemoveLock::kRemoveWaitSeconds) << "returned as soon as the last use ended";
}

TEST(RemoveLockTest, RemovalGivesUpAfterTwoSecondsAndThenRefusesNewUses)
{
    Velmo::RemoveLock lock;
    ASSERT_TRUE(lock.Lock());
    const Clock::time_point start = Clock::now();
    lock.WaitToRemove();
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, Velmo::RemoveLock::kRemoveWaitSeconds);
    EXPECT_LT(elapsed, kPatienceSeconds);
    EXPECT_FALSE(lock.Lock()) << "the use still in flight does not reopen the object";

    // The late completion still finds the lock alive and ends its use cleanly.
    std::thread late([&] { lock.Unlock(); });
    late.join();
    lock.Reset();
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
}

// A timer that records when it fires, and may run an action each time.
class ProbeTimer : public Velmo::Timer {
public:
    void DoTimerCallback() override
    {
        // Recorded before the action runs, so an action can tell its first firing by a list of
        // size 1, and a nested loop run does not delay the recorded time.
        firings.push_back(SecondsSince(origin));
        ++inCallback;
        // Stays at 1 if no callback starts while an earlier one of the same timer is still
        // running, and reaches 2 if one does.
        deepestReentry = std::max(deepestReentry, inCallback);
        if (action) {
            action();
        }
        --inCallback;
    }

    Clock::time_point origin = Clock::now();
    std::vector<double> firings;
    std::function<void()> action;
    int inCallback = 0;
    int deepestReentry = 0;
};

class TimerTest : public MainLoopFixture {};

TEST_F(TimerTest, FiresOneIntervalAfterStartThenEveryIntervalUntilStop)
{
    ProbeTimer timer;
    timer.SetInterval(0.05);
    timer.origin = Clock::now();
    timer.Start();
    EXPECT_TRUE(RunUntil([&] { return timer.firings.size() >= 4; }));
    timer.Stop();
    for (size_t n = 0; n < timer.firings.size(); ++n) {
        SCOPED_TRACE(n);
        // Firing n is due no earlier than (n + 1) intervals after the start, so the first at 0.05
        // s and the fourth at 0.2 s. The small allowance covers rounding of the clock, and
        // lateness is not limited.
        EXPECT_GE(timer.firings[n] + 1e-4, 0.05 * static_cast<double>(n + 1));
    }
    const size_t atStop = timer.firings.size();
    // Four intervals long, so a timer that was still scheduled would have fired again.
    RunCurrentEventLoop(0.2);
    EXPECT_EQ(atStop, timer.firings.size());
}

TEST_F(TimerTest, StartOnARunningTimerKeepsThePendingFiringAndStopOnAStoppedOneDoesNothing)
{
    ProbeTimer timer;
    timer.SetInterval(0.6);
    timer.Stop();
    timer.origin = Clock::now();
    timer.Start();
    // The second Start comes at 0.4 s. If it restarted the wait, the firing would move from 0.6 to
    // 1.0 s; the limit of 0.95 s separates the two.
    RunCurrentEventLoop(0.4);
    timer.Start();
    EXPECT_TRUE(RunUntil([&] { return !timer.firings.empty(); }));
    timer.Stop();
    EXPECT_GE(timer.firings[0], 0.6);
    EXPECT_LT(timer.firings[0], 0.95) << "the second Start pushed the firing back to 1.0 s";
}

TEST_F(TimerTest, SetIntervalRestartsARunningTimerAndOnlyStoresForAStoppedOne)
{
    ProbeTimer timer;
    timer.SetInterval(0.1);
    timer.SetInterval(0.5);
    timer.Start();
    // Longer than the first interval of 0.1 s and shorter than the second of 0.5 s, so a firing
    // here would mean the old value was used.
    RunCurrentEventLoop(0.2);
    EXPECT_TRUE(timer.firings.empty()) << "the stored 0.5 s was used";

    timer.SetInterval(1.0);
    timer.origin = Clock::now();
    EXPECT_TRUE(RunUntil([&] { return timer.firings.size() >= 2; }));
    timer.Stop();
    EXPECT_GE(timer.firings[0], 1.0) << "one new interval after the call, not after the old start";
    // Slightly under one interval, because a late first firing shortens the gap to the second.
    EXPECT_GE(timer.firings[1] - timer.firings[0], 0.9);
}

TEST_F(TimerTest, ACallbackThatThrowsIsCalledAgainNextPeriod)
{
    ProbeTimer timer;
    // The exception must not leave the timer or the loop: it has to be absorbed so that two more
    // firings can follow.
    timer.action = [] { throw std::runtime_error("periodic work failed"); };
    timer.SetInterval(0.02);
    timer.Start();
    EXPECT_TRUE(RunUntil([&] { return timer.firings.size() >= 3; }));
    timer.Stop();
}

// Three timers, each of which runs the loop from its first callback, the first
// for 0.5 s, the second, inside it, for 0.25 s: the third fires at depth 3,
// and none is re-entered.
TEST_F(TimerTest, TimersFireInsideNestedRunsOfDepthThreeAndAreNotReentered)
{
    int depth = 0;
    int deepestThirdFiring = 0;
    ProbeTimer first;
    ProbeTimer second;
    ProbeTimer third;
    auto nestOnce = [&depth](ProbeTimer& timer, double seconds) {
        // The timer is captured by address, so it must outlive its action. The depth is raised
        // only around the nested run, and only on the first firing, or each later firing would
        // nest again.
        return [&depth, self = &timer, seconds] {
            if (self->firings.size() == 1) {
                ++depth;
                RunCurrentEventLoop(seconds);
                --depth;
            }
        };
    };
    first.action = nestOnce(first, 0.5);
    second.action = nestOnce(second, 0.25);
    // Adds 1 for the third timer's own callback: with both other timers inside their nested runs,
    // depth is 2 and the result is 3.
    third.action = [&] { deepestThirdFiring = std::max(deepestThirdFiring, depth + 1); };
    for (ProbeTimer* timer : {&first, &second, &third}) {
        timer->SetInterval(0.02);
    }
    first.Start();
    // Shorter than the 0.02 s interval, so nothing fires yet, but the first timer gets a head
    // start and is due before the other two. That makes its nested run the outer one.
    RunCurrentEventLoop(0.01);
    second.Start();
    third.Start();
    // Also waits for depth 0, so that no nested run is still open when the timers are stopped.
    EXPECT_TRUE(RunUntil([&] { return first.firings.size() >= 2 && depth == 0; }));
    first.Stop();
    second.Stop();
    third.Stop();

    EXPECT_EQ(3, deepestThirdFiring);
    EXPECT_EQ(1, first.deepestReentry);
    EXPECT_EQ(1, second.deepestReentry);
    EXPECT_EQ(1, third.deepestReentry);
    // The first timer cannot fire again while its own callback is running the loop for 0.5 s, so
    // the gap to its second firing is at least that long.
    EXPECT_GE(first.firings[1] - first.firings[0], 0.5);
}

// Counts its firing, then destroys itself: nothing may touch it afterwards.
class SelfDestroyingTimer : public Velmo::Timer {
public:
    explicit SelfDestroyingTimer(int& firings) : fFirings(firings) {}
    void DoTimerCallback() override
    {
        // The count lives in the test and is reached by reference, so it can still be read once
        // the timer is gone.
        ++fFirings;
        delete this;
    }

private:
    int& fFirings;
};

TEST_F(TimerTest, ATimerDestroyedInsideItsOwnCallbackStopsWhileOthersGoOn)
{
    int doomedFirings = 0;
    // The object owns itself and is deleted by its first callback, so the test must neither delete
    // it nor use the pointer after the loop has run.
    auto* doomed = new SelfDestroyingTimer(doomedFirings);
    ProbeTimer survivor;
    doomed->SetInterval(0.02);
    survivor.SetInterval(0.02);
    doomed->Start();
    survivor.Start();
    EXPECT_TRUE(RunUntil([&] { return survivor.firings.size() >= 5; }));
    survivor.Stop();
    EXPECT_EQ(1, doomedFirings);
}

TEST_F(TimerTest, QuitEndsNestedRunsAndEveryTimerForGood)
{
    // The outer and inner timers each nest a run from their first callback;
    // the quitter quits from inside both.
    int depth = 0;
    ProbeTimer outer;
    ProbeTimer inner;
    ProbeTimer quitter;
    std::vector<OSStatus> nestedAnswers;
    auto nestOnce = [&depth, &nestedAnswers](ProbeTimer& timer) {
        return [&depth, &nestedAnswers, self = &timer] {
            if (self->firings.size() == 1) {
                ++depth;
                // The answer is stored only when the nested run returns, so the inner run's answer
                // is added before the outer one's.
                nestedAnswers.push_back(RunCurrentEventLoop(kPatienceSeconds));
                --depth;
            }
        };
    };
    outer.action = nestOnce(outer);
    inner.action = nestOnce(inner);
    quitter.action = [&] {
        // Quitting waits until both nested runs are open; an earlier quit would end the loop
        // before there was anything nested to test.
        if (depth == 2) {
            QuitApplicationEventLoop();
        }
    };
    outer.SetInterval(0.02);
    inner.SetInterval(0.03);
    quitter.SetInterval(0.02);
    outer.Start();
    inner.Start();
    quitter.Stop();
    quitter.Start();

    const Clock::time_point start = Clock::now();
    RunApplicationEventLoop();
    EXPECT_LT(SecondsSince(start), kPatienceSeconds / 2) << "the nested runs did not wait for their time";
    EXPECT_EQ((std::vector<OSStatus>{eventLoopQuitErr, eventLoopQuitErr}), nestedAnswers);

    const size_t counts[] = {outer.firings.size(), inner.firings.size(), quitter.firings.size()};
    // Tries to revive each timer in every way: starting, stopping and starting again, and changing
    // the interval. The counts taken before must still hold after 0.2 s of running.
    for (ProbeTimer* timer : {&outer, &inner, &quitter}) {
        timer->Start();
        timer->Stop();
        timer->Start();
        timer->SetInterval(0.01);
    }
    RunCurrentEventLoop(0.2);
    EXPECT_EQ(counts[0], outer.firings.size());
    EXPECT_EQ(counts[1], inner.firings.size());
    EXPECT_EQ(counts[2], quitter.firings.size());

    // Shows that the quit ends the timers that existed then and not the loop itself, which can run
    // again for a new timer.
    ProbeTimer bornAfterQuit;
    bornAfterQuit.SetInterval(0.01);
    bornAfterQuit.Start();
    EXPECT_TRUE(RunUntil([&] { return !bornAfterQuit.firings.empty(); })) << "only timers that saw the quit are dead";
    bornAfterQuit.Stop();
}

} // namespace
