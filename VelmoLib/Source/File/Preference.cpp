/*
 * Copies a dictionary from the application's preferences into a private mutable one, lets the
 * getter and setter work on that copy alone, and stores it from the destructor. A value that was
 * set is therefore seen by this object at once, but by other readers of the preferences only after
 * it is destroyed.
 */
#include "Preference.h"

#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFPreferences.h"
#include "ResourceAccess.h"

namespace Velmo {

struct Preference::Data {
    CFHolder<CFStringRef> name;
    CFHolder<CFMutableDictionaryRef> values;
    CFHolder<CFStringRef> application;
};

Preference::Preference(const UString& name) : fData(std::make_unique<Data>())
{
    fData->name = UStringToCF(name);
    UString bundleID;
    // Kept in Data because the destructor has to write to the same application domain that was
    // read here.
    fData->application = ResourceAccess::Instance().GetBundleID(bundleID)
                             ? UStringToCF(bundleID)
                             : CFHolder<CFStringRef>(kCFPreferencesCurrentApplication);
    CFHolder<CFPropertyListRef> stored(CFPreferencesCopyAppValue(fData->name, fData->application));
    if (CFGetTypeID(stored) == CFDictionaryGetTypeID())
        fData->values = CFHolder<CFMutableDictionaryRef>(
            CFDictionaryCreateMutableCopy(nullptr, 0, reinterpret_cast<CFDictionaryRef>(stored.get())));
    else
        fData->values = CFHolder<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

Preference::~Preference()
{
    if (fData->name && fData->values) {
        // Setting comes before synchronising, since only values already handed to the preferences
        // are written out by the second call.
        CFPreferencesSetAppValue(fData->name, reinterpret_cast<CFPropertyListRef>(fData->values.get()),
                                 fData->application);
        CFPreferencesAppSynchronize(fData->application);
    }
}

bool Preference::GetNumericProperty(const UString& key, int32_t& out) const
{
    CFHolder<CFStringRef> keyString = UStringToCF(key);
    const auto* value = static_cast<CFTypeRef>(CFDictionaryGetValue(fData->values, keyString.get()));
    if (CFGetTypeID(value) != CFNumberGetTypeID())
        return false;
    int32_t number = 0;
    // A stored 2.5 does not fit an integer exactly, so the result is false, yet out is still
    // assigned below.
    const bool exact = CFNumberGetValue(reinterpret_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number);
    out = number;
    return exact;
}

void Preference::SetNumericProperty(const UString& key, int32_t value)
{
    CFHolder<CFStringRef> keyString = UStringToCF(key);
    CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    CFDictionarySetValue(fData->values, keyString.get(), number.get());
}

} // namespace Velmo
