#pragma once

// How deep the main loop is nested, kept apart from the MIDI services' headers
// (whose basic types clash with the event loop's own).

// Modal runs of the main loop in progress: every nested run, message box and
// dialog counts; the application's own run does not. Thread: main.
int MainLoopNestingDepth();
