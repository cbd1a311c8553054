/*
 * Passes on the event loop's own count of modal runs.
 */
#include "MainLoopNesting.h"

#include "EventLoop.h"

int MainLoopNestingDepth() { return plat::ModalRunDepth(); }
