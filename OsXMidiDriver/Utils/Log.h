#pragma once

// The driver's diagnostics: each call is one line of the system log at notice
// priority (SystemLog.h). Components log their construction and state changes; never
// per message, never from a real-time path.
//
// Thread: any.

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
