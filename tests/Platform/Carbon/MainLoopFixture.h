#pragma once

// A headless main loop for tests: the real GLib main loop of Platform/Carbon on
// the test's main thread, no display. Times are measured on the steady clock
// and asserted only as lower bounds plus generous upper bounds, so a loaded
// machine or a sanitizer build slows the tests without failing them.

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace MainLoopTesting {

using Clock = std::chrono::steady_clock;

// Far more than any test waits for, far less than the test time-out.
inline constexpr double kPatienceSeconds = 10.0;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the loop in short steps until done answers true; false when the
// patience ran out first.
inline bool RunUntil(const std::function<bool()>& done)
{
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (SecondsSince(start) > kPatienceSeconds) {
            return false;
        }
        RunCurrentEventLoop(0.01);
    }
    return true;
}

} // namespace MainLoopTesting

class MainLoopFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Leave nothing due for the next test.
        RunCurrentEventLoop(kEventDurationNoWait);
    }
};
