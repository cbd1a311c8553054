#pragma once

// The application event loop: one main loop, run on the main thread, that
// dispatches timers, events and posted work. It can be run again from inside
// anything it dispatches, to any depth; every run dispatches everything.

#include "CarbonTypes.h"

#include <functional>

struct OpaqueEventLoop;
using EventLoopRef = OpaqueEventLoop*;

// Thread: any. The one main loop.
EventLoopRef GetMainEventLoop();
// Thread: any. The main loop on the main thread, null on every other thread
// (only the main thread has a loop).
EventLoopRef GetCurrentEventLoop();

// Thread: main. Runs the loop until QuitApplicationEventLoop ends it.
void RunApplicationEventLoop();

// Thread: main. Sends the application's quit event (kEventClassApplication,
// kEventAppQuit) to the application target; unless a handler takes it, its
// default action ends RunApplicationEventLoop and every RunCurrentEventLoop in
// progress. Each run returns as soon as the dispatch it is in returns.
void QuitApplicationEventLoop();

// Thread: main. Runs the loop for the given seconds: kEventDurationNoWait
// dispatches only what is due now, kEventDurationForever runs until quit.
// Answers eventLoopTimedOutErr when the time has passed, eventLoopQuitErr when
// the quit event ended it (at once when a quit is still unwinding), paramErr
// on any other thread.
OSStatus RunCurrentEventLoop(EventTimeout seconds);

// Thread: any. Runs work once on the main loop, from the next run or nested
// run of it, in the order of posting. An exception out of work is dropped.
void PostToMainEventLoop(std::function<void()> work);

namespace plat {

// Counts the modal runs of the loop: every RunCurrentEventLoop (the run of
// RunApplicationEventLoop aside), and every run a dialog, pop-up menu or
// clipboard wait makes on its own (those wrap it in a ModalRunScope). Input handling compares the count before and
// after a callback to learn whether a modal run happened inside it.
// Thread: main.
class ModalRunScope {
public:
    ModalRunScope();
    ~ModalRunScope();
    ModalRunScope(const ModalRunScope&) = delete;
    ModalRunScope& operator=(const ModalRunScope&) = delete;
};

// Modal runs begun so far in this process. Thread: main.
unsigned long ModalRunsStarted();
// Modal runs in progress. Thread: main.
int ModalRunDepth();

} // namespace plat
