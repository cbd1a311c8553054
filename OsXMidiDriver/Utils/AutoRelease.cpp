/*
 * Releases a non-zero held object, then stores the new one without retaining it.
 */
#include "AutoRelease.h"

#include "Assertions.h"

void AutoIOObjectRelease::reset(io_object_t object)
{
    if (fObject != 0)
        DebugAssertKernSuccess(IOObjectRelease(fObject), "IOObjectRelease (object) == KERN_SUCCESS");
    fObject = object;
}
