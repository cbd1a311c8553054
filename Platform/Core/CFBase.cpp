/*
 * Counts references atomically and deletes an object with its last one; retain and release leave
 * null and constant objects alone.
 */
#include "CFBase.h"

namespace {

__CFType* ObjectOf(CFTypeRef reference)
{
    return static_cast<__CFType*>(const_cast<void*>(reference));
}

} // namespace

CFTypeRef CFRetain(CFTypeRef reference)
{
    __CFType* object = ObjectOf(reference);
    if (object != nullptr && !object->fIsConstant)
        object->fRetainCount.fetch_add(1, std::memory_order_relaxed);
    return reference;
}

void CFRelease(CFTypeRef reference)
{
    __CFType* object = ObjectOf(reference);
    if (object == nullptr || object->fIsConstant)
        return;
    // fetch_sub returns the count before the subtraction, so 1 means the last reference.
    // Acquire-release ordering lets the destructor see other owners' earlier writes.
    if (object->fRetainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

CFTypeID CFGetTypeID(CFTypeRef reference)
{
    const __CFType* object = ObjectOf(reference);
    return object != nullptr ? object->fTypeID : 0;
}

CFIndex CFGetRetainCount(CFTypeRef reference)
{
    const __CFType* object = ObjectOf(reference);
    return object != nullptr ? object->fRetainCount.load(std::memory_order_relaxed) : 0;
}
