#pragma once

// Timers of the main event loop. A timer fires on the main thread wherever the
// loop runs, nested runs included. Its schedule is kept on a fixed grid from
// its planned times, so it does not drift; when the loop falls behind, missed
// periods are skipped rather than fired in a burst. A timer is never fired
// again while its own callback runs (a callback that runs the loop is not
// re-entered), though other timers fire inside it.
//
// Thread: main, for every call in this header.

#include "CarbonTypes.h"
#include "EventLoop.h"

struct EventLoopTimer;
using EventLoopTimerRef = EventLoopTimer*;

// Called on the main thread. It may remove its own timer or any other, and
// re-arm its own with SetEventLoopTimerNextFireTime. An exception out of it is
// dropped.
using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef timer, void* userData);

// Installs a timer that first fires fireDelay seconds from now and then every
// interval seconds; an interval of 0 or less fires once, a negative fireDelay
// not until SetEventLoopTimerNextFireTime. paramErr for a loop that is not the
// main loop, a null proc or outTimer, or a call from another thread.
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerProcPtr proc, void* userData, EventLoopTimerRef* outTimer);

// Removes the timer; its reference becomes invalid. Safe from inside any timer
// callback, its own included. paramErr for a reference that is not installed.
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);

// The next firing comes nextFire seconds from now, and the period runs on from
// there; kEventDurationForever (any negative time) holds the timer until the
// next call. paramErr for a reference that is not installed.
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire);
