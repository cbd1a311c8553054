/*
 * Passes failed checks and kernel errors to DebugAssert, with the caller's file and line and the
 * value or error in its pointer argument.
 */
#include "Assertions.h"

#include "Debugging.h"

#include <cstdint>
#include <cstdio>

void ReportFailedCheck(const char* condition, long value, std::source_location where)
{
    DebugAssert(kComponentSignatureString, 0, condition, nullptr, nullptr, where.file_name(),
                static_cast<long>(where.line()), reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

KernErrorParts SplitKernError(kern_return_t error)
{
    // Unsigned, so the top shift brings in no sign bits: 0xE00002C5 splits into 0x38, 0 and 0x2C5,
    // printed as (38 0 2c5).
    const auto bits = static_cast<uint32_t>(error);
    return KernErrorParts{bits >> 26, (bits >> 14) & 0xfff, bits & 0x3fff};
}

bool DebugAssertKernSuccess(kern_return_t error, const char* condition, std::source_location where)
{
    if (error == KERN_SUCCESS)
        return true;
    const KernErrorParts parts = SplitKernError(error);
    char text[64];
    std::snprintf(text, sizeof text, "(%x %x %x)", parts.system, parts.subsystem, parts.code);
    DebugAssert(kComponentSignatureString, 0, condition, mach_error_string(error), text, where.file_name(),
                static_cast<long>(where.line()), reinterpret_cast<void*>(static_cast<intptr_t>(error)));
    return false;
}
