/*
 * Holds a fixed list of counted objects: creation retains each value, destruction releases it.
 */
#include "CFArray.h"

#include <vector>

struct __CFArray : __CFType {
    __CFArray() : __CFType(kCFArrayTypeID) {}
    ~__CFArray() override
    {
        for (const void* value : fValues)
            CFRelease(value);
    }
    std::vector<const void*> fValues;
};

const CFArrayCallBacks kCFTypeArrayCallBacks{};

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*)
{
    if (count < 0 || (count > 0 && values == nullptr))
        return nullptr;
    // Checks the whole input before allocating or retaining, so a null in the last place leaves no
    // references to undo.
    for (CFIndex i = 0; i < count; ++i) {
        if (values[i] == nullptr)
            return nullptr;
    }
    auto* array = new __CFArray;
    for (CFIndex i = 0; i < count; ++i)
        array->fValues.push_back(CFRetain(values[i]));
    return array;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    return array != nullptr ? static_cast<CFIndex>(array->fValues.size()) : 0;
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    if (array == nullptr || index < 0 || index >= static_cast<CFIndex>(array->fValues.size()))
        return nullptr;
    // Borrowed from the array: a caller that needs the value after the array is gone must retain
    // it.
    return array->fValues[static_cast<size_t>(index)];
}

CFTypeID CFArrayGetTypeID()
{
    return kCFArrayTypeID;
}
