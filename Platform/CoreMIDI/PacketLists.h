#pragma once

// Checks on packet lists that come from outside the server.

#include "CoreMIDI.h"

#include <cstddef>
#include <optional>

namespace MIDIServices {

// The largest list the server accepts from a client or a driver: far above any
// SysEx the products send (585 bytes) and a driver's 512-byte lists.
inline constexpr size_t kMaxPacketListBytes = 256 * 1024;

// Bytes from the start of the list to the end of its last packet's data, when every
// packet holds 1..65535 bytes and the whole list stays within maxBytes; nullopt
// otherwise. A list of 0 packets measures kMIDIPacketListHeaderSize.
std::optional<size_t> MeasurePacketList(const MIDIPacketList* list, size_t maxBytes = kMaxPacketListBytes);

} // namespace MIDIServices
