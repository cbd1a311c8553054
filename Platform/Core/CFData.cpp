/*
 * Stores a private copy of the caller's bytes in a vector and hands out its length, pointer or a
 * range.
 */
#include "CFData.h"

#include <algorithm>
#include <vector>

struct __CFData : __CFType {
    __CFData() : __CFType(kCFDataTypeID) {}
    std::vector<UInt8> fBytes;
};

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    auto* data = new __CFData;
    data->fBytes.assign(bytes, bytes + length);
    return data;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    return data != nullptr ? static_cast<CFIndex>(data->fBytes.size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    return data != nullptr && !data->fBytes.empty() ? data->fBytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer)
{
    const CFIndex length = CFDataGetLength(data);
    // The order matters: once location is known to lie within the block, the subtraction cannot
    // overflow, as location + length could. With 10 bytes, location 8 and length 3, 3 > 2 refuses
    // the copy.
    if (buffer == nullptr || range.location < 0 || range.length < 0 || range.location > length ||
        range.length > length - range.location)
        return;
    std::copy_n(data->fBytes.begin() + range.location, range.length, buffer);
}
