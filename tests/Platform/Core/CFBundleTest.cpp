#include "CFBundle.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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
        setenv("TEMPOLARIS_RESOURCES", PathOf("Resources").c_str(), 1);
    }

    static std::string PathOfURL(CFURLRef url)
    {
        CFHolder<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
        return CFStringToUTF8(path);
    }
};

CFHolder<CFStringRef> Text(const char* text)
{
    return CFHolder<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

TEST_F(CFBundle, ResourcesAreFilesOfTheResourcesFolder)
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle, CFBundleGetMainBundle());

    CFHolder<CFURLRef> strings(CFBundleCopyResourceURL(bundle, Text("LocalizableStrings"), Text("xml"), nullptr));
    ASSERT_TRUE(strings);
    EXPECT_EQ(PathOfURL(strings), PathOf("Resources/LocalizableStrings.xml"));
    FSRef ref;
    EXPECT_TRUE(CFURLGetFSRef(strings, &ref));
    EXPECT_EQ(ref.path, PathOf("Resources/LocalizableStrings.xml"));

    CFHolder<CFURLRef> untyped(CFBundleCopyResourceURL(bundle, Text("README"), nullptr, nullptr));
    EXPECT_TRUE(untyped);
    EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("Missing"), Text("png"), nullptr)));
    EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("LocalizableStrings"), Text("xml"),
                                                            Text("sub"))));
}

TEST_F(CFBundle, NamesNeverLeaveTheResourcesFolder)
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    const char* const names[] = {"../Outside/secret", "..", "a..b", "/etc/hostname", "Outside/secret"};
    for (const char* name : names)
        EXPECT_FALSE(CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text(name), Text("xml"), nullptr))) << name;
    EXPECT_FALSE(
        CFHolder<CFURLRef>(CFBundleCopyResourceURL(bundle, Text("secret"), Text("xml/../../x"), nullptr)));
}

TEST_F(CFBundle, WithoutAResourcesFolderThereAreNoResources)
{
    setenv("TEMPOLARIS_RESOURCES", PathOf("NoSuchFolder").c_str(), 1);
    EXPECT_FALSE(CFHolder<CFURLRef>(
        CFBundleCopyResourceURL(CFBundleGetMainBundle(), Text("LocalizableStrings"), Text("xml"), nullptr)));
}

TEST(CFBundleIdentity, TheMainBundleIsTheConsole)
{
    EXPECT_EQ(CFStringToUTF8(CFBundleGetIdentifier(CFBundleGetMainBundle())), "com.zerv.Tempolaris");
}

} // namespace
