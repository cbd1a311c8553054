#pragma once

// The console's one diagnostic function. Every component hands its diagnostic
// texts to it; it writes nothing, never fails and may be called from any thread
// at any time, so no caller may rely on any effect of it.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
