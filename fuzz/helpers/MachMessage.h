#pragma once

// A Mach message as a receiving thread gets it: a header giving the whole message's
// size and id, then the body.

#include "MachPorts.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzz {

// The header comes first: cast the storage to `mach_msg_header_t*` to hand it on.
inline std::unique_ptr<uint8_t[]> MakeMachMessage(mach_msg_id_t id, const std::vector<uint8_t>& body)
{
    auto message = std::make_unique<uint8_t[]>(sizeof(mach_msg_header_t) + body.size());
    mach_msg_header_t header{};
    header.msgh_size = static_cast<mach_msg_size_t>(sizeof header + body.size());
    header.msgh_id = id;
    std::memcpy(message.get(), &header, sizeof header);
    if (!body.empty())
        std::memcpy(message.get() + sizeof header, body.data(), body.size());
    return message;
}

} // namespace fuzz
