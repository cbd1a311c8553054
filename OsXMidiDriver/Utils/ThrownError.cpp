/*
 * Stores an error code and its place when thrown; the text is built only when Assert reports it.
 */
#include "ThrownError.h"

#include "Assertions.h"
#include "Debugging.h"

#include <cstdio>
#include <cstring>

ThrownError::ThrownError(int error, const char* file, int line, bool kernelError)
    : fError(error), fFile{}, fLine(line), fKernelError(kernelError)
{
    // The array starts zeroed and its last byte is never written, so a cut path stays terminated;
    // a null file leaves an empty string.
    if (file != nullptr)
        std::strncpy(fFile, file, sizeof fFile - 1);
}

void ThrownError::Assert() const
{
    char text[256];
    if (fKernelError) {
        const KernErrorParts parts = SplitKernError(fError);
        std::snprintf(text, sizeof text, "Caught exception: kern_error %s (%x %x %x)", mach_error_string(fError),
                      parts.system, parts.subsystem, parts.code);
    } else {
        std::snprintf(text, sizeof text, "Caught exception: error %d", fError);
    }
    DebugAssert(kComponentSignatureString, 0, text, nullptr, nullptr, fFile, fLine, nullptr);
}
