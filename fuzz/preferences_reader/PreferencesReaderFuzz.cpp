// The preferences file reader on arbitrary documents. Whatever it reads writes a
// document that reads back whole (nothing dropped), with every key, type and
// value the same: writing it again gives the same bytes.

#include "CFNumber.h"
#include "CFStringUnits.h"
#include "FuzzSupport.h"
#include "PreferencesFile.h"

#include <string>

namespace {

// Same type everywhere, and numbers of the same kind; the texts are compared by
// the second write.
bool SameTypes(CFTypeRef a, CFTypeRef b)
{
    if (CFGetTypeID(a) != CFGetTypeID(b))
        return false;
    if (CFGetTypeID(a) == kCFNumberTypeID)
        return CFNumberIsFloatType(reinterpret_cast<CFNumberRef>(a)) ==
               CFNumberIsFloatType(reinterpret_cast<CFNumberRef>(b));
    if (CFGetTypeID(a) != kCFDictionaryTypeID)
        return true;
    const auto entriesA = PreferenceEntries(reinterpret_cast<CFDictionaryRef>(a));
    const auto entriesB = PreferenceEntries(reinterpret_cast<CFDictionaryRef>(b));
    if (entriesA.size() != entriesB.size())
        return false;
    for (const auto& [key, value] : entriesA) {
        const void* other = CFDictionaryGetValue(reinterpret_cast<CFDictionaryRef>(b), key);
        if (other == nullptr || !SameTypes(value, static_cast<CFTypeRef>(other)))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string document(reinterpret_cast<const char*>(data), size);
    PreferenceValues values;
    ParsePreferences(document, values);
    const std::string written = SerializePreferences(values);
    FUZZ_CHECK(!written.empty());
    PreferenceValues again;
    FUZZ_CHECK(ParsePreferences(written, again) == PreferencesParse::kLoaded);
    FUZZ_CHECK(again.size() == values.size());
    for (const auto& [key, value] : values) {
        const auto found = again.find(key);
        FUZZ_CHECK(found != again.end());
        FUZZ_CHECK(SameTypes(value.get(), found->second.get()));
    }
    FUZZ_CHECK(SerializePreferences(again) == written);
    return 0;
}
