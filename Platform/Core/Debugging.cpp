/*
 * Formats a failed check as one notice in the system log and returns to the caller, without
 * stopping the program.
 */
#include "Debugging.h"

#include "SystemLog.h"

#include <cstdarg>
#include <cstdint>

namespace {

// The attribute lets the compiler check the arguments against the format.
void Notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

void Notice(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    SystemLogV(kSystemLogNotice, format, arguments);
    va_end(arguments);
}

} // namespace

void DebugAssert(OSType, UInt32, const char* assertionString, const char* exceptionLabelString,
                 const char* errorString, const char* fileName, long lineNumber, void* value)
{
    // Passing null to %s is undefined, hence the empty strings. The pointer value is printed as a
    // signed decimal number.
    Notice("AssertMacros: %s, %s %s file: %s, line: %ld, value: %ld", assertionString != nullptr ? assertionString : "",
           exceptionLabelString != nullptr ? exceptionLabelString : "", errorString != nullptr ? errorString : "",
           fileName != nullptr ? fileName : "", lineNumber, static_cast<long>(reinterpret_cast<intptr_t>(value)));
}
