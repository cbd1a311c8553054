#pragma once

// Host time as the driver counts it: 64-bit ticks of the Mach host clock, converted
// to and from nanoseconds with the clock's timebase (computed once, on first use).
// The conversions compute in double; results beyond the 64-bit range saturate.
//
// Thread: any.

#include "MacTypes.h"

UInt64 MIDIGetCurrentHostTime();
UInt64 MIDIConvertNanosToHostTime(UInt64 nanos);
UInt64 MIDIConvertHostTimeToNanos(UInt64 hostTime);
