#pragma once

// The system log. Lines go to syslog, or, when $ZERV_SYSTEM_LOG names a file, are
// appended to that file instead (one write per line, so lines of several threads
// never mix): the tests point it into their own home so that they never write to
// the machine's log and can read what was logged.
//
// Thread: any. Not for real-time paths: a line may wait for the log.

#include <cstdarg>

inline constexpr int kSystemLogNotice = 5; // syslog's notice priority

void SystemLogV(int priority, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
