/*
 * Checks how bundles find resources, read Info.plist and expose the symbols of registered system
 * frameworks. The fixture builds a scratch folder and points the main bundle at its Resources
 * subfolder through an environment variable, while other tests write bundle folders of their own
 * and open them by URL. Lookups that must fail often aim at files that do exist, so that a null
 * result means a refusal and not a missing file. Results of Create and Copy calls mostly go into
 * CFHolder, whereas results of Get calls are borrowed and stay unreleased.
 */
#include "CFArray.h"
#include "CFBoolean.h"
#include "CFBundle.h"
#include "CFNumber.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Gives each test a Resources folder with two files and, beside it, an Outside folder with a file
// that resource lookups must not reach.
class CFBundle : public testing_helpers::ScratchFolder {
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        std::filesystem::create_directories(PathOf("Resources"));
        std::filesystem::create_directories(PathOf("Outside"));
        WriteFile(PathOf("Resources/LocalizableStrings.xml"), "<x/>");
        WriteFile(PathOf("Resources/README"), "x");
        WriteFile(PathOf("Outside/secret.xml"), "x");
        // The last argument replaces an earlier value, so the variable follows the folder of the
        // test now running.
        setenv("TEMPOLARIS_RESOURCES", PathOf("Resources").c_str(), 1);
    }

    static std::string PathOfURL(CFURLRef url)
    {
        CFHolder<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
        return CFStringToUTF8(path);
    }
};

// The returned holder is a temporary that lives until the end of the full expression, long enough
// for the call it is passed to.
CFHolder<CFStringRef> Text(const char* text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

TEST_F(CFBundle, ResourcesAreFilesOfTheResourcesFolder)
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    ASSERT_NE(bundle, nullptr);
    // Repeated calls give the same object, which the caller does not own and so does not release.
    EXPECT_EQ(bundle, CFBundleGetMainBundle());

    // Name and type are joined with a dot, so this finds LocalizableStrings.xml.
    CFHolder<CFURLRef> strings(CFBundleCopyResourceURL(bundle, Text("LocalizableStrings"), Text("xml"), nullptr));
    ASSERT_TRUE(strings);
    EXPECT_EQ(PathOfURL(strings), PathOf("Resources/LocalizableStrings.xml"));
    FSRef ref;
    EXPECT_TRUE(CFURLGetFSRef(strings, &ref));
    EXPECT_EQ(ref.path, PathOf("Resources/LocalizableStrings.xml"));

    // With a null type the name is used as it stands, without a dot at the end.
    CFHolder<CFURLRef> untyped(CFBundleCopyResourceURL(bundle, Text("README"), nullptr, nullptr));
    EXPECT_TRUE(untyped);
    EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("Missing"), Text("png"), nullptr)));
    // The file exists directly in Resources, so finding it here would mean that the subfolder
    // argument had been ignored.
    EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("LocalizableStrings"), Text("xml"),
                                                            Text("sub"))));
}

TEST_F(CFBundle, NamesNeverLeaveTheResourcesFolder)
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    // With the type added, the first name leads to Outside/secret.xml, which exists, so a null
    // result there is a refusal. The last one lacks the leading dots and is looked for inside
    // Resources, where there is no such folder.
    const char* const names[] = {"../Outside/secret", "..", "a..b", "/etc/hostname", "Outside/secret"};
    for (const char* name : names)
        EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text(name), Text("xml"), nullptr))) << name;
    // The type becomes part of the path too: Resources/secret.xml/../../x would end beside the
    // Resources folder, so the type needs the same check as the name.
    EXPECT_FALSE(
        CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("secret"), Text("xml/../../x"), nullptr)));
}

TEST_F(CFBundle, WithoutAResourcesFolderThereAreNoResources)
{
    // The main bundle may already exist from an earlier test, so the folder has to be looked up
    // again for the request and not remembered from its creation.
    setenv("TEMPOLARIS_RESOURCES", PathOf("NoSuchFolder").c_str(), 1);
    EXPECT_FALSE(CFHolder<CFURLRef>(
        CFBundleCopyResourceURL(CFBundleGetMainBundle(), Text("LocalizableStrings"), Text("xml"), nullptr)));
}

// Covers strings, booleans, a negative integer, a real number and an array nested in a dictionary,
// so the test can follow each kind from text to object.
constexpr const char* kInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.zerv.test.Plugin</string>
	<key>Flag</key>
	<true/>
	<key>Count</key>
	<integer>-12</integer>
	<key>Ratio</key>
	<real>0.5</real>
	<key>Types</key>
	<dict>
		<key>A</key>
		<array><string>x</string><false/></array>
	</dict>
</dict>
</plist>
)";

TEST_F(CFBundle, ABundleFolderGivesItsInformationAndResourcesAndIsKnownByItsIdentifier)
{
    std::filesystem::create_directories(PathOf("Plugin.bundle/Resources"));
    WriteFile(PathOf("Plugin.bundle/Info.plist"), kInfo);
    WriteFile(PathOf("Plugin.bundle/Resources/icon one.png"), "x");
    // Looking up an identifier finds bundles that have been created and does not search the disk,
    // where the folder is already complete.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(Text("com.zerv.test.Plugin")), nullptr) << "not before it is made";

    CFHolder<CFURLRef> url(CFURLCreateWithPOSIXPath(PathOf("Plugin.bundle/")));
    CFHolder<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
    ASSERT_TRUE(bundle);
    // The temporary holder gives up the reference from this second call, while the first holder
    // keeps the shared object alive.
    EXPECT_EQ(CFHolder<CFBundleRef>(CFBundleCreate(nullptr, url)).get(), bundle.get()) << "one object per folder";
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(Text("com.zerv.test.Plugin")), bundle.get());
    EXPECT_EQ(CFStringToUTF8(CFBundleGetIdentifier(bundle)), "com.zerv.test.Plugin");

    // Booleans are shared constants, so comparing pointers is enough.
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, Text("Flag")), kCFBooleanTrue);
    SInt32 count = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFBundleGetValueForInfoDictionaryKey(bundle, Text("Count"))),
                                 kCFNumberSInt32Type, &count));
    EXPECT_EQ(count, -12);
    double ratio = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFBundleGetValueForInfoDictionaryKey(bundle, Text("Ratio"))),
                     kCFNumberDoubleType, &ratio);
    EXPECT_EQ(ratio, 0.5);
    // The dictionary and the array inside it are borrowed from the bundle's information, so
    // neither is released here.
    const auto* types = static_cast<CFDictionaryRef>(CFBundleGetValueForInfoDictionaryKey(bundle, Text("Types")));
    const auto* list = static_cast<CFArrayRef>(CFDictionaryGetValue(types, Text("A")));
    ASSERT_EQ(CFArrayGetCount(list), 2);
    EXPECT_EQ(CFStringToUTF8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list, 0))), "x");
    EXPECT_EQ(CFArrayGetValueAtIndex(list, 1), kCFBooleanFalse);
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, Text("Missing")), nullptr);

    CFHolder<CFURLRef> icon(CFBundleCopyResourceURL(bundle, Text("icon one.png"), nullptr, nullptr));
    ASSERT_TRUE(icon);
    EXPECT_EQ(PathOfURL(icon), PathOf("Plugin.bundle/Resources/icon one.png"));
    // Info.plist does exist one level above Resources, so the null result shows that the path was
    // refused.
    EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("../Info.plist"), nullptr, nullptr)));
    // The property list has no version entry, which gives 0.
    EXPECT_EQ(CFBundleGetVersionNumber(bundle), 0u);
    // The symbol exists in the platform library, but a bundle made from a plain folder has no
    // library to look it up in.
    EXPECT_EQ(CFBundleGetDataPointerForName(bundle, Text("kCFBooleanTrue")), nullptr);
}

TEST_F(CFBundle, ABundleWhoseInformationCannotBeReadHasNone)
{
    struct Case {
        const char* what;
        const char* info;
    };
    // The malformed integer and the unsupported element follow a valid identifier. One bad entry
    // thus voids the whole dictionary, and the part read before it is not kept.
    const Case cases[] = {
        {"not XML", "<plist><dict>"},
        {"no plist element", "<dict><key>CFBundleIdentifier</key><string>a</string></dict>"},
        {"a key without a value", "<plist><dict><key>CFBundleIdentifier</key></dict></plist>"},
        {"a value without a key", "<plist><dict><string>a</string></dict></plist>"},
        {"a malformed integer", "<plist><dict><key>CFBundleIdentifier</key><string>a</string>"
                                "<key>n</key><integer>12x</integer></dict></plist>"},
        {"an unsupported element", "<plist><dict><key>CFBundleIdentifier</key><string>a</string>"
                                   "<key>d</key><date>2001-01-01</date></dict></plist>"},
        {"markup inside a string", "<plist><dict><key>CFBundleIdentifier</key><string>a<b/></string></dict></plist>"},
        {"the root is no dict", "<plist><array><string>a</string></array></plist>"},
    };
    // Numbers the folders, because creating a bundle twice for one folder gives the same object
    // and a reused name could return the previous case's bundle.
    int folder = 0;
    for (const Case& c : cases) {
        const std::string name = "Broken" + std::to_string(folder++) + ".bundle";
        std::filesystem::create_directories(PathOf(name));
        WriteFile(PathOf(name + "/Info.plist"), c.info);
        CFHolder<CFURLRef> url(CFURLCreateWithPOSIXPath(PathOf(name)));
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        // Unreadable information does not prevent the bundle from being made; it merely has no
        // dictionary and no identifier. A folder that does not exist, tried after the loop, gives
        // no bundle.
        ASSERT_NE(bundle, nullptr) << c.what;
        EXPECT_EQ(CFBundleGetInfoDictionary(bundle), nullptr) << c.what;
        EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr) << c.what;
    }
    CFHolder<CFURLRef> missing(CFURLCreateWithPOSIXPath(PathOf("NoSuch.bundle")));
    EXPECT_EQ(CFBundleCreate(nullptr, missing), nullptr);
}

// The version function handed over at registration. Its digits all differ, so a truncated or
// reordered result would show.
UInt32 TestKitVersion()
{
    return 0x12345678;
}

TEST(CFBundleFrameworks, ASystemFrameworkIsThePlatformLibraryThatRegisteredIt)
{
    CFHolder<CFURLRef> url(CFURLCreateWithPOSIXPath("/System/Library/Frameworks/TestKit.framework"));
    EXPECT_EQ(CFBundleCreate(nullptr, url), nullptr) << "unknown before it is registered";
    // Any function of the platform library will do as its anchor.
    CFBundleRegisterSystemFramework("TestKit", TestKitVersion, reinterpret_cast<const void*>(&CFBooleanGetValue));
    // The same URL failed a moment ago, so that failure must not have been remembered. The name
    // TestKit is matched against the last part of the path without its extension.
    CFHolder<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(CFBundleGetVersionNumber(bundle), 0x12345678u);
    // The lookup gives the address of the variable, not the boolean object stored in it.
    EXPECT_EQ(CFBundleGetDataPointerForName(bundle, Text("kCFBooleanTrue")), &kCFBooleanTrue);
    EXPECT_EQ(CFBundleGetDataPointerForName(bundle, Text("kNoSuchSymbol")), nullptr);
    // Registering one framework does not open the folder for others.
    CFHolder<CFURLRef> other(CFURLCreateWithPOSIXPath("/System/Library/Frameworks/OtherKit.framework"));
    EXPECT_EQ(CFBundleCreate(nullptr, other), nullptr);
}

// No test here writes an Info.plist for the main bundle, yet it has an identifier.
TEST(CFBundleIdentity, TheMainBundleIsTheConsole)
{
    EXPECT_EQ(CFStringToUTF8(CFBundleGetIdentifier(CFBundleGetMainBundle())), "com.zerv.Tempolaris");
}

} // namespace
