/*
 * Puts a Mach header over the start of the caller's buffer and sends the buffer as one message,
 * reporting whether the send succeeded.
 */
#include "KernelNotifications.h"

#include <cstring>

namespace hardware {

bool SendMessage(mach_port_t port, mach_msg_id_t id, uint8_t* message, size_t size)
{
    // A size of 30 becomes 32, so the message reaches past `size`.
    size = (size + 3) / 4 * 4; // Mach messages come in whole 32-bit words
    mach_msg_header_t header{};
    header.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
    header.msgh_size = static_cast<mach_msg_size_t>(size);
    header.msgh_remote_port = port;
    header.msgh_id = id;
    std::memcpy(message, &header, sizeof header);
    return mach_msg(reinterpret_cast<mach_msg_header_t*>(message), MACH_SEND_MSG | MACH_SEND_TIMEOUT,
                    static_cast<mach_msg_size_t>(size), 0, MACH_PORT_NULL, 0, MACH_PORT_NULL) == MACH_MSG_SUCCESS;
}

} // namespace hardware
