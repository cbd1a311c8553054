/*
 * Tests timers on the main event loop: their timing, late firings, nested runs, removal, rearming,
 * throwing callbacks and refused calls. Install ties a timer to a Recorder, and RecordFiring notes
 * each firing before it runs the recorder's action, where a test puts its special behaviour. The
 * recorder's address is the timer's user data, so a timer has to be removed before its recorder
 * goes out of scope. Firings happen only while a test runs the loop.
 */
#include "EventLoopTimer.h"

#include "MainLoopFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace MainLoopTesting;

// A timer whose firings are recorded, in seconds since it was installed; its
// callback may also run an action.
struct Recorder {
    Clock::time_point installed;
    std::vector<double> firings;
    std::function<void(EventLoopTimerRef)> action;
    EventLoopTimerRef timer = nullptr;
    int inCallback = 0;
    // Stays at 1 if the callback is never entered again while it is still running.
    int deepestReentry = 0;
};

void RecordFiring(EventLoopTimerRef timer, void* userData)
{
    auto& recorder = *static_cast<Recorder*>(userData);
    // Logged before the action, so a firing counts even if its action throws, and its time is that
    // of the callback's start.
    recorder.firings.push_back(
        std::chrono::duration<double>(Clock::now() - recorder.installed).count());
    ++recorder.inCallback;
    recorder.deepestReentry = std::max(recorder.deepestReentry, recorder.inCallback);
    if (recorder.action) {
        recorder.action(timer);
    }
    --recorder.inCallback;
}

class EventLoopTimerTest : public MainLoopFixture {
protected:
    void Install(Recorder& recorder, double fireDelay, double interval)
    {
        // Taken before the installation, so a measured time can come out slightly long but not
        // short.
        recorder.installed = Clock::now();
        ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), fireDelay, interval, RecordFiring, &recorder,
                                               &recorder.timer));
    }
    static void Remove(Recorder& recorder)
    {
        // Null means not installed or already removed. A callback can thus remove a timer and a
        // later Remove does nothing.
        if (recorder.timer != nullptr) {
            EXPECT_EQ(noErr, RemoveEventLoopTimer(recorder.timer));
            recorder.timer = nullptr;
        }
    }
};

TEST_F(EventLoopTimerTest, FiresAfterTheDelayThenOnAGridOfIntervalsWithoutDrift)
{
    constexpr double kDelay = 0.05;
    constexpr double kInterval = 0.04;
    Recorder recorder;
    Install(recorder, kDelay, kInterval);
    EXPECT_TRUE(RunUntil([&] { return recorder.firings.size() >= 10; }));
    Remove(recorder);

    // Never early, and the n-th firing is not pushed back by the ones before:
    // the last is still near its planned time, not ten latenesses late.
    for (size_t n = 0; n < recorder.firings.size(); ++n) {
        SCOPED_TRACE(n);
        // Firing 0 is planned at 0.05 s and firing 9 at 0.05 + 9 * 0.04 = 0.41 s. The small term
        // absorbs rounding between clocks.
        EXPECT_GE(recorder.firings[n] + 1e-4, kDelay + static_cast<double>(n) * kInterval);
    }
    const double planned9 = kDelay + 9 * kInterval;
    // Two seconds of slack allow for a busy machine.
    EXPECT_LT(recorder.firings[9], planned9 + 2.0);
}

TEST_F(EventLoopTimerTest, ALoopThatFallsBehindSkipsMissedPeriodsInsteadOfFiringABurst)
{
    constexpr double kInterval = 0.05;
    Recorder recorder;
    Install(recorder, kInterval, kInterval);
    // The loop is blocked for six periods without running.
    PostToMainEventLoop([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    EXPECT_TRUE(RunUntil([&] { return recorder.firings.size() >= 3; }));
    Remove(recorder);

    for (size_t n = 1; n < recorder.firings.size(); ++n) {
        SCOPED_TRACE(n);
        // The limit is well below the 0.05 s interval because the firing after a late one falls on
        // the next grid point, which may be less than a full period away.
        EXPECT_GE(recorder.firings[n] - recorder.firings[n - 1], 0.01) << "a burst of missed periods";
    }
}

TEST_F(EventLoopTimerTest, ACallbackThatRunsTheLoopIsNotReenteredWhileOtherTimersFire)
{
    Recorder nesting;
    Recorder other;
    // The nested run lasts fifteen of this timer's own 0.02 s periods, so there is ample chance
    // for a wrong re-entry.
    nesting.action = [](EventLoopTimerRef) { RunCurrentEventLoop(0.3); };
    Install(nesting, 0.02, 0.02);
    Install(other, 0.05, 0.05);
    EXPECT_TRUE(RunUntil([&] { return nesting.firings.size() >= 2; }));
    // Read before the timers are removed. About six firings of the other timer fall due in one
    // nested run of 0.3 s, and three are enough.
    const size_t otherFirings = other.firings.size();
    Remove(nesting);
    Remove(other);

    EXPECT_EQ(1, nesting.deepestReentry);
    EXPECT_GE(otherFirings, 3u) << "other timers fire inside the nested run";
    // Both times are taken at the start of a callback, so the gap spans the whole nested run of
    // the first.
    EXPECT_GE(nesting.firings[1] - nesting.firings[0], 0.3) << "no firing of its own inside the callback";
}

TEST_F(EventLoopTimerTest, TimersRemovedFromInsideCallbacksStopAtOnce)
{
    Recorder self;
    Recorder victim;
    Recorder remover;
    self.action = [&self](EventLoopTimerRef timer) {
        EXPECT_EQ(noErr, RemoveEventLoopTimer(timer));
        // Cleared here because the timer is removed directly, without going through Remove.
        self.timer = nullptr;
    };
    remover.action = [&victim](EventLoopTimerRef) { Remove(victim); };
    // The planned order is self at 0.01 s, remover at 0.05 s and victim at 0.2 s, so the victim is
    // removed about 0.15 s before it is due.
    Install(self, 0.01, 0.01);
    Install(remover, 0.05, 0.5);
    Install(victim, 0.2, 0.01);
    // Kept aside because the actions null the recorders' own references, and the stale ones are
    // needed for the refusals below.
    const EventLoopTimerRef selfRef = self.timer;
    const EventLoopTimerRef victimRef = victim.timer;
    // Lasts past the victim's due time and through many periods of self, so a timer that survived
    // its removal would show up.
    RunCurrentEventLoop(0.4);
    Remove(remover);

    EXPECT_EQ(1u, self.firings.size());
    EXPECT_TRUE(victim.firings.empty()) << "removed before its first firing";
    EXPECT_EQ(paramErr, RemoveEventLoopTimer(selfRef)) << "a removed reference is refused";
    EXPECT_EQ(paramErr, RemoveEventLoopTimer(victimRef));
}

TEST_F(EventLoopTimerTest, AnIntervalOfZeroFiresOnceAndTheNextFireTimeRearmsIt)
{
    Recorder once;
    Install(once, 0.01, 0.0);
    RunCurrentEventLoop(0.2);
    EXPECT_EQ(1u, once.firings.size()) << "once, and no busy loop";

    // The new delay counts from this call, not from the installation, which is already 0.2 s back.
    ASSERT_EQ(noErr, SetEventLoopTimerNextFireTime(once.timer, 0.05));
    const double rearmedAt = SecondsSince(once.installed);
    RunCurrentEventLoop(0.2);
    ASSERT_EQ(2u, once.firings.size());
    EXPECT_GE(once.firings[1], rearmedAt + 0.05);

    // An endless delay parks the timer without removing it, so it still needs the Remove below.
    ASSERT_EQ(noErr, SetEventLoopTimerNextFireTime(once.timer, kEventDurationForever));
    RunCurrentEventLoop(0.1);
    EXPECT_EQ(2u, once.firings.size()) << "held";
    Remove(once);
}

TEST_F(EventLoopTimerTest, ACallbackThatRearmsItsTimerKeepsTheNewTime)
{
    Recorder recorder;
    // The time set inside the callback must win over the 0.01 s interval. If the timer were put
    // back on its own period after the callback, the gaps below would be far too short.
    recorder.action = [](EventLoopTimerRef timer) { SetEventLoopTimerNextFireTime(timer, 0.25); };
    Install(recorder, 0.01, 0.01);
    EXPECT_TRUE(RunUntil([&] { return recorder.firings.size() >= 3; }));
    Remove(recorder);
    EXPECT_GE(recorder.firings[1] - recorder.firings[0], 0.25);
    EXPECT_GE(recorder.firings[2] - recorder.firings[1], 0.25);
}

TEST_F(EventLoopTimerTest, ACallbackThatThrowsKeepsItsTimerRunning)
{
    Recorder recorder;
    recorder.action = [](EventLoopTimerRef) { throw std::runtime_error("timer work failed"); };
    Install(recorder, 0.01, 0.01);
    // Three firings show that the exception neither leaves the loop nor stops the timer. Remove
    // then expects noErr, so the timer must also still be installed.
    EXPECT_TRUE(RunUntil([&] { return recorder.firings.size() >= 3; }));
    Remove(recorder);
}

TEST_F(EventLoopTimerTest, BadArgumentsAndOtherThreadsAreRefused)
{
    Recorder recorder;
    EventLoopTimerRef timer = nullptr;
    // Each of these three calls has a single null argument, so the refusal can be put down to that
    // one.
    EXPECT_EQ(paramErr, InstallEventLoopTimer(nullptr, 0.1, 0.1, RecordFiring, &recorder, &timer));
    EXPECT_EQ(paramErr, InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, nullptr, &recorder, &timer));
    EXPECT_EQ(paramErr, InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, RecordFiring, &recorder, nullptr));
    EXPECT_EQ(paramErr, RemoveEventLoopTimer(nullptr));
    EXPECT_EQ(paramErr, SetEventLoopTimerNextFireTime(nullptr, 0.1));

    std::atomic<OSStatus> otherThreadAnswer{noErr};
    std::thread other([&] {
        EventLoopTimerRef refused = nullptr;
        // The arguments are all valid here, which leaves the calling thread as the reason for the
        // refusal.
        otherThreadAnswer = InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, RecordFiring, &recorder, &refused);
    });
    other.join();
    EXPECT_EQ(paramErr, otherThreadAnswer.load());
}

} // namespace
