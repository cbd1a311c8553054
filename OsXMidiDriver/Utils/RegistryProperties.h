#pragma once

// Reading a service's properties in the I/O registry.
//
// Thread: any.

#include "CFString.h"
#include "IOKitLib.h"
#include "MacTypes.h"

// A number as a signed 32-bit value; false when missing or of another type.
bool ReadRegistryNumber(io_service_t service, const char* key, SInt32& value);
// A string (the caller releases it); null when missing or of another type.
CFStringRef CopyRegistryString(io_service_t service, const char* key);
