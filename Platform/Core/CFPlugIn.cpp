/*
 * Counts instances per factory in a map guarded by one mutex. Keys are the UUID's bytes, so
 * separate UUID objects with equal bytes share a count.
 */
#include "CFPlugIn.h"
#include "CFPlugInCOM.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

const CFUUIDRef IUnknownUUID = CFUUIDGetConstantUUIDWithBytes(
    kCFAllocatorDefault, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

namespace {

using Key = std::array<uint8_t, 16>;

Key KeyOf(CFUUIDRef factoryID)
{
    const CFUUIDBytes bytes = CFUUIDGetUUIDBytes(factoryID);
    Key key{};
    // The bytes go into an array because std::array has the ordering that std::map needs.
    std::memcpy(key.data(), &bytes, key.size());
    return key;
}

std::mutex sCountsMutex;
std::map<Key, CFIndex> sCounts;

} // namespace

void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID)
{
    if (factoryID == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sCountsMutex);
    // A factory seen for the first time starts at 0 and becomes 1.
    ++sCounts[KeyOf(factoryID)];
}

void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID)
{
    if (factoryID == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sCountsMutex);
    auto found = sCounts.find(KeyOf(factoryID));
    // An entry is erased on reaching 0, so surplus removals find nothing and cannot make a count
    // negative.
    if (found != sCounts.end() && --found->second == 0)
        sCounts.erase(found);
}

CFIndex CFPlugInGetInstanceCountForFactory(CFUUIDRef factoryID)
{
    std::lock_guard<std::mutex> lock(sCountsMutex);
    auto found = sCounts.find(KeyOf(factoryID));
    return found != sCounts.end() ? found->second : 0;
}
