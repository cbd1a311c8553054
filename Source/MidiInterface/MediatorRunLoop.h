#pragma once

// The event-loop calls the device families need, behind one small header.

#include <cstdint>
#include <functional>

// Waits ms milliseconds while the event loop keeps running (a nested run of the
// application's loop; never a blocking sleep). Returns early when the application
// quits. Thread: main.
void SleepAndRunLoop(uint32_t ms);

// Runs work once from the next run of the main loop. Thread: any.
void RunLaterOnMainLoop(std::function<void()> work);
