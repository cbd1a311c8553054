/*
 * Exercises run loop behaviour through the C interface: modes, nested runs, timers, calls from a
 * second thread, GLib dispatch and context callbacks. A case adds sources or timers to a mode,
 * signals them or lets them fall due, runs that mode for a bounded time, then checks both the
 * result code and what the callouts recorded. Callouts reach the test's state through the
 * context's info pointer, so that state has to outlive the runs. The runs happen on short-lived
 * threads, since a run loop belongs to its thread and modes filled by one case would otherwise
 * show up in the next.
 */
#include "CFRunLoop.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const CFStringRef kPrivateMode = CFSTR("TestPrivateMode");

// A version-0 source whose perform runs a function.
class Source {
public:
    explicit Source(std::function<void()> perform) : fPerform(std::move(perform))
    {
        CFRunLoopSourceContext context{};
        context.info = this;
        context.perform = [](void* info) { static_cast<Source*>(info)->fPerform(); };
        fSource = CFRunLoopSourceCreate(nullptr, 0, &context);
    }
    ~Source() { CFRelease(fSource); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    CFRunLoopSourceRef get() const { return fSource; }
    // Signalling only marks the source as pending, and the wake-up makes a waiting loop look at
    // it. The wake-up goes to the calling thread's loop, so this works only on the thread that
    // runs the source.
    void Fire() const
    {
        CFRunLoopSourceSignal(fSource);
        CFRunLoopWakeUp(CFRunLoopGetCurrent());
    }

private:
    std::function<void()> fPerform;
    CFRunLoopSourceRef fSource = nullptr;
};

struct TimerCall {
    std::function<void(CFRunLoopTimerRef)> fired;
};

// The first firing is given relative to now and turned into an absolute date; an interval of 0
// makes a one-shot timer. The call object is passed by address and must outlive the timer's last
// firing. The caller owns the returned reference and releases it.
CFRunLoopTimerRef MakeTimer(CFTimeInterval in, CFTimeInterval interval, TimerCall* call)
{
    CFRunLoopTimerContext context{};
    context.info = call;
    return CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + in, interval, 0, 0,
                                [](CFRunLoopTimerRef timer, void* info) { static_cast<TimerCall*>(info)->fired(timer); },
                                &context);
}

// Names the mode being run at this moment, or "(none)" outside a run, so it is most useful inside
// a callout. The text is copied into a std::string before the mode reference is given up.
std::string CurrentMode()
{
    CFStringRef mode = CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent());
    const std::string name = mode != nullptr ? CFStringToUTF8(mode) : std::string("(none)");
    CFRelease(mode);
    return name;
}

// Each case on a thread of its own, so that every case has a fresh run loop.
void OnOwnThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

TEST(CFRunLoop, ARunServesOnlyItsModeAndReportsHowItEnded)
{
    OnOwnThread([] {
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        EXPECT_EQ(CFRunLoopGetCurrent(), loop);
        // With nothing to wait for, the run ends at once as finished and does not sit out its 0.01
        // seconds.
        EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 0.01, false), kCFRunLoopRunFinished) << "an empty mode";
        int performed = 0;
        Source source([&] { ++performed; });
        CFRunLoopAddSource(loop, source.get(), kPrivateMode);
        EXPECT_TRUE(CFRunLoopContainsSource(loop, source.get(), kPrivateMode));
        EXPECT_FALSE(CFRunLoopContainsSource(loop, source.get(), kCFRunLoopDefaultMode));
        source.Fire();
        source.Fire();
        // The signalled source sits in the other mode, so the default mode counts as empty. The
        // pending signal is kept for the next run.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true), kCFRunLoopRunFinished);
        EXPECT_EQ(performed, 0) << "the default mode does not serve the private mode's source";
        // The true argument ends the run after one handled source, so the 1.0 seconds are only an
        // upper limit.
        EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 1.0, true), kCFRunLoopRunHandledSource);
        EXPECT_EQ(performed, 1) << "two signals before a pass count once";
        // The source is still in the mode but no longer signalled, so the run waits for its full
        // time and reports a timeout, not an empty mode.
        EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 0.02, false), kCFRunLoopRunTimedOut);
        EXPECT_EQ(performed, 1);
        CFRunLoopRemoveSource(loop, source.get(), kPrivateMode);
        EXPECT_FALSE(CFRunLoopContainsSource(loop, source.get(), kPrivateMode));
    });
}

TEST(CFRunLoop, RunsNestAndStopEndsOnlyTheInnermost)
{
    OnOwnThread([] {
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        std::vector<std::string> seen;
        TimerCall innerTimer{[&](CFRunLoopTimerRef) {
            seen.push_back("timer in " + CurrentMode());
            CFRunLoopStop(loop);
        }};
        // The timer lives only in the private mode, so it cannot fire until the outer source's
        // callout starts the nested run, even if it falls due earlier.
        CFRunLoopTimerRef timer = MakeTimer(0.01, 0, &innerTimer);
        CFRunLoopAddTimer(loop, timer, kPrivateMode);
        // Zero equals none of the run results, so the later check fails if the nested run never
        // took place.
        SInt32 innerResult = 0;
        Source outer([&] {
            seen.push_back("source in " + CurrentMode());
            // The timer stops this run after roughly 0.01 seconds. A stop that failed to arrive
            // would show as a timeout after 5 seconds.
            innerResult = CFRunLoopRunInMode(kPrivateMode, 5.0, false);
            seen.push_back("back in " + CurrentMode());
        });
        CFRunLoopAddSource(loop, outer.get(), kCFRunLoopDefaultMode);
        outer.Fire();
        // The outer source stays in the default mode, which keeps the run from finishing early.
        // Had the nested stop leaked outwards, the result would be stopped instead of timed out.
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.3, false), kCFRunLoopRunTimedOut)
            << "the inner stop does not end the outer run";
        EXPECT_EQ(innerResult, kCFRunLoopRunStopped);
        const std::vector<std::string> expected = {"source in kCFRunLoopDefaultMode", "timer in TestPrivateMode",
                                                   "back in kCFRunLoopDefaultMode"};
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(CFRunLoopTimerIsValid(timer)) << "a one-shot timer is invalidated after it fired";
        EXPECT_EQ(CurrentMode(), "(none)");
        CFRelease(timer);
        CFRunLoopRemoveSource(loop, outer.get(), kCFRunLoopDefaultMode);
    });
}

TEST(CFRunLoop, SourcesAndTimersMayRemoveAndReleaseThemselvesInTheirCallouts)
{
    OnOwnThread([] {
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        // The owner is gone before the callout returns: the run keeps its own reference.
        struct Owner {
            CFRunLoopSourceRef source = nullptr;
            CFRunLoopTimerRef timer = nullptr;
            int sourceCalls = 0;
            int timerCalls = 0;
        };
        // Neither context has retain or release callbacks, so the owner must survive the whole run
        // and is deleted only after the counts are read.
        auto* owner = new Owner;
        CFRunLoopSourceContext sourceContext{};
        sourceContext.info = owner;
        sourceContext.perform = [](void* info) {
            auto* self = static_cast<Owner*>(info);
            ++self->sourceCalls;
            // Invalidating takes the source out of its mode, and the release then gives up the
            // test's only reference while the source's own callout is still on the stack.
            CFRunLoopSourceInvalidate(self->source);
            CFRelease(self->source);
            self->source = nullptr;
        };
        owner->source = CFRunLoopSourceCreate(nullptr, 0, &sourceContext);
        CFRunLoopTimerContext timerContext{};
        timerContext.info = owner;
        owner->timer = CFRunLoopTimerCreate(
            nullptr, CFAbsoluteTimeGetCurrent() + 0.01, 0.01, 0, 0,
            [](CFRunLoopTimerRef timer, void* info) {
                auto* self = static_cast<Owner*>(info);
                ++self->timerCalls;
                // The timer leaves by plain removal, where the source above used invalidation, so
                // both ways of leaving a mode are covered.
                CFRunLoopRemoveTimer(CFRunLoopGetCurrent(), timer, kPrivateMode);
                CFRelease(self->timer);
                self->timer = nullptr;
            },
            &timerContext);
        CFRunLoopAddSource(loop, owner->source, kPrivateMode);
        CFRunLoopAddTimer(loop, owner->timer, kPrivateMode);
        // No wake-up is needed, because the run starts afterwards on this same thread and finds
        // the signal pending.
        CFRunLoopSourceSignal(owner->source);
        EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 2.0, false), kCFRunLoopRunFinished)
            << "the mode is empty once both removed themselves";
        EXPECT_EQ(owner->sourceCalls, 1);
        EXPECT_EQ(owner->timerCalls, 1) << "a repeating timer removed in its callout fires no more";
        delete owner;
    });
}

TEST(CFRunLoop, RepeatingTimersKeepTheirScheduleAndCanBeMoved)
{
    OnOwnThread([] {
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        int fired = 0;
        TimerCall call{[&](CFRunLoopTimerRef) { ++fired; }};
        CFRunLoopTimerRef timer = MakeTimer(600, 0.02, &call);
        CFRunLoopAddTimer(loop, timer, kPrivateMode);
        EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 0.05, false), kCFRunLoopRunTimedOut);
        EXPECT_EQ(fired, 0) << "not due for ten minutes";
        // Moving the date forward brings the first firing from ten minutes away to now; the 0.02
        // second interval applies from there.
        CFRunLoopTimerSetNextFireDate(timer, CFAbsoluteTimeGetCurrent());
        // Three firings need about 0.04 seconds: one at once, then at 0.02 and 0.04. The 100
        // rounds of 0.05 seconds allow a slow machine about 5 seconds before the test gives up. A
        // single round may fire more than three times, hence the lower bound in the check below.
        for (int round = 0; round < 100 && fired < 3; ++round)
            CFRunLoopRunInMode(kPrivateMode, 0.05, false);
        EXPECT_GE(fired, 3);
        // The one-interval margin covers time passing between the last run and this check, when a
        // date that was ahead may just have gone by.
        EXPECT_GT(CFRunLoopTimerGetNextFireDate(timer), CFAbsoluteTimeGetCurrent() - 0.02)
            << "the next date lies ahead, one interval after the last";
        CFRunLoopTimerInvalidate(timer);
        EXPECT_FALSE(CFRunLoopContainsTimer(loop, timer, kPrivateMode));
        CFRelease(timer);
    });
}

TEST(CFRunLoop, AnotherThreadCanSignalWakeAndStopAWaitingRun)
{
    std::atomic<CFRunLoopRef> loop{nullptr};
    std::atomic<CFRunLoopSourceRef> shared{nullptr};
    std::atomic<int> performed{0};
    std::atomic<SInt32> first{0};
    std::atomic<SInt32> second{0};
    std::thread runner([&] {
        Source source([&] { ++performed; });
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source.get(), kPrivateMode);
        // Stored before the loop pointer, which is the one the other thread waits for. Once it
        // sees a loop, the source pointer is therefore set as well.
        shared = source.get();
        // Held, so the loop outlives this thread for the other side's calls.
        loop = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(CFRunLoopGetCurrent())));
        // Ends after the first handled source, while the next run ignores handled sources and goes
        // on until it is stopped. The local source lives through both, so the pointer handed to
        // the other thread stays valid until the stop.
        first = CFRunLoopRunInMode(kPrivateMode, 10.0, true);
        second = CFRunLoopRunInMode(kPrivateMode, 10.0, false);
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source.get(), kPrivateMode);
    });
    while (loop.load() == nullptr)
        std::this_thread::yield();
    CFRunLoopSourceSignal(shared.load());
    CFRunLoopWakeUp(loop.load());
    while (performed.load() == 0)
        std::this_thread::yield();
    // The second run may not have begun yet; stop it once it has. The first run's
    // end is read before the current mode, so a mode seen is the second run's.
    while (true) {
        // Read the other way round, the mode could still be the first run's while its result
        // arrives just afterwards. The stop would then be sent before the second run had begun.
        const bool firstEnded = first != 0;
        CFStringRef mode = CFRunLoopCopyCurrentMode(loop.load());
        const bool running = mode != nullptr;
        CFRelease(mode);
        if (firstEnded && running)
            break;
        std::this_thread::yield();
    }
    CFRunLoopStop(loop.load());
    // The runner captures this function's locals by reference, so it must end before they go. Only
    // then is the reference it took on the loop given back.
    runner.join();
    CFRelease(loop.load());
    EXPECT_EQ(first, kCFRunLoopRunHandledSource);
    EXPECT_EQ(second, kCFRunLoopRunStopped);
}

TEST(CFRunLoop, ABoundLoopServesItsDefaultModeWheneverGLibRunsTheContext)
{
    OnOwnThread([] {
        GMainContext* context = g_main_context_new();
        // Pushed before this thread first asks for its run loop, so that the loop finds this
        // context as the thread's default and not the global one.
        g_main_context_push_thread_default(context);
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        std::vector<std::string> seen;
        Source inDefault([&] { seen.push_back("default source"); });
        Source inPrivate([&] { seen.push_back("private source"); });
        CFRunLoopAddSource(loop, inDefault.get(), kCFRunLoopDefaultMode);
        CFRunLoopAddSource(loop, inPrivate.get(), kPrivateMode);
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) -> gboolean {
                static_cast<std::vector<std::string>*>(data)->push_back("glib idle");
                return G_SOURCE_REMOVE;
            },
            &seen, nullptr);
        // Attaching gives the context its own reference, so the creating one can be dropped right
        // away. The callback's G_SOURCE_REMOVE later destroys the source after a single call.
        g_source_attach(idle, context);
        g_source_unref(idle);

        inPrivate.Fire();
        // The idle source is already attached and ready here, so its absence from the record shows
        // that the private run did not dispatch the context.
        EXPECT_EQ(CFRunLoopRunInMode(kPrivateMode, 1.0, true), kCFRunLoopRunHandledSource);
        EXPECT_EQ(seen, std::vector<std::string>{"private source"}) << "a private run leaves GLib alone";

        inDefault.Fire();
        // With FALSE an iteration never blocks and returns whether it dispatched anything, so the
        // loop drains all ready work and then ends. No CFRunLoop run is involved, yet the
        // signalled default source is expected to be performed.
        while (g_main_context_iteration(context, FALSE)) {
        }
        // The default mode is served at GLib's default priority, ahead of idle work.
        EXPECT_EQ(seen, (std::vector<std::string>{"private source", "default source", "glib idle"}));

        inDefault.Fire();
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, true), kCFRunLoopRunHandledSource);
        EXPECT_EQ(seen.back(), "default source");
        EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false), kCFRunLoopRunTimedOut);

        // The sources are declared after the context and outlive its release here, so they leave
        // the loop first. The pop has to match the push before the context is given up.
        CFRunLoopRemoveSource(loop, inDefault.get(), kCFRunLoopDefaultMode);
        CFRunLoopRemoveSource(loop, inPrivate.get(), kPrivateMode);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
}

TEST(CFRunLoop, ContextCallbacksFollowTheSourcesLife)
{
    // Kept outside the thread, so the counts are read after the loop's thread has ended and the
    // last references are gone.
    struct Calls {
        int retain = 0;
        int release = 0;
        int schedule = 0;
        int cancel = 0;
    } calls;
    OnOwnThread([&] {
        CFRunLoopSourceContext context{};
        context.info = &calls;
        // The pointer returned here is the one the source keeps as its info, so it has to be
        // passed through unchanged.
        context.retain = [](const void* info) -> const void* {
            ++static_cast<Calls*>(const_cast<void*>(info))->retain;
            return info;
        };
        context.release = [](const void* info) { ++static_cast<Calls*>(const_cast<void*>(info))->release; };
        context.schedule = [](void* info, CFRunLoopRef, CFStringRef) { ++static_cast<Calls*>(info)->schedule; };
        context.cancel = [](void* info, CFRunLoopRef, CFStringRef) { ++static_cast<Calls*>(info)->cancel; };
        context.perform = [](void*) {};
        CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kPrivateMode);
        CFRunLoopSourceInvalidate(source);
        EXPECT_FALSE(CFRunLoopSourceIsValid(source));
        // An invalid source is not taken into a mode again, so this call must not add to the
        // schedule count.
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kPrivateMode);
        EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kPrivateMode));
        CFRelease(source);
    });
    // One retain at creation pairs with one release when the source dies. Two schedules come from
    // the two modes it joined, and two cancels from the single invalidation that took it out of
    // both.
    EXPECT_EQ(calls.retain, 1);
    EXPECT_EQ(calls.schedule, 2);
    EXPECT_EQ(calls.cancel, 2);
    EXPECT_EQ(calls.release, 1);
}

} // namespace
