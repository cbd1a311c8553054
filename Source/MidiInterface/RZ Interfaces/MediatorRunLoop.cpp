/*
 * Runs the current event loop for a span in milliseconds (250 becomes 0.25 seconds) and queues
 * work for the main loop.
 */
#include "MediatorRunLoop.h"

#include "EventLoop.h"

#include <utility>

void SleepAndRunLoop(uint32_t ms)
{
    constexpr double kMillisecondsPerSecond = 1000.0;
    RunCurrentEventLoop(ms / kMillisecondsPerSecond);
}

void RunLaterOnMainLoop(std::function<void()> work) { PostToMainEventLoop(std::move(work)); }
