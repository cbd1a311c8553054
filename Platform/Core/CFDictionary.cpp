/*
 * Implements dictionaries as an ordered map from a key's UTF-16 units to the key object and its
 * value. Incoming keys pass through one type check, then their units are used for the search, so
 * two different string objects with equal text reach the same entry. Each entry owns one reference
 * to its key and one to its value, and every change to the map must keep those counts in step.
 */
#include "CFDictionary.h"

#include "CFStringUnits.h"

#include <map>
#include <string>
#include <utility>

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{};

namespace {

// Holds the original key object beside the value, so that CFDictionaryGetKeysAndValues can hand
// out key objects rather than bare units.
struct Entry {
    CFStringRef key;
    CFTypeRef value;
};

CFStringRef AsString(const void* key)
{
    // The type is checked before the cast; an object of another type comes back as null, which
    // callers treat as a refused key.
    const auto* object = static_cast<CFTypeRef>(key);
    return CFGetTypeID(object) == kCFStringTypeID ? reinterpret_cast<CFStringRef>(object) : nullptr;
}

} // namespace

struct __CFDictionary : __CFType {
    __CFDictionary() : __CFType(kCFDictionaryTypeID) {}
    ~__CFDictionary() override
    {
        for (auto& [units, entry] : fEntries) {
            CFRelease(reinterpret_cast<CFTypeRef>(entry.key));
            CFRelease(entry.value);
        }
    }
    std::map<std::u16string, Entry> fEntries;
};

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    return new __CFDictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef source)
{
    auto* copy = new __CFDictionary;
    if (source == nullptr)
        return copy;
    for (const auto& [units, entry] : source->fEntries) {
        // The copied entry shares both objects with the source, and each dictionary releases them
        // on its own, hence the extra references.
        CFRetain(reinterpret_cast<CFTypeRef>(entry.key));
        CFRetain(entry.value);
        copy->fEntries.emplace(units, entry);
    }
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    return dictionary != nullptr ? static_cast<CFIndex>(dictionary->fEntries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const CFStringRef string = AsString(key);
    if (dictionary == nullptr || string == nullptr)
        return nullptr;
    const auto found = dictionary->fEntries.find(CFStringCopyUnits(string));
    return found != dictionary->fEntries.end() ? found->second.value : nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    const CFStringRef string = AsString(key);
    if (dictionary == nullptr || string == nullptr || value == nullptr)
        return;
    const auto* object = static_cast<CFTypeRef>(value);
    // Retained before the old value is released: if the same object is stored again, releasing
    // first could free it.
    CFRetain(object);
    // When the key is already present, the entry keeps its first key object, and the new one is
    // not retained.
    auto [position, inserted] = dictionary->fEntries.try_emplace(CFStringCopyUnits(string), Entry{string, object});
    if (inserted) {
        CFRetain(reinterpret_cast<CFTypeRef>(string));
        return;
    }
    CFRelease(position->second.value);
    position->second.value = object;
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    const CFStringRef string = AsString(key);
    if (dictionary == nullptr || string == nullptr)
        return;
    const auto found = dictionary->fEntries.find(CFStringCopyUnits(string));
    if (found == dictionary->fEntries.end())
        return;
    // The pointers are copied out because erase destroys the entry. Releasing comes last, so
    // anything a release sets off finds the entry already gone.
    const Entry entry = found->second;
    dictionary->fEntries.erase(found);
    CFRelease(reinterpret_cast<CFTypeRef>(entry.key));
    CFRelease(entry.value);
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    if (dictionary == nullptr)
        return;
    size_t i = 0;
    // Units are compared by number, not alphabetically: "Z" (0x5A) comes before "a" (0x61).
    for (const auto& [units, entry] : dictionary->fEntries) {
        if (keys != nullptr)
            keys[i] = entry.key;
        if (values != nullptr)
            values[i] = entry.value;
        ++i;
    }
}

CFTypeID CFDictionaryGetTypeID()
{
    return kCFDictionaryTypeID;
}
