/*
 * Hands its variable arguments to SystemLogV as one va_list.
 */
#include "Log.h"

#include "SystemLog.h"

#include <cstdarg>

void Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    SystemLogV(kSystemLogNotice, format, arguments);
    va_end(arguments);
}
