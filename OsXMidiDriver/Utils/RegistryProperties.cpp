/*
 * Copies one property of a service and hands it on only if its Core Foundation type is the
 * expected one, since the casts below check nothing.
 */
#include "RegistryProperties.h"

#include "CFNumber.h"

namespace {

CFTypeRef CopyProperty(io_service_t service, const char* key)
{
    CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
    return IORegistryEntryCreateCFProperty(service, name.get(), nullptr, 0);
}

} // namespace

bool ReadRegistryNumber(io_service_t service, const char* key, SInt32& value)
{
    CFHolder<CFTypeRef> property(CopyProperty(service, key));
    if (!property || CFGetTypeID(property.get()) != CFNumberGetTypeID())
        return false;
    // Also false when the number does not fit 32 bits.
    return CFNumberGetValue(static_cast<CFNumberRef>(property.get()), kCFNumberSInt32Type, &value);
}

CFStringRef CopyRegistryString(io_service_t service, const char* key)
{
    CFHolder<CFTypeRef> property(CopyProperty(service, key));
    if (!property || CFGetTypeID(property.get()) != kCFStringTypeID)
        return nullptr;
    // Gives the holder's reference to the caller instead of releasing it.
    return static_cast<CFStringRef>(property.release());
}
