/*
 * Computes when each packet has fully left a port, remembering when its wire falls free.
 */
#include "MidiWirePacer.h"

#include <algorithm>

namespace hardware {

uint64_t MidiWirePacer::schedule(uint64_t nowNs, size_t byteCount)
{
    if (!fPaced)
        return nowNs;
    fWireFreeAtNs = std::max(nowNs, fWireFreeAtNs) + byteCount * kNanosPerByte;
    return fWireFreeAtNs;
}

} // namespace hardware
