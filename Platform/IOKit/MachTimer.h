#pragma once

// Kernel timers: a timer is a port (MachPorts.h) that receives one message each time
// an armed expiry passes. Times are absolute host times (HostTime.h). The message is
// a header whose msgh_local_port is the timer, followed by the 64-bit time it was
// armed for.
//
// Thread: any.

#include "MachPorts.h"

#include <cstdint>

// A new timer, not armed; MACH_PORT_NULL when none can be made.
mach_port_name_t mk_timer_create();
kern_return_t mk_timer_destroy(mach_port_name_t name);
// Arms the timer for `expireTime`, replacing an earlier arming (one message per
// arming that expires); a time already past expires at once.
kern_return_t mk_timer_arm(mach_port_name_t name, uint64_t expireTime);
// Disarms the timer; `resultTime` (may be null) gets the time it was armed for, 0 when
// it was not armed.
kern_return_t mk_timer_cancel(mach_port_name_t name, uint64_t* resultTime);
