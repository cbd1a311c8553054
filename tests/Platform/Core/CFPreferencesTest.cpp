/*
 * Checks that preferences survive being written to an XML file and read back, and that damaged
 * files, foreign writers and bad identifiers do no harm to stored data. A typical test sets
 * values, synchronizes to write the file, copies that file under a second application identifier
 * and reads the values through it. The second identifier matters because values are cached per
 * application, so reading through the first would not prove that the file was right. Files that
 * cannot be read in full are kept aside under a name ending in ".corrupt" before anything new is
 * written.
 */
#include "CFPreferences.h"

#include "CFDictionary.h"
#include "CFNumber.h"
#include "ConfigurationFolder.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <string>

namespace {

// Each test uses applications of its own, so the values cached by one never
// show in another. A second application reading a copy of the first one's file
// stands for a later run of the program.
class CFPreferences : public testing_helpers::ScratchFolder {
protected:
    // Derives the application identifier from the running test's name. Files left by an earlier
    // run are removed first, since they would be read as this test's stored values or would occupy
    // the name used for setting a damaged file aside.
    void SetUp() override
    {
        ScratchFolder::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fApplication = std::string("test.") + info->name();
        std::filesystem::create_directories(CopyConfigurationFolderPath());
        std::filesystem::remove(FileOf(fApplication));
        std::filesystem::remove(FileOf(fApplication) + ".corrupt");
        std::filesystem::remove(FileOf(LaterRun()));
    }

    // Builds the path where the preferences code is expected to keep an application's file, so
    // tests can plant, inspect or remove it.
    static std::string FileOf(const std::string& application)
    {
        return CopyConfigurationFolderPath() + "/" + application + ".xml";
    }

    std::string LaterRun() const { return fApplication + ".later"; }

    // The first use of LaterRun() reads the file fApplication wrote.
    void CopyToLaterRun() const
    {
        // Needs a successful synchronize beforehand, as this form of copy_file throws when the
        // source does not exist.
        std::filesystem::copy_file(FileOf(fApplication), FileOf(LaterRun()),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Identifier the test stores its values under, and also the stem of its file name.
    std::string fApplication;
};

CFHolder<CFStringRef> Text(const std::string& text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

CFHolder<CFNumberRef> Number(int32_t value)
{
    return CFHolder<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
}

CFHolder<CFMutableDictionaryRef> NewDictionary()
{
    return CFHolder<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Reads one 32-bit entry. A conversion that fails or is not exact is recorded together with the
// key, and the test carries on with the number it got.
int32_t NumberIn(CFTypeRef dictionary, const char* key)
{
    const void* value = CFDictionaryGetValue(reinterpret_cast<CFDictionaryRef>(dictionary), Text(key).get());
    int32_t out = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &out)) << key;
    return out;
}

TEST_F(CFPreferences, TypedValuesSurviveTheFile)
{
    CFHolder<CFStringRef> application = Text(fApplication);
    CFHolder<CFMutableDictionaryRef> group = NewDictionary();
    CFDictionarySetValue(group, Text("ActiveTab").get(), Number(3).get());
    // The lowest 32-bit value has no positive counterpart in that type, so a reader that parses
    // the digits first and negates them afterwards would overflow.
    CFDictionarySetValue(group, Text("Min").get(), Number(INT32_MIN).get());
    // A dictionary inside a dictionary, so writing and reading both have to follow the nesting.
    CFHolder<CFMutableDictionaryRef> nested = NewDictionary();
    CFDictionarySetValue(nested, Text("deep").get(), Number(7).get());
    CFDictionarySetValue(group, Text("nested").get(), nested.get());
    const double half = 1.5;
    CFHolder<CFNumberRef> real(CFNumberCreate(nullptr, kCFNumberFloat64Type, &half));

    // Keys and texts that need escaping, or that a careless format would normalise away.
    const std::string awkward = "a<b>&\"c\" 'd'\n\te\r\xC3\xA9 ]]> =/";
    // A key that starts with a digit could not be an XML element name, so keys have to be stored
    // as data.
    CFPreferencesSetAppValue(Text("1a2b3c").get(), group.get(), application);
    // XML parsers turn raw tabs and line breaks in attributes into spaces and a raw carriage
    // return in text into a line feed, so these must be written as character references. The
    // sequence ]]> may not stand unescaped in text either. The same string serves as key and value
    // to test both places.
    CFPreferencesSetAppValue(Text(awkward).get(), Text(awkward).get(), application);
    CFPreferencesSetAppValue(Text("half").get(), real.get(), application);
    // Text made of spaces alone is easily dropped as formatting between elements.
    CFPreferencesSetAppValue(Text("  ").get(), Text("  ").get(), application);
    // Changing the caller's dictionary afterwards changes nothing stored.
    CFDictionarySetValue(group, Text("ActiveTab").get(), Number(9).get());
    ASSERT_TRUE(CFPreferencesAppSynchronize(application));

    CopyToLaterRun();
    CFHolder<CFStringRef> later = Text(LaterRun());
    CFHolder<CFPropertyListRef> storedGroup(CFPreferencesCopyAppValue(Text("1a2b3c").get(), later));
    ASSERT_EQ(CFGetTypeID(storedGroup), CFDictionaryGetTypeID());
    // Still 3 and not 9: the value was stored as it was when it was set, nested contents included.
    EXPECT_EQ(NumberIn(storedGroup, "ActiveTab"), 3);
    EXPECT_EQ(NumberIn(storedGroup, "Min"), INT32_MIN);
    const void* storedNested =
        CFDictionaryGetValue(reinterpret_cast<CFDictionaryRef>(storedGroup.get()), Text("nested").get());
    EXPECT_EQ(NumberIn(static_cast<CFTypeRef>(storedNested), "deep"), 7);

    CFHolder<CFPropertyListRef> storedText(CFPreferencesCopyAppValue(Text(awkward).get(), later));
    ASSERT_EQ(CFGetTypeID(storedText), kCFStringTypeID);
    EXPECT_EQ(CFStringToUTF8(reinterpret_cast<CFStringRef>(storedText.get())), awkward);
    CFHolder<CFPropertyListRef> blank(CFPreferencesCopyAppValue(Text("  ").get(), later));
    EXPECT_EQ(CFStringToUTF8(reinterpret_cast<CFStringRef>(blank.get())), "  ");

    CFHolder<CFPropertyListRef> storedReal(CFPreferencesCopyAppValue(Text("half").get(), later));
    double out = 0;
    EXPECT_TRUE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(storedReal.get()), kCFNumberFloat64Type, &out));
    EXPECT_EQ(out, 1.5);
}

TEST_F(CFPreferences, NumbersKeepTheirTypeAndValueThroughTheFile)
{
    // Rows: floating-point values whose shortest text looks like an integer, and
    // the extremes of both kinds.
    const double reals[] = {2.0, -0.0, 0.0, 1e21, -123456789.0, 5e-324, 1.7976931348623157e308};
    // INT64_MAX cannot be held exactly by a double, so a reader that went through floating point
    // would change it.
    const int64_t integers[] = {0, -1, INT32_MAX, INT64_MIN, INT64_MAX};
    CFHolder<CFStringRef> application = Text(fApplication);
    for (size_t i = 0; i < std::size(reals); ++i) {
        CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberFloat64Type, &reals[i]));
        // The row index is part of the key, so the reading loop can find each value again by its
        // position.
        CFPreferencesSetAppValue(Text("real" + std::to_string(i)).get(), number.get(), application);
    }
    for (size_t i = 0; i < std::size(integers); ++i) {
        CFHolder<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt64Type, &integers[i]));
        CFPreferencesSetAppValue(Text("integer" + std::to_string(i)).get(), number.get(), application);
    }
    ASSERT_TRUE(CFPreferencesAppSynchronize(application));

    CopyToLaterRun();
    CFHolder<CFStringRef> later = Text(LaterRun());
    for (size_t i = 0; i < std::size(reals); ++i) {
        CFHolder<CFPropertyListRef> stored(CFPreferencesCopyAppValue(Text("real" + std::to_string(i)).get(), later));
        ASSERT_EQ(CFGetTypeID(stored), kCFNumberTypeID) << reals[i];
        // If 2.0 were written simply as "2", it would come back as an integer, so the file has to
        // record the kind of number as well.
        EXPECT_TRUE(CFNumberIsFloatType(reinterpret_cast<CFNumberRef>(stored.get()))) << reals[i];
        // No row holds 1.0, so an output left unwritten would be noticed.
        double out = 1.0;
        CFNumberGetValue(reinterpret_cast<CFNumberRef>(stored.get()), kCFNumberFloat64Type, &out);
        EXPECT_EQ(out, reals[i]);
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(out), std::signbit(reals[i])) << reals[i];
    }
    for (size_t i = 0; i < std::size(integers); ++i) {
        CFHolder<CFPropertyListRef> stored(CFPreferencesCopyAppValue(Text("integer" + std::to_string(i)).get(), later));
        ASSERT_EQ(CFGetTypeID(stored), kCFNumberTypeID) << integers[i];
        EXPECT_FALSE(CFNumberIsFloatType(reinterpret_cast<CFNumberRef>(stored.get()))) << integers[i];
        int64_t out = 1;
        CFNumberGetValue(reinterpret_cast<CFNumberRef>(stored.get()), kCFNumberSInt64Type, &out);
        EXPECT_EQ(out, integers[i]);
    }
}

TEST_F(CFPreferences, KeysWithAnUnpairedSurrogateAreRefusedSoNoTwoKeysMeet)
{
    CFHolder<CFStringRef> application = Text(fApplication);
    // Half of a surrogate pair has no valid UTF-8 form. If both lone halves were replaced by the
    // same substitute character, the two different keys would become one in the file.
    const UniChar lowAlone[] = {'k', 0xDC00};
    const UniChar highAlone[] = {'k', 0xD800};
    // These two units form a proper pair and stand for a single character, so this key must be
    // accepted.
    const UniChar paired[] = {'k', 0xD83C, 0xDFB9};
    CFHolder<CFStringRef> lowKey(CFStringCreateWithCharacters(nullptr, lowAlone, 2));
    CFHolder<CFStringRef> highKey(CFStringCreateWithCharacters(nullptr, highAlone, 2));
    CFHolder<CFStringRef> pairedKey(CFStringCreateWithCharacters(nullptr, paired, 3));
    CFPreferencesSetAppValue(lowKey.get(), Number(1).get(), application);
    CFPreferencesSetAppValue(highKey.get(), Number(2).get(), application);
    CFPreferencesSetAppValue(pairedKey.get(), Number(3).get(), application);
    CFHolder<CFMutableDictionaryRef> group = NewDictionary();
    // The same rule has to hold for keys inside a stored dictionary, not just at the top level.
    CFDictionarySetValue(group, lowKey.get(), Number(4).get());
    CFDictionarySetValue(group, Text("kept").get(), Number(5).get());
    CFPreferencesSetAppValue(Text("group").get(), group.get(), application);
    // The key is refused when it is set, so the value does not show even before the file is
    // written.
    EXPECT_EQ(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(lowKey.get(), application)).get(), nullptr);
    EXPECT_EQ(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(highKey.get(), application)).get(), nullptr);
    ASSERT_TRUE(CFPreferencesAppSynchronize(application));

    CopyToLaterRun();
    CFHolder<CFStringRef> later = Text(LaterRun());
    CFHolder<CFPropertyListRef> stored(CFPreferencesCopyAppValue(pairedKey.get(), later));
    ASSERT_EQ(CFGetTypeID(stored), kCFNumberTypeID);
    EXPECT_EQ(NumberIn(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(Text("group").get(), later)).get(), "kept"),
              5);
    CFHolder<CFPropertyListRef> storedGroup(CFPreferencesCopyAppValue(Text("group").get(), later));
    // The entry with the lone surrogate is gone, but it did not take the rest of the dictionary
    // with it.
    EXPECT_EQ(CFDictionaryGetCount(reinterpret_cast<CFDictionaryRef>(storedGroup.get())), 1);
}

TEST_F(CFPreferences, SynchronizeKeepsKeysOtherWritersStored)
{
    CFHolder<CFStringRef> application = Text(fApplication);
    // This read is needed for its effect: it loads the still absent file into the cache, so what
    // is written next is unknown to this application.
    CFHolder<CFPropertyListRef> nothing(CFPreferencesCopyAppValue(Text("mine").get(), application));
    EXPECT_FALSE(nothing);
    // Another process stores a key after this one has read the file.
    WriteFile(FileOf(fApplication), "<preferences><number key=\"theirs\">4</number></preferences>");

    CFPreferencesSetAppValue(Text("mine").get(), Number(1).get(), application);
    // Synchronizing has to merge: the pending "mine" goes into the file, and "theirs" is picked up
    // from it and not overwritten.
    ASSERT_TRUE(CFPreferencesAppSynchronize(application));
    CFHolder<CFPropertyListRef> theirs(CFPreferencesCopyAppValue(Text("theirs").get(), application));
    EXPECT_TRUE(theirs);

    // A null value removes the key. The removal has to reach the file, or the merge would bring
    // the stored entry straight back.
    CFPreferencesSetAppValue(Text("theirs").get(), nullptr, application);
    ASSERT_TRUE(CFPreferencesAppSynchronize(application));
    CopyToLaterRun();
    CFHolder<CFStringRef> later = Text(LaterRun());
    EXPECT_TRUE(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(Text("mine").get(), later)));
    EXPECT_FALSE(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(Text("theirs").get(), later)));
}

TEST_F(CFPreferences, MalformedEntriesAreDroppedAndTheFileKeptAside)
{
    const std::string file = FileOf(fApplication);
    // One good entry, four that cannot be understood, and a number that is valid but too large for
    // 32 bits. A bad entry inside a dictionary drops that whole dictionary, while its neighbours
    // survive.
    const std::string bytes = "<?xml version=\"1.0\"?>\n"
                              "<preferences>\n"
                              "  <dictionary key=\"good\"><number key=\"x\">5</number></dictionary>\n"
                              "  <dictionary key=\"bad number\"><number key=\"x\">5z</number></dictionary>\n"
                              "  <dictionary key=\"no key\"><number>5</number></dictionary>\n"
                              "  <dictionary key=\"unknown\"><blob key=\"x\">5</blob></dictionary>\n"
                              "  <string key=\"nested element\">a<b/>c</string>\n"
                              "  <number key=\"big\">9999999999</number>\n"
                              "</preferences>\n";
    WriteFile(file, bytes);
    CFHolder<CFStringRef> application = Text(fApplication);
    CFHolder<CFPropertyListRef> good(CFPreferencesCopyAppValue(Text("good").get(), application));
    ASSERT_TRUE(good);
    EXPECT_EQ(NumberIn(good, "x"), 5);
    for (const char* dropped : {"bad number", "no key", "unknown", "nested element"})
        EXPECT_FALSE(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(Text(dropped).get(), application)))
            << dropped;
    // 9999999999 fits in 64 bits, so the entry is kept and only its conversion to 32 bits reports
    // a loss.
    CFHolder<CFPropertyListRef> big(CFPreferencesCopyAppValue(Text("big").get(), application));
    int32_t clipped = 0;
    EXPECT_FALSE(CFNumberGetValue(reinterpret_cast<CFNumberRef>(big.get()), kCFNumberSInt32Type, &clipped));
    // The file is set aside byte for byte, so the dropped entries can still be recovered by hand.
    EXPECT_EQ(ReadFile(file + ".corrupt"), bytes);
}

TEST_F(CFPreferences, UnreadableFilesGiveNoValuesAndAreNeverOverwrittenSilently)
{
    // Unlike the single bad entries above, these spoil the whole file. Even an empty file counts
    // as unreadable, and the entry in the cut short one is not salvaged. In the last case the
    // entity must not pull the contents of another file into a value.
    const std::string cases[] = {
        "",
        "<preferences><number key=\"x\">1</number>",                       // cut short
        "\x01\x02 binary",                                                   // not XML
        "<other><number key=\"x\">1</number></other>",                      // foreign root
        "<!DOCTYPE preferences [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
        "<preferences><string key=\"x\">&e;</string></preferences>",       // external entity
    };
    int round = 0;
    for (const std::string& bytes : cases) {
        // Each row has its own identifier, because the values of the previous one are already
        // cached.
        const std::string application = fApplication + "." + std::to_string(round++);
        const std::string file = FileOf(application);
        std::filesystem::remove(file + ".corrupt");
        WriteFile(file, bytes);
        CFHolder<CFStringRef> id = Text(application);
        EXPECT_FALSE(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(Text("x").get(), id))) << bytes;
        // A pending change gives the synchronize below something to write, so it has to deal with
        // the unreadable file first.
        CFPreferencesSetAppValue(Text("y").get(), Number(2).get(), id);
        EXPECT_TRUE(CFPreferencesAppSynchronize(id));
        // The old contents must have been moved away before the new file took their place.
        EXPECT_EQ(ReadFile(file + ".corrupt"), bytes);
    }
}

TEST_F(CFPreferences, AnUnreadableFileThatCannotBeSetAsideIsNotWrittenOver)
{
    const std::string file = FileOf(fApplication);
    const std::string taken = "kept by an earlier run";
    // Occupies ".corrupt" and the numbered names up to ".corrupt-999" with the given text, which
    // leaves no name free for the unreadable file.
    TakeEveryAsideName(file, taken);
    WriteFile(file, "not a preferences file");
    CFHolder<CFStringRef> id = Text(fApplication);
    CFPreferencesSetAppValue(Text("y").get(), Number(2).get(), id);
    // With no free name the write is refused, since going ahead would destroy the only copy of the
    // file. Neither that file nor the ones set aside earlier may change.
    EXPECT_FALSE(CFPreferencesAppSynchronize(id));
    EXPECT_EQ(ReadFile(file), "not a preferences file");
    EXPECT_EQ(ReadFile(file + ".corrupt-999"), taken);

    // One gap in the middle is enough, so the search has to try the numbers one by one and not
    // stop at the first taken name.
    std::filesystem::remove(file + ".corrupt-500");
    EXPECT_TRUE(CFPreferencesAppSynchronize(id)) << "the pending change is written once the file is set aside";
    EXPECT_EQ(ReadFile(file + ".corrupt-500"), "not a preferences file");
    // Names that were already taken keep their contents.
    EXPECT_EQ(ReadFile(file + ".corrupt"), taken);
    CFHolder<CFPropertyListRef> later(CFPreferencesCopyAppValue(Text("y").get(), id));
    EXPECT_TRUE(later);
    std::filesystem::remove(file + ".corrupt");
    // The first name carries no number, so numbering starts at 2. Removing them leaves the names
    // free for the next run.
    for (int number = 2; number <= 999; ++number)
        std::filesystem::remove(file + ".corrupt-" + std::to_string(number));
}

TEST_F(CFPreferences, IdentifiersThatCannotNameAFileStoreNothing)
{
    // A slash or a pair of dots in the identifier would lead the file path out of the
    // configuration folder or into a subfolder.
    for (const char* identifier : {"../escape", "a/b", ".."}) {
        CFHolder<CFStringRef> id = Text(identifier);
        CFPreferencesSetAppValue(Text("k").get(), Number(1).get(), id);
        EXPECT_FALSE(CFPreferencesAppSynchronize(id)) << identifier;
        // The value is not kept in memory either, so a caller cannot mistake it for a stored one.
        EXPECT_FALSE(CFHolder<CFPropertyListRef>(CFPreferencesCopyAppValue(Text("k").get(), id))) << identifier;
    }
    // The path that "../escape" would have produced, one level above the configuration folder.
    EXPECT_FALSE(std::filesystem::exists(CopyConfigurationFolderPath() + "/../escape.xml"));
}

// The current-application constant resolves to the program's own identifier, the one the main
// bundle reports, and the file is named after it.
TEST_F(CFPreferences, TheCurrentApplicationIsTheConsole)
{
    CFPreferencesSetAppValue(Text("k").get(), Number(1).get(), kCFPreferencesCurrentApplication);
    ASSERT_TRUE(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication));
    EXPECT_TRUE(std::filesystem::exists(FileOf("com.zerv.Tempolaris")));
}

} // namespace
