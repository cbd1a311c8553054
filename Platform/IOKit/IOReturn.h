#pragma once

// Results of I/O Kit calls: kernel results (MachPorts.h) in the I/O Kit's system,
// 0x38 in bits 26-31, common subsystem 0. mach_error_string knows each of them.

#include "MachPorts.h"

using IOReturn = kern_return_t;

inline constexpr IOReturn kIOReturnSuccess = KERN_SUCCESS;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xE00002BCu);        // general error
inline constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BDu);     // cannot allocate
inline constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xE00002BEu);  // resource shortage
inline constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0u);     // no such device
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2u);  // invalid argument
inline constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7u);  // not supported
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CDu);      // device not open
inline constexpr IOReturn kIOReturnNoSpace = static_cast<IOReturn>(0xE00002D4u);      // no space for data
inline constexpr IOReturn kIOReturnNotAttached = static_cast<IOReturn>(0xE00002D9u);  // device not attached
inline constexpr IOReturn kIOReturnNotReady = static_cast<IOReturn>(0xE00002D8u);     // not ready
