#pragma once

// How the driver reports a failed check: the condition as its source text, the
// source file and line, and a value, written to the system log by the platform's
// assertion report (Debugging.h). The operation that failed then returns false or 0;
// nothing throws here.
//
// Thread: any.

#include "MachPorts.h"

#include <source_location>

void ReportFailedCheck(const char* condition, long value = 0,
                       std::source_location where = std::source_location::current());

// Reports `condition` when `error` is not KERN_SUCCESS, with the error's text and
// its system, subsystem and code parts "(%x %x %x)". True when it was a success.
bool DebugAssertKernSuccess(kern_return_t error, const char* condition,
                            std::source_location where = std::source_location::current());

// The parts of a kernel result: system (bits 26-31), subsystem (14-25), code (0-13).
struct KernErrorParts {
    unsigned system;
    unsigned subsystem;
    unsigned code;
};
KernErrorParts SplitKernError(kern_return_t error);
