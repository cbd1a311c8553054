#pragma once

// How the simulated kernel services send a notification to a driver's port.
//
// Thread: any.

#include "MachPorts.h"

#include <cstddef>
#include <cstdint>

namespace hardware {

// Fills in the 24-byte header of `message` and sends it without waiting: a driver that
// does not keep up loses the notification (false). `message` has room for `size`
// rounded up to a whole number of 32-bit words, the rest zeroed.
bool SendMessage(mach_port_t port, mach_msg_id_t id, uint8_t* message, size_t size);

} // namespace hardware
