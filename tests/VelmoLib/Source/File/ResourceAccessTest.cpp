/*
 * Checks that bundle resources are found by name and type in the folder named by an environment
 * variable, and that names which would step out of that folder find nothing.
 */
#include "ResourceAccess.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class ResourceAccessTest : public testing_helpers::ScratchFolder {
protected:
    void SetUp() override
    {
        // The scratch folder has to exist before paths inside it can be used.
        ScratchFolder::SetUp();
        std::filesystem::create_directory(PathOf("Resources"));
        WriteFile(PathOf("Resources/LocalizableStrings.xml"), "<x/>");
        // The final 1 overwrites the variable, so a folder set by an earlier test does not linger.
        setenv("TEMPOLARIS_RESOURCES", PathOf("Resources").c_str(), 1);
    }
};

UString Ascii(const char* text)
{
    return UString(text, UString::kASCII);
}

TEST_F(ResourceAccessTest, ResourcesAreFoundByNameAndType)
{
    Velmo::ResourceAccess& access = Velmo::ResourceAccess::Instance();
    EXPECT_EQ(&access, &Velmo::ResourceAccess::Instance());
    const Velmo::FileSpecification strings = access.GetFile(Ascii("LocalizableStrings"), Ascii("xml"));
    EXPECT_TRUE(strings.IsValid());
    EXPECT_TRUE(strings.IsFile());
    EXPECT_EQ(strings.GetPOSIXPath(), PathOf("Resources/LocalizableStrings.xml"));

    // The second name would lead back to the existing file if it were joined as a path, so it must
    // be refused for its separators.
    for (const char* name : {"Missing", "../Resources/LocalizableStrings", ""}) {
        const Velmo::FileSpecification missing = access.GetFile(Ascii(name), Ascii("xml"));
        EXPECT_FALSE(missing.Exists()) << name;
        EXPECT_FALSE(missing.IsValid()) << name;
    }
}

TEST_F(ResourceAccessTest, NoBundleIdentifierIsHeld)
{
    // A preset text shows that a false answer leaves out as it was.
    UString out = Ascii("unchanged");
    EXPECT_FALSE(Velmo::ResourceAccess::Instance().GetBundleID(out));
    EXPECT_EQ(out, Ascii("unchanged"));
}

} // namespace
