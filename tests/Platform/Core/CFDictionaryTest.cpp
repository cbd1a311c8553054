/*
 * Checks that dictionaries compare keys by their text, hold references to their values and keep
 * their entries apart from those of a copy. Retain counts serve as the evidence: a stored value
 * gains one reference and loses it when it is replaced or removed.
 */
#include "CFDictionary.h"
#include "CFNumber.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

CFHolder<CFStringRef> Text(const char* text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

CFHolder<CFMutableDictionaryRef> NewDictionary()
{
    return CFHolder<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

TEST(CFDictionary, ValuesAreStoredReplacedAndRemovedByKeyText)
{
    CFHolder<CFMutableDictionaryRef> dictionary = NewDictionary();
    const int32_t one = 1;
    const int32_t two = 2;
    CFHolder<CFNumberRef> first(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    CFHolder<CFNumberRef> second(CFNumberCreate(nullptr, kCFNumberSInt32Type, &two));

    // The key is a temporary released at the end of the statement, so the dictionary has to keep
    // its own hold on it.
    CFDictionarySetValue(dictionary, Text("WindowPosX").get(), first.get());
    // One reference belongs to the holder and one to the dictionary.
    EXPECT_EQ(CFGetRetainCount(first), 2);
    // A different string object with the same text is the same key.
    CFDictionarySetValue(dictionary, Text("WindowPosX").get(), second.get());
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 1);
    EXPECT_EQ(CFDictionaryGetValue(dictionary, Text("WindowPosX").get()), second.get());
    // Keys are case-sensitive.
    EXPECT_EQ(CFDictionaryGetValue(dictionary, Text("windowposx").get()), nullptr);

    // Keys that are no strings and null values change nothing.
    CFDictionarySetValue(dictionary, first.get(), second.get());
    CFDictionarySetValue(dictionary, Text("Other").get(), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 1);

    CFDictionaryRemoveValue(dictionary, Text("WindowPosX").get());
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 0);
    EXPECT_EQ(CFGetRetainCount(second), 1);
}

TEST(CFDictionary, CopiesShareValuesButNotTheirEntries)
{
    CFHolder<CFMutableDictionaryRef> original = NewDictionary();
    CFHolder<CFStringRef> value = Text("v");
    CFDictionarySetValue(original, Text("b").get(), value.get());
    CFDictionarySetValue(original, Text("a").get(), value.get());

    CFHolder<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, original));
    CFDictionaryRemoveValue(copy, Text("a").get());
    EXPECT_EQ(CFDictionaryGetCount(original), 2);
    EXPECT_EQ(CFDictionaryGetCount(copy), 1);
    // One reference is the holder's, two are the original's under "a" and "b", and one is the
    // copy's under "b"; removing "a" gave up the fifth.
    EXPECT_EQ(CFGetRetainCount(value), 4);

    const void* keys[2] = {};
    const void* values[2] = {};
    CFDictionaryGetKeysAndValues(original, keys, values);
    // Keys come out in text order, although "b" was stored first.
    EXPECT_EQ(CFStringToUTF8(static_cast<CFStringRef>(keys[0])), "a");
    EXPECT_EQ(CFStringToUTF8(static_cast<CFStringRef>(keys[1])), "b");
    EXPECT_EQ(values[1], value.get());

    // Copying from null gives an empty dictionary and not a null result.
    CFHolder<CFMutableDictionaryRef> empty(CFDictionaryCreateMutableCopy(nullptr, 0, nullptr));
    EXPECT_EQ(CFDictionaryGetCount(empty), 0);
}

} // namespace
