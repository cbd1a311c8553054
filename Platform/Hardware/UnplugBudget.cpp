/*
 * Cuts a batch of output packets at the byte where a countdown ends.
 */
#include "UnplugBudget.h"

namespace hardware {

bool SpendUnplugBudget(std::vector<std::vector<uint8_t>>& packets, std::optional<size_t>& bytesLeft)
{
    if (!bytesLeft)
        return false;
    size_t budget = *bytesLeft;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].size() < budget) {
            budget -= packets[i].size();
            continue;
        }
        packets[i].resize(budget);
        // Only a budget that was 0 on entry drops packet i itself, so no empty packet is left
        // behind.
        packets.resize(budget == 0 ? i : i + 1);
        bytesLeft.reset();
        return true;
    }
    bytesLeft = budget;
    return false;
}

} // namespace hardware
