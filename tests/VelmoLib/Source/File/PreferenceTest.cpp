/*
 * Checks a store of named numbers kept per group in the application's preferences. A Preference
 * takes its group's values when constructed, changes its own copy, and writes the whole group back
 * when destroyed, so the tests use inner scopes to force the write before they look at the result.
 * Some tests bypass the class and place or inspect values through CFPreferences directly. Two
 * objects on one group do not see each other's changes, and the one destroyed last decides what
 * remains.
 */
#include "Preference.h"

#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFPreferences.h"
#include "ConfigurationFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace {

UString Ascii(const char* text)
{
    return UString(text, UString::kASCII);
}

// Every test has a group name of its own, so values of one never show in another.
class PreferenceTest : public ::testing::Test {
protected:
    // The store outlives the process, so a value from an earlier run could still be there. Setting
    // null removes the key, and the test starts with a group that was never stored.
    void SetUp() override
    {
        fGroup = Ascii(::testing::UnitTest::GetInstance()->current_test_info()->name());
        CFPreferencesSetAppValue(UStringToCF(fGroup).get(), nullptr, kCFPreferencesCurrentApplication);
    }

    // Reads the group past the Preference class. The Copy call hands over ownership, and the
    // holder releases it.
    static CFHolder<CFPropertyListRef> Stored(const UString& group)
    {
        return CFHolder<CFPropertyListRef>(
            CFPreferencesCopyAppValue(UStringToCF(group).get(), kCFPreferencesCurrentApplication));
    }

    UString fGroup;
};

TEST_F(PreferenceTest, ANeverStoredGroupReadsNothingAndIsStoredEmpty)
{
    {
        Velmo::Preference preference(fGroup);
        // The preset value shows that a missing key leaves out untouched.
        int32_t out = 42;
        EXPECT_FALSE(preference.GetNumericProperty(Ascii("ActiveTab"), out));
        EXPECT_EQ(out, 42);
    }
    // Nothing was set, yet the destructor has stored an empty dictionary.
    CFHolder<CFPropertyListRef> stored = Stored(fGroup);
    ASSERT_EQ(CFGetTypeID(stored), CFDictionaryGetTypeID());
    EXPECT_EQ(CFDictionaryGetCount(reinterpret_cast<CFDictionaryRef>(stored.get())), 0);
    EXPECT_TRUE(std::filesystem::exists(CopyConfigurationFolderPath() + "/com.zerv.Tempolaris.xml"));
}

TEST_F(PreferenceTest, ValuesWrittenAreReadBackByTheNextPreference)
{
    // Zero and -1 must count as stored numbers and not as "missing", and the two limits must
    // survive without being cut.
    const int32_t values[] = {5, 0, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    for (const int32_t value : values) {
        {
            Velmo::Preference preference(fGroup);
            preference.SetNumericProperty(Ascii("Locate0"), value);
            // The new value can be read from the same object before anything is stored.
            int32_t early = 0;
            EXPECT_TRUE(preference.GetNumericProperty(Ascii("Locate0"), early));
            EXPECT_EQ(early, value);
        }
        Velmo::Preference later(fGroup);
        // 7 is not among the values tested, so an untouched out cannot pass for a correct read.
        int32_t out = 7;
        EXPECT_TRUE(later.GetNumericProperty(Ascii("Locate0"), out)) << value;
        EXPECT_EQ(out, value);
    }
}

TEST_F(PreferenceTest, ValuesThatAreNoExactNumberReadFalse)
{
    CFHolder<CFMutableDictionaryRef> group(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // 1.5 has no exact 32-bit integer form: the read reports false but leaves the truncated 1 in
    // out. The huge value, 2 to the power 40, does not fit either, and what it leaves in out is
    // not checked.
    const double half = 1.5;
    const int64_t huge = int64_t{1} << 40;
    CFHolder<CFStringRef> text(CFStringCreateWithCString(nullptr, "5", kCFStringEncodingUTF8));
    CFHolder<CFNumberRef> real(CFNumberCreate(nullptr, kCFNumberFloat64Type, &half));
    CFHolder<CFNumberRef> wide(CFNumberCreate(nullptr, kCFNumberSInt64Type, &huge));
    CFDictionarySetValue(group, UStringToCF(Ascii("text")).get(), text.get());
    CFDictionarySetValue(group, UStringToCF(Ascii("real")).get(), real.get());
    CFDictionarySetValue(group, UStringToCF(Ascii("wide")).get(), wide.get());
    // Stored directly, since SetNumericProperty takes integers, and before the Preference is made,
    // so that it loads them.
    CFPreferencesSetAppValue(UStringToCF(fGroup).get(), group.get(), kCFPreferencesCurrentApplication);

    Velmo::Preference preference(fGroup);
    int32_t out = 42;
    EXPECT_FALSE(preference.GetNumericProperty(Ascii("text"), out));
    EXPECT_EQ(out, 42) << "a text leaves out untouched";
    EXPECT_FALSE(preference.GetNumericProperty(Ascii("real"), out));
    EXPECT_EQ(out, 1);
    EXPECT_FALSE(preference.GetNumericProperty(Ascii("wide"), out));
}

TEST_F(PreferenceTest, GroupsKeepTheirKeysApartAndTheLastWriterWins)
{
    // Appends to a copy, so fGroup keeps its own name.
    const UString other = UString(fGroup).append(Ascii(".other"));
    {
        Velmo::Preference first(fGroup);
        Velmo::Preference second(other);
        first.SetNumericProperty(Ascii("WindowPosX"), 10);
        second.SetNumericProperty(Ascii("WindowPosX"), 20);
    }
    int32_t out = 0;
    // The temporary Preference lives until the end of this statement, and then writes its
    // unchanged group back.
    EXPECT_TRUE(Velmo::Preference(fGroup).GetNumericProperty(Ascii("WindowPosX"), out));
    EXPECT_EQ(out, 10);
    EXPECT_TRUE(Velmo::Preference(other).GetNumericProperty(Ascii("WindowPosX"), out));
    EXPECT_EQ(out, 20);

    {
        // Held by pointer so that it can be destroyed first; as plain locals, newer would go
        // first. Both start with X = 10. older stores X = 11, then newer stores its own copy with
        // X = 10 and Y = 12, and the 11 is lost.
        auto older = std::make_unique<Velmo::Preference>(fGroup);
        Velmo::Preference newer(fGroup);
        older->SetNumericProperty(Ascii("WindowPosX"), 11);
        newer.SetNumericProperty(Ascii("WindowPosY"), 12);
        older.reset();
    }
    Velmo::Preference result(fGroup);
    EXPECT_TRUE(result.GetNumericProperty(Ascii("WindowPosX"), out));
    EXPECT_EQ(out, 10) << "the group destroyed last was written whole";
    EXPECT_TRUE(result.GetNumericProperty(Ascii("WindowPosY"), out));
}

TEST_F(PreferenceTest, AStoredValueThatIsNoGroupIsReplaced)
{
    // A string sits where the group's dictionary belongs. Loading must cope with it, and the next
    // write must put a dictionary in its place.
    CFHolder<CFStringRef> text(CFStringCreateWithCString(nullptr, "not a group", kCFStringEncodingUTF8));
    CFPreferencesSetAppValue(UStringToCF(fGroup).get(), text.get(), kCFPreferencesCurrentApplication);
    {
        Velmo::Preference preference(fGroup);
        preference.SetNumericProperty(Ascii("ActiveTab"), 2);
    }
    EXPECT_EQ(CFGetTypeID(Stored(fGroup)), CFDictionaryGetTypeID());
}

} // namespace
