#pragma once

// Run loops: one per thread, made on first use by CFRunLoopGetCurrent. A run loop
// keeps, per mode (a name), the version-0 sources and the timers added to it, and a
// run in a mode serves only that mode's sources and timers. Runs nest: a callout may
// run the loop again, in the same or another mode; CFRunLoopStop ends the innermost
// run.
//
// A thread that has pushed a thread-default GLib main context (the MIDI server runs
// each driver thread that way) gets a run loop bound to that context: whenever the
// context is iterated (g_main_loop_run) the default mode's sources and timers are
// served too, and a run in the default mode iterates the context, so the thread's
// GLib sources keep running inside it. A run in any other mode serves that mode only
// and leaves the context alone. Threads without such a context have a run loop of
// their own, served only by CFRunLoopRunInMode.
//
// Time: CFAbsoluteTime counts seconds on the monotonic host clock (HostTime.h), so
// timers are not bent by changes of the wall clock.
//
// Sources and timers are counted objects: a run loop retains what it holds, and a
// run retains each source or timer during its callout, so a callout may remove or
// release its own source or timer, or the object that owns it.
//
// Thread: any, unless a function says otherwise. Callouts run on the run loop's own
// thread, with no lock of this layer held.

#include "CFBase.h"
#include "CFString.h"
#include "MacTypes.h"

using CFTimeInterval = double;
using CFAbsoluteTime = double;

CFAbsoluteTime CFAbsoluteTimeGetCurrent();

struct __CFRunLoop;
using CFRunLoopRef = __CFRunLoop*;
struct __CFRunLoopSource;
using CFRunLoopSourceRef = __CFRunLoopSource*;
struct __CFRunLoopTimer;
using CFRunLoopTimerRef = __CFRunLoopTimer*;

extern const CFStringRef kCFRunLoopDefaultMode;

// Results of CFRunLoopRunInMode.
enum : SInt32 {
    kCFRunLoopRunFinished = 1,      // the mode has no sources and no timers
    kCFRunLoopRunStopped = 2,       // CFRunLoopStop
    kCFRunLoopRunTimedOut = 3,      // the time ran out
    kCFRunLoopRunHandledSource = 4, // a source was performed and the caller asked to return
};

// Thread: the caller's. The calling thread's run loop, not retained; it lives as long
// as the thread (longer when retained).
CFRunLoopRef CFRunLoopGetCurrent();
// Thread: the run loop's own. Runs the current thread's run loop in the mode for at
// most `seconds` (0: one pass, serving what is ready without waiting).
SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
// Ends the innermost run of the run loop; nothing when it is not running.
void CFRunLoopStop(CFRunLoopRef runLoop);
// Makes a waiting run look at its sources and timers again.
void CFRunLoopWakeUp(CFRunLoopRef runLoop);
// The mode of the innermost run (retained; the caller releases it), null when the
// run loop is not running.
CFStringRef CFRunLoopCopyCurrentMode(CFRunLoopRef runLoop);
CFTypeID CFRunLoopGetTypeID();

// Version-0 sources: signalled by hand, performed by the run loop.
struct CFRunLoopSourceContext {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
    Boolean (*equal)(const void* info1, const void* info2);
    CFHashCode (*hash)(const void* info);
    void (*schedule)(void* info, CFRunLoopRef runLoop, CFStringRef mode);
    void (*cancel)(void* info, CFRunLoopRef runLoop, CFStringRef mode);
    void (*perform)(void* info);
};

// Null for a context that is null, not of version 0 or without perform. `retain` (when
// given) is called on info now, `release` when the source is freed. Sources of one
// pass are performed in `order`, lower first.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context);
// Marks the source ready; it is performed once by the next pass of a run in one of its
// modes (signals before that pass count once). Wake the run loop to have it seen now.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
// Removes the source from every run loop and mode; it is never performed again.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
void CFRunLoopAddSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, CFStringRef mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef runLoop, CFRunLoopSourceRef source, CFStringRef mode);
CFTypeID CFRunLoopSourceGetTypeID();

struct CFRunLoopTimerContext {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};
using CFRunLoopTimerCallBack = void (*)(CFRunLoopTimerRef timer, void* info);

// A timer that fires at `fireDate` and then every `interval` seconds (0: once, after
// which it is invalidated). A repeating timer that is late fires once and then keeps
// to its schedule. `context` may be null.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags flags, CFIndex order, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);
// Moves the next firing; a callout that moves its own timer's date keeps that date.
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
void CFRunLoopAddTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFStringRef mode);
void CFRunLoopRemoveTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFStringRef mode);
Boolean CFRunLoopContainsTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFStringRef mode);
CFTypeID CFRunLoopTimerGetTypeID();
