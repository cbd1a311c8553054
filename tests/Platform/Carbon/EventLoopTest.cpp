/*
 * Checks how runs of the main event loop end, by time or by quit, how they nest, and how work
 * posted from several threads reaches the main thread. Most tests post a closure and then enter a
 * run, because posted work waits until a run dispatches it. The closures capture test locals by
 * reference, so they have to be dispatched before the test returns. Lower time bounds are strict,
 * while upper ones are loose enough for a slow machine.
 */
#include "EventLoop.h"

#include "CarbonEvents.h"
#include "MainLoopFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace MainLoopTesting;

class EventLoopTest : public MainLoopFixture {};

TEST_F(EventLoopTest, ATimedRunReturnsAfterItsTimeAndNoWaitReturnsAtOnce)
{
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(eventLoopTimedOutErr, RunCurrentEventLoop(0.2));
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.2);
    EXPECT_LT(elapsed, kPatienceSeconds);

    bool ran = false;
    PostToMainEventLoop([&ran] { ran = true; });
    const Clock::time_point noWaitStart = Clock::now();
    // A run that does not wait still reports a timeout, even though it dispatched the work posted
    // above.
    EXPECT_EQ(eventLoopTimedOutErr, RunCurrentEventLoop(kEventDurationNoWait));
    EXPECT_LT(SecondsSince(noWaitStart), 1.0);
    EXPECT_TRUE(ran) << "what is due is dispatched even without waiting";
}

// Runs of 0.6, 0.3 and 0.1 s, each started from work posted inside the one
// around it: each returns after its own time, and the work posted innermost
// runs inside the innermost run.
TEST_F(EventLoopTest, NestedRunsDispatchPostedWorkAndEachReturnsAfterItsOwnTime)
{
    const double times[] = {0.6, 0.3, 0.1};
    double elapsed[3] = {};
    int depth = 0;
    int depthOfInnermostWork = 0;
    // Held in a std::function so that the body can refer to itself by name. The posted closures
    // use it by reference, which works because they run before runAt(0) returns.
    std::function<void(int)> runAt = [&](int level) {
        const Clock::time_point start = Clock::now();
        ++depth;
        // The next level is posted before this level's run starts, so that run dispatches it and
        // the next run begins inside it.
        if (level + 1 < 3) {
            PostToMainEventLoop([&runAt, level] { runAt(level + 1); });
        } else {
            // Read inside the innermost run, after three increments and before any decrement, so
            // the depth is 3.
            PostToMainEventLoop([&] { depthOfInnermostWork = depth; });
        }
        EXPECT_EQ(eventLoopTimedOutErr, RunCurrentEventLoop(times[level]));
        --depth;
        elapsed[level] = SecondsSince(start);
    };
    runAt(0);

    EXPECT_EQ(3, depthOfInnermostWork);
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        // An outer run cannot return before the runs inside it. Each inner time is shorter than
        // the one around it, so level 0 can still end close to 0.6 s.
        EXPECT_GE(elapsed[level], times[level]);
        EXPECT_LT(elapsed[level], kPatienceSeconds);
    }
}

TEST_F(EventLoopTest, QuitEndsTheApplicationLoopAndEveryNestedRunAtOnce)
{
    std::vector<OSStatus> nestedAnswers;
    OSStatus answerWhileUnwinding = noErr;
    std::function<void(int)> nest = [&](int level) {
        // Level 1 runs in the application loop, and levels 2 and 3 each run inside the timed run
        // of the level before. The quit therefore comes with two timed runs open, which gives the
        // two nested answers expected below.
        if (level == 3) {
            QuitApplicationEventLoop();
            // Its 5 s exceed the 4 s limit checked below, so a run that waited here would fail the
            // test.
            answerWhileUnwinding = RunCurrentEventLoop(5.0);
            return;
        }
        PostToMainEventLoop([&nest, level] { nest(level + 1); });
        nestedAnswers.push_back(RunCurrentEventLoop(kPatienceSeconds));
    };
    PostToMainEventLoop([&nest] { nest(1); });

    const Clock::time_point start = Clock::now();
    RunApplicationEventLoop();
    EXPECT_LT(SecondsSince(start), 4.0) << "no run waited for its time";
    EXPECT_EQ((std::vector<OSStatus>{eventLoopQuitErr, eventLoopQuitErr}), nestedAnswers);
    EXPECT_EQ(eventLoopQuitErr, answerWhileUnwinding) << "a run started while quitting returns at once";

    // The quit must not outlast the outermost run, or each later run would end at once.
    EXPECT_EQ(eventLoopTimedOutErr, RunCurrentEventLoop(0.05)) << "after the unwinding, runs are timed again";
}

struct QuitWatcher {
    int seen = 0;
    // What the handler returns: noErr takes the event, and eventNotHandledErr passes it on.
    OSStatus answer = eventNotHandledErr;
};

OSStatus WatchQuit(EventRef event, void* userData)
{
    auto& watcher = *static_cast<QuitWatcher*>(userData);
    if (GetEventClass(event) == kEventClassApplication && GetEventKind(event) == kEventAppQuit) {
        ++watcher.seen;
    }
    return watcher.answer;
}

TEST_F(EventLoopTest, EveryHandlerSeesTheQuitAndOneThatTakesItKeepsTheLoopRunning)
{
    static constexpr EventTypeSpec kQuit{kEventClassApplication, kEventAppQuit};
    QuitWatcher passes;
    QuitWatcher takes;
    EventHandlerRef passesRef = nullptr;
    EventHandlerRef takesRef = nullptr;
    ASSERT_EQ(noErr, InstallEventHandler(GetApplicationEventTarget(), WatchQuit, 1, &kQuit, &passes, &passesRef));
    // Installed second, so it is called first and can keep the quit from the other watcher.
    ASSERT_EQ(noErr, InstallEventHandler(GetApplicationEventTarget(), WatchQuit, 1, &kQuit, &takes, &takesRef));

    // Taken by the newest handler: the run goes on to its time.
    takes.answer = noErr;
    // Posted rather than called directly, so that the quit is raised while the run is under way.
    PostToMainEventLoop([] { QuitApplicationEventLoop(); });
    EXPECT_EQ(eventLoopTimedOutErr, RunCurrentEventLoop(0.2));
    EXPECT_EQ(1, takes.seen);
    EXPECT_EQ(0, passes.seen);

    // Passed on by both: the default action ends the run.
    takes.answer = eventNotHandledErr;
    PostToMainEventLoop([] { QuitApplicationEventLoop(); });
    EXPECT_EQ(eventLoopQuitErr, RunCurrentEventLoop(kPatienceSeconds));
    // The counts carry over from the first quit: takes goes from 1 to 2, and passes from 0 to 1.
    EXPECT_EQ(2, takes.seen);
    EXPECT_EQ(1, passes.seen);

    // The handlers hold pointers to the two local watchers, so they must be gone before the test
    // returns.
    EXPECT_EQ(noErr, RemoveEventHandler(takesRef));
    EXPECT_EQ(noErr, RemoveEventHandler(passesRef));
}

TEST_F(EventLoopTest, WorkPostedFromOtherThreadsRunsOnTheMainThreadInPostingOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPostsEach = 200;
    const std::thread::id mainThread = std::this_thread::get_id();
    // One list for each posting thread. Only posted work touches the lists and the total, and that
    // work runs on the main thread, so no lock is needed.
    std::vector<std::vector<int>> received(kThreads);
    int total = 0;
    bool allOnMainThread = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPostsEach; ++i) {
                PostToMainEventLoop([&, t, i] {
                    allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
                    received[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // Runs the loop while the threads may still be posting, until all 4 * 200 = 800 items have
    // arrived.
    EXPECT_TRUE(RunUntil([&] { return total == kThreads * kPostsEach; }));
    // Joined even if the wait above failed, because destroying a joinable std::thread ends the
    // process.
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_TRUE(allOnMainThread);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(static_cast<size_t>(kPostsEach), received[t].size());
        for (int i = 0; i < kPostsEach; ++i) {
            // Order is checked within each thread's own posts. Posts of different threads may
            // interleave freely.
            ASSERT_EQ(i, received[t][i]);
        }
    }
}

TEST_F(EventLoopTest, PostedWorkThatThrowsIsDroppedAndLaterWorkStillRuns)
{
    bool laterRan = false;
    PostToMainEventLoop([] { throw std::runtime_error("posted work failed"); });
    // Not derived from std::exception, so a loop that caught just that type would let this one
    // through.
    PostToMainEventLoop([] { throw 42; });
    PostToMainEventLoop([&laterRan] { laterRan = true; });
    EXPECT_TRUE(RunUntil([&] { return laterRan; }));
}

TEST_F(EventLoopTest, OnlyTheMainThreadHasALoopToRun)
{
    EXPECT_EQ(GetMainEventLoop(), GetCurrentEventLoop());
    // Both start at the opposite of the expected result, so the checks fail unless the other
    // thread has really written its answers.
    std::atomic<bool> otherHasLoop{true};
    std::atomic<OSStatus> otherRunAnswer{noErr};
    std::thread other([&] {
        otherHasLoop = GetCurrentEventLoop() != nullptr;
        otherRunAnswer = RunCurrentEventLoop(0.1);
    });
    other.join();
    EXPECT_FALSE(otherHasLoop);
    EXPECT_EQ(paramErr, otherRunAnswer.load());
}

} // namespace
