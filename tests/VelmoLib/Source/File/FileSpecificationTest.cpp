/*
 * Checks how a file specification, made from a file reference or from a parent folder and a name,
 * answers questions about an item on disk. The tests build real files and folders, derive
 * specifications from them, and compare names, paths and status codes. Being valid and existing
 * are separate answers: a save target can be valid before it exists, and a volume's root exists
 * without being valid. Several tests place a decoy item where a shortened or joined name would
 * land, so a wrong match shows up as a hit.
 */
#include "FileSpecification.h"

#include "FileManager.h"
#include "FileSpecificationFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using FileSpecificationTest = testing_helpers::FileSpecificationFolder;

UString Utf8(const std::string& text)
{
    return UString(text, UString::kUTF8);
}

TEST_F(FileSpecificationTest, ExistingItemsAreDescribedByParentAndName)
{
    WriteFile(PathOf("config.tdx"), "x");
    std::filesystem::create_directory(PathOf("folder"));
    struct Case {
        std::string name;
        bool isFile;
    };
    for (const Case& c : {Case{"config.tdx", true}, Case{"folder", false}}) {
        // The specification is built from a reference alone, so its name and path must be
        // recovered from the item, for folders as well as files.
        const Velmo::FileSpecification spec = SpecOf(PathOf(c.name));
        EXPECT_TRUE(spec.IsValid()) << c.name;
        EXPECT_TRUE(spec.Exists()) << c.name;
        EXPECT_EQ(spec.IsFile(), c.isFile) << c.name;
        EXPECT_EQ(spec.GetName(), Utf8(c.name));
        EXPECT_EQ(spec.GetFullPath(), Utf8(PathOf(c.name)));
        EXPECT_EQ(spec.GetShortPath(), spec.GetFullPath());
        EXPECT_EQ(spec.GetPOSIXPath(), PathOf(c.name));
        EXPECT_EQ(spec.DemandFSRef().path, PathOf(c.name));
    }
}

TEST_F(FileSpecificationTest, TheRootOfAVolumeHasNoNameButExists)
{
    // The root has no parent to be named in, so its name is empty and IsValid is false, while
    // existence and path still work.
    const Velmo::FileSpecification root = SpecOf("/");
    EXPECT_TRUE(root.GetName().empty());
    EXPECT_FALSE(root.IsValid());
    EXPECT_TRUE(root.Exists());
    EXPECT_FALSE(root.IsFile());
    EXPECT_EQ(root.GetPOSIXPath(), "/");
}

TEST_F(FileSpecificationTest, ASaveTargetNeedNotExistYet)
{
    const Velmo::FileSpecification target(Folder(), Utf8("new.tdx"));
    EXPECT_TRUE(target.IsValid());
    EXPECT_FALSE(target.Exists());
    EXPECT_FALSE(target.IsFile());
    EXPECT_EQ(target.GetPOSIXPath(), PathOf("new.tdx"));
    // The same object is asked again after the file appears, so its answers must follow the disk
    // and not the moment it was built.
    WriteFile(PathOf("new.tdx"), "x");
    EXPECT_TRUE(target.Exists());
    EXPECT_TRUE(target.IsFile());

    // One missing level is allowed, two are not: with the parent itself absent there is no folder
    // to hold the name, and the path comes back empty.
    const Velmo::FileSpecification inMissingFolder(Velmo::FileSpecification(Folder(), Utf8("gone")), Utf8("x"));
    EXPECT_FALSE(inMissingFolder.IsValid());
    EXPECT_TRUE(inMissingFolder.GetFullPath().empty());
}

TEST_F(FileSpecificationTest, NamesThatWouldReachAnotherFileNameNothing)
{
    std::filesystem::create_directory(PathOf("sub"));
    WriteFile(PathOf("sub/inner"), "x");
    // This is the name that 300 letters shrink to when cut to 255, so a cut name taken as genuine
    // would find an existing file.
    WriteFile(PathOf(std::string(255, 'a')), "x");
    // The names contain a separator, step to a parent or the same folder, hold a lone surrogate
    // that has no UTF-8 form, or are too long. "sub/inner" would really be found if it were simply
    // joined to the folder's path.
    const std::vector<UString> names = {
        Utf8("sub/inner"), Utf8(".."), Utf8("."), UString(std::vector<uint16_t>{0xD800, 0x61}.data(), 2),
        Utf8(std::string(300, 'a')), // kept cut to 255 units, which would name the existing file above
    };
    for (const UString& name : names) {
        const Velmo::FileSpecification spec(Folder(), name);
        EXPECT_FALSE(spec.Exists()) << name.utf8_str();
        EXPECT_TRUE(spec.GetFullPath().empty()) << name.utf8_str();
    }
    // The shortened name can still be read, but the specification stays invalid, so the cut is not
    // mistaken for the name that was asked for.
    const Velmo::FileSpecification cut(Folder(), Utf8(std::string(300, 'a')));
    EXPECT_EQ(cut.GetName(), Utf8(std::string(255, 'a')));
    EXPECT_FALSE(cut.IsValid());
}

TEST_F(FileSpecificationTest, PathsThatAreNoUtf8AreNeverShortenedIntoOtherPaths)
{
    // Decoding "caf\xE9" as UTF-8 would stop at "caf", a different folder.
    std::filesystem::create_directories(PathOf("caf\xE9"));
    std::filesystem::create_directories(PathOf("caf"));
    WriteFile(PathOf("caf\xE9/x"), "x");
    WriteFile(PathOf("caf\xE9.tdx"), "x");
    // The item's own name decodes, but its parent folder's does not. The path is therefore empty
    // instead of leading into "caf".
    const Velmo::FileSpecification inside = SpecOf(PathOf("caf\xE9/x"));
    EXPECT_EQ(inside.GetName(), Utf8("x"));
    EXPECT_TRUE(inside.GetFullPath().empty());
    EXPECT_FALSE(SpecOf(PathOf("caf\xE9.tdx")).IsValid());
}

TEST_F(FileSpecificationTest, FailuresAreThrownAsTheirStatus)
{
    const Velmo::FileSpecification none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.Exists());
    EXPECT_TRUE(none.GetFullPath().empty());
    struct Case {
        const char* label;
        Velmo::FileSpecification spec;
        long status;
    };
    // A well-formed name with nothing behind it gives fnfErr, as does an empty specification. A
    // name with a separator in it gives bdNamErr.
    const Case cases[] = {
        {"default", Velmo::FileSpecification(), fnfErr},
        {"missing item", Velmo::FileSpecification(Folder(), Utf8("missing")), fnfErr},
        {"bad name", Velmo::FileSpecification(Folder(), Utf8("a/b")), bdNamErr},
    };
    for (const Case& c : cases) {
        // The catch is written out because EXPECT_THROW checks the type thrown but not the status
        // value.
        try {
            c.spec.DemandFSRef();
            ADD_FAILURE() << c.label << ": nothing thrown";
        } catch (long status) {
            EXPECT_EQ(status, c.status) << c.label;
        }
        EXPECT_THROW(c.spec.GetType(), long) << c.label;
        EXPECT_THROW(c.spec.SetCreator(1), long) << c.label;
    }
}

TEST_F(FileSpecificationTest, TypeAndCreatorAreKeptWithTheFile)
{
    WriteFile(PathOf("saved.tdx"), "x");
    const Velmo::FileSpecification spec = SpecOf(PathOf("saved.tdx"));
    EXPECT_EQ(spec.GetType(), 0u);
    // Type and creator are kept in extended attributes, which some file systems refuse. The
    // setters throw in that case, and the test is skipped.
    try {
        spec.SetType(0x48436678);
        spec.SetCreator(0x5A54504C);
    } catch (long status) {
        GTEST_SKIP() << "no user extended attributes here (status " << status << ")";
    }
    EXPECT_EQ(spec.GetType(), 0x48436678u);
    // The creator is read through the file manager, which shows that it reached the file's Finder
    // information.
    FSCatalogInfo info{};
    const FSRef ref = spec.DemandFSRef();
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.finderInfo.fileCreator, 0x5A54504Cu);
}

TEST_F(FileSpecificationTest, ReferencesGoStaleWhenTheirItemGoes)
{
    std::filesystem::create_directory(PathOf("folder"));
    WriteFile(PathOf("folder/item"), "x");
    // Both are taken while the folder still exists, so the checks below show them turning stale
    // and not failing from the start.
    const Velmo::FileSpecification item = SpecOf(PathOf("folder/item"));
    const FSRef parent = SpecOf(PathOf("folder")).DemandFSRef();
    EXPECT_TRUE(Velmo::FSRefIsValid(parent));
    std::filesystem::remove_all(PathOf("folder"));
    EXPECT_FALSE(Velmo::FSRefIsValid(parent));
    EXPECT_FALSE(item.IsValid());
    EXPECT_FALSE(item.Exists());
    EXPECT_FALSE(Velmo::FSRefIsValid(FSRef()));

    // A specification built from a stale reference does not throw; it is invalid and has no name.
    const Velmo::FileSpecification fromStale(parent);
    EXPECT_FALSE(fromStale.IsValid());
    EXPECT_TRUE(fromStale.GetName().empty());
}

} // namespace
