#pragma once

// The unplug switch of the emulated units: after a number of output bytes the
// unit is unplugged, its output stopping in the middle of whatever it was
// sending.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hardware {

// Spends the bytes of packets from bytesLeft. When they run out, the packet in
// which they ran out is cut there, the later ones are dropped, bytesLeft is
// emptied and the answer is true: the unit is unplugged now. Nothing happens
// without a budget.
bool SpendUnplugBudget(std::vector<std::vector<uint8_t>>& packets, std::optional<size_t>& bytesLeft);

} // namespace hardware
