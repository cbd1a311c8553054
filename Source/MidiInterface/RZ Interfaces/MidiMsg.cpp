/*
 * Frame check behind CanBuildFrom: a stray status byte between the two ends, even a second F7,
 * rejects the whole buffer.
 */
#include "MidiMsg.h"

bool IsCompleteDataSysEx(const uint8_t* bytes, size_t size, size_t minimumSize)
{
    if (bytes == nullptr || size < minimumSize || size < 2)
        return false;
    if (bytes[0] != kSysExStart || bytes[size - 1] != kSysExEnd)
        return false;
    for (size_t i = 1; i + 1 < size; ++i) {
        if (bytes[i] > kDataByteMask)
            return false;
    }
    return true;
}
