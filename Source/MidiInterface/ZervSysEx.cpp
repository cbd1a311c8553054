/*
 * Recognises the maker's SysEx frame by its end byte, start byte and id, and logs messages as hex.
 */
#include "ZervSysEx.h"

#include "Log.h"
#include "ZervIdentifiers.h"

#include <cstring>

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint32_t kMinimumFrameSize = 6;

} // namespace

bool IsZervSysExMsg(const uint8_t* data, uint32_t size)
{
    // The size test has to come first: for an empty message, size - 1 would wrap round.
    if (data == nullptr || size < kMinimumFrameSize)
        return false;
    // Tested before the F0, so a message of any other kind that is long enough is logged too.
    if (data[size - 1] != kSysExEnd) {
        Log("failed zervSysExTest, msg[msgSize-1] = 0x%x, should be 0xf7", data[size - 1]);
        return false;
    }
    return data[0] == kSysExStart && std::memcmp(data + 1, zerv::kZervSysExID, sizeof zerv::kZervSysExID) == 0;
}

void PrintMsg(const uint8_t* data, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i)
        Log("%02x ", data[i]);
    Log("\n");
}
