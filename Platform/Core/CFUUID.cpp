/*
 * Makes UUID objects from bytes or text and compares them by value. Constant UUIDs come from one
 * table guarded by a mutex, which yields the same object for the same bytes; the two Create
 * functions make a new object at each call and never touch that table.
 */
#include "CFUUID.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

struct __CFUUID : __CFType {
    explicit __CFUUID(CFUUIDBytes bytes) : __CFType(kCFUUIDTypeID), fBytes(bytes) {}
    const CFUUIDBytes fBytes;
};

namespace {

using RawBytes = std::array<uint8_t, 16>;

// Copies the bytes into an array, whose built-in ordering and equality serve the map key and
// CFUUIDEqual.
RawBytes RawOf(const CFUUIDBytes& bytes)
{
    RawBytes raw{};
    std::memcpy(raw.data(), &bytes, raw.size());
    return raw;
}

} // namespace

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                                         uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8,
                                         uint8_t byte9, uint8_t byte10, uint8_t byte11, uint8_t byte12,
                                         uint8_t byte13, uint8_t byte14, uint8_t byte15)
{
    static std::mutex sConstantsMutex;
    // Never destroyed: constant UUIDs live, and stay reachable, for the whole run.
    static auto* const sConstants = new std::map<RawBytes, CFUUIDRef>;
    const CFUUIDBytes bytes{byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                            byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
    std::lock_guard<std::mutex> lock(sConstantsMutex);
    // Finds or adds the entry in one step. The null placeholder is replaced before the lock is
    // released, so no other thread sees it.
    auto [slot, inserted] = sConstants->try_emplace(RawOf(bytes), nullptr);
    if (inserted) {
        auto* uuid = new __CFUUID(bytes);
        uuid->fIsConstant = true;
        slot->second = uuid;
    }
    return slot->second;
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes)
{
    return new __CFUUID(bytes);
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidString)
{
    // 8-4-4-4-12 hex digits.
    const std::string text = CFStringToUTF8(uuidString);
    // 32 digits and 4 hyphens. A null string converts to empty text and fails here as well.
    if (text.size() != 36)
        return nullptr;
    RawBytes raw{};
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return nullptr;
            ++i;
            continue;
        }
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        const int high = digit(text[i]);
        // Each group has an even number of digits, so a pair never straddles a hyphen and i + 1 is
        // at most 35.
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return nullptr;
        // For example, "EC" gives 14 * 16 + 12 = 236.
        raw[byte++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    CFUUIDBytes bytes{};
    std::memcpy(&bytes, raw.data(), raw.size());
    return new __CFUUID(bytes);
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid)
{
    return uuid != nullptr ? uuid->fBytes : CFUUIDBytes{};
}

Boolean CFUUIDEqual(CFUUIDRef a, CFUUIDRef b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return RawOf(a->fBytes) == RawOf(b->fBytes);
}
