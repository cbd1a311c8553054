/*
 * Runs the file calls against a real disk: resolving paths, describing items, storing Finder
 * types, replacing files, writing atomically and setting damaged files aside. The fixture hands a
 * test its own emptied folder; the test lays out files with WriteFile, makes the call, then checks
 * the returned status and what ReadFile or std::filesystem finds afterwards. References to items
 * that exist come from RefOf, while references to absent ones are built straight from a path.
 * Where the platform cannot store Finder types or make a file unwritable, the test concerned
 * skips.
 */
#include "FileManager.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using FileManager = testing_helpers::ScratchFolder;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A path that does
// not resolve therefore fails the test but does not end it, and the caller carries on with
// whatever the reference holds.
FSRef RefOf(const std::string& path)
{
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(path.c_str()), &ref, nullptr), 0) << path;
    return ref;
}

// The length counts UTF-16 units, and no terminator is looked for. A length of 0 gives an empty
// string, which is what the root's row expects.
std::u16string NameOf(const HFSUniStr255& name)
{
    return std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length);
}

TEST_F(FileManager, CatalogInfoDescribesFilesFoldersAndTheRoot)
{
    WriteFile(PathOf("file.tdx"), "x");
    std::filesystem::create_directory(PathOf("folder"));
    struct Case {
        std::string path;
        bool isDirectory;
        bool isRoot;
        std::u16string name;
        std::string parent;
    };
    // The root is its own parent and has no name. Its parent ID is fsRtParID, which the two other
    // rows must not report.
    const Case cases[] = {
        {PathOf("file.tdx"), false, false, u"file.tdx", fFolder.string()},
        {PathOf("folder"), true, false, u"folder", fFolder.string()},
        {"/", true, true, u"", "/"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that a value left from the row before cannot satisfy a check.
        FSCatalogInfo info{};
        HFSUniStr255 name{};
        FSRef parent;
        const FSRef ref = RefOf(c.path);
        ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoParentDirID, &info, &name, &parent), 0);
        EXPECT_EQ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0, c.isDirectory) << c.path;
        EXPECT_EQ(info.parentDirID == fsRtParID, c.isRoot) << c.path;
        EXPECT_EQ(NameOf(name), c.name) << c.path;
        EXPECT_EQ(parent.path, c.parent) << c.path;
    }
}

TEST_F(FileManager, PathsAreResolvedAndMissingItemsReported)
{
    std::filesystem::create_directory(PathOf("folder"));
    FSRef ref;
    Boolean isDirectory = false;
    // Goes into the folder, out of it, in again and ends in a dot. The reference must store the
    // plain path, since the tests compare reference paths as text.
    const std::string indirect = PathOf("folder") + "/../folder/.";
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(indirect.c_str()), &ref, &isDirectory), 0);
    EXPECT_EQ(ref.path, PathOf("folder"));
    EXPECT_TRUE(isDirectory);

    const std::string missing = PathOf("missing");
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(missing.c_str()), &ref, nullptr), fnfErr);
    // Built by hand because FSPathMakeRef makes no usable reference to a missing item. It stands
    // for a file that vanished after its reference was taken.
    const FSRef gone{missing};
    EXPECT_EQ(FSGetCatalogInfo(&gone, kFSCatInfoNone, nullptr, nullptr, nullptr), fnfErr);
    EXPECT_NE(FSGetCatalogInfo(nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr), 0);
}

TEST_F(FileManager, NamesThatAreNoSinglePathComponentAreRefused)
{
    std::filesystem::create_directory(PathOf("sub"));
    // This file exists, so refusing "sub/inner" below must come from the check of the name and not
    // from a failed lookup.
    WriteFile(PathOf("sub/inner"), "x");
    const FSRef folder = RefOf(fFolder.string());
    // The limit counts UTF-8 bytes, not units: 128 units of U+00E9 are well under 255, but take 2
    // bytes each and so make 256. The name with a NUL is given its length of 3, as the string
    // would otherwise end after "a".
    const std::vector<std::u16string> refused = {
        u"",
        u".",
        u"..",
        u"sub/inner",
        std::u16string(u"a\0b", 3),
        std::u16string(1, char16_t(0xD800)),         // unpaired high surrogate
        std::u16string(1, char16_t(0xDC00)),         // unpaired low surrogate
        std::u16string(256, u'a'),                   // more than 255 bytes
        std::u16string(128, char16_t(0xE9)),         // 256 bytes in UTF-8
    };
    for (const std::u16string& name : refused) {
        FSRef out;
        EXPECT_EQ(FSMakeFSRefUnicode(&folder, name.size(), reinterpret_cast<const UniChar*>(name.data()),
                                     kTextEncodingUnknown, &out),
                  bdNamErr)
            << name.size();
    }
}

TEST_F(FileManager, NamedItemsAreFoundOnlyWhenTheyExist)
{
    // On disk the accented letter is the two bytes C3 A9, while the lookup below passes the single
    // unit U+00E9. The row succeeds only if the call converts the name to UTF-8.
    WriteFile(PathOf("caf\xC3\xA9.tdx"), "x");
    WriteFile(PathOf("plain"), "x");
    const FSRef folder = RefOf(fFolder.string());
    const FSRef file = RefOf(PathOf("plain"));
    struct Case {
        const FSRef* parent;
        std::u16string name;
        OSErr status;
    };
    // A parent that is a file gives dirNFErr, not fnfErr, so a caller can tell a wrong parent from
    // a missing child.
    const Case cases[] = {
        {&folder, u"caf\u00E9.tdx", 0},
        {&folder, u"absent", fnfErr},
        {&file, u"child", dirNFErr},
    };
    for (const Case& c : cases) {
        FSRef out;
        EXPECT_EQ(FSMakeFSRefUnicode(c.parent, c.name.size(), reinterpret_cast<const UniChar*>(c.name.data()),
                                     kTextEncodingUnknown, &out),
                  c.status);
        if (c.status == 0) {
            EXPECT_EQ(out.path, PathOf("caf\xC3\xA9.tdx"));
        }
    }
}

TEST_F(FileManager, NamesThatAreNoUtf8CannotBeDescribed)
{
    // A Latin-1 name must not turn into a shorter name that names another file.
    WriteFile(PathOf("caf\xE9.tdx"), "x");
    // The byte E9 followed by a dot is not valid UTF-8, so this name has no UTF-16 form to return.
    const FSRef ref{PathOf("caf\xE9.tdx")};
    HFSUniStr255 name{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr), bdNamErr);
    // The same reference succeeds when no name is asked for, which ties the failure to the
    // conversion and not to the file.
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr), 0);
}

TEST_F(FileManager, FinderTypeAndCreatorAreStoredOrTheFailureIsReported)
{
    WriteFile(PathOf("saved.tdx"), "x");
    const FSRef ref = RefOf(PathOf("saved.tdx"));
    FSCatalogInfo info{};
    // A file that never had a type or creator stored reads as zeros with success, not as an error.
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.finderInfo.fileType, 0u);
    EXPECT_EQ(info.finderInfo.fileCreator, 0u);

    // Type and creator differ, so storing them in swapped order would show when they are read
    // back.
    info.finderInfo = FileInfo{0x48436678, 0x5A54504C};
    const OSErr status = FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info);
    // A reported failure is a valid result on a file system without such attributes. The skip also
    // leaves out the check of the missing file at the end.
    if (status != 0)
        GTEST_SKIP() << "no user extended attributes here; the failure was reported as " << status;
    FSCatalogInfo readBack{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &readBack, nullptr, nullptr), 0);
    EXPECT_EQ(readBack.finderInfo.fileType, 0x48436678u);
    EXPECT_EQ(readBack.finderInfo.fileCreator, 0x5A54504Cu);

    const FSRef gone{PathOf("gone")};
    EXPECT_EQ(FSSetCatalogInfo(&gone, kFSCatInfoFinderInfo, &info), fnfErr);
}

TEST_F(FileManager, ReplacementFilesReplaceWholeOrNotAtAll)
{
    const std::string target = PathOf("config.tdx");
    // Longer than its replacement on purpose: "new" written over it in place would leave "new
    // content that is longer".
    WriteFile(target, "old content that is longer");

    std::string temporary;
    std::FILE* file = nullptr;
    ASSERT_EQ(FSCreateReplacementFile(target, temporary, file), 0);
    // With a start position of 0, rfind can match only at the beginning, so this tests a prefix.
    // The temporary file thus lies in the target's own folder.
    EXPECT_EQ(temporary.rfind(target + ".tmp-", 0), 0u);
    std::fputs("abandoned", file);
    // Takes over both the stream and the temporary file; the stream must not be used afterwards.
    FSDiscardReplacementFile(file, temporary);
    EXPECT_EQ(ReadFile(target), "old content that is longer");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    ASSERT_EQ(FSCreateReplacementFile(target, temporary, file), 0);
    std::fputs("new", file);
    // The three bytes may still sit in the stream's buffer, so the commit must write them out
    // before the target can show them.
    ASSERT_EQ(FSCommitReplacementFile(file, temporary, target), 0);
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(FileManager, AReplacedSymbolicLinkStaysALinkAndItsTargetGetsTheContent)
{
    std::filesystem::create_directories(PathOf("real"));
    WriteFile(PathOf("real/config.tdx"), "old");
    // Rows: the link saved to, the file that must receive the content.
    std::filesystem::create_symlink(PathOf("real/config.tdx"), PathOf("absolute.tdx"));
    // A relative link is resolved from the folder that holds the link, not from the working folder
    // of the process.
    std::filesystem::create_symlink("real/config.tdx", PathOf("relative.tdx"));
    std::filesystem::create_symlink("relative.tdx", PathOf("chained.tdx"));
    // The folder exists but the file does not, so saving through this link must create
    // real/new.tdx and leave the link alone.
    std::filesystem::create_symlink("real/new.tdx", PathOf("dangling.tdx"));
    const std::pair<const char*, const char*> cases[] = {
        {"absolute.tdx", "real/config.tdx"},
        {"relative.tdx", "real/config.tdx"},
        {"chained.tdx", "real/config.tdx"},
        {"dangling.tdx", "real/new.tdx"},
    };
    for (const auto& [link, target] : cases) {
        // Three rows end at the same file. Naming the link in the content keeps a row from passing
        // on what an earlier one wrote.
        const std::string content = std::string("saved through ") + link;
        ASSERT_EQ(FSWriteFileAtomically(PathOf(link), content), 0) << link;
        EXPECT_TRUE(std::filesystem::is_symlink(PathOf(link))) << link;
        EXPECT_EQ(ReadFile(PathOf(target)), content) << link;
        EXPECT_EQ(ReadFile(PathOf(link)), content) << link;
    }
    // No temporary file is left beside the links or the targets.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("real")))
        entries += entry.path().filename().string().find(".tmp-") == std::string::npos ? 1 : 100;
    // An ordinary file counts 1 and a temporary one 100. config.tdx and new.tdx give 2; one
    // leftover would make it 102.
    EXPECT_EQ(entries, 2u);

    // Two links that name each other never reach a file. The write must give up with an error and
    // must not put a file in the link's place.
    std::filesystem::create_symlink("loop-b", PathOf("loop-a"));
    std::filesystem::create_symlink("loop-a", PathOf("loop-b"));
    EXPECT_NE(FSWriteFileAtomically(PathOf("loop-a"), "never"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("loop-a")));
}

TEST_F(FileManager, ReplacementNeverOverridesAWriteProtectedFile)
{
    const std::string target = PathOf("locked.tdx");
    WriteFile(target, "keep");
    if (!MakeUnwritable(target))
        GTEST_SKIP() << "cannot make a file unwritable here";
    std::string temporary;
    std::FILE* file = nullptr;
    // The refusal comes when the replacement is created, before any content is written, and leaves
    // no stream to close.
    EXPECT_NE(FSCreateReplacementFile(target, temporary, file), 0);
    EXPECT_EQ(file, nullptr);
    // Undone here because a file that is still immutable could not be deleted when the folder is
    // next emptied.
    MakeWritable(target);
    EXPECT_EQ(ReadFile(target), "keep");
}

TEST_F(FileManager, AtomicWritesCreateMissingFolders)
{
    const std::string path = PathOf("a/b/prefs.xml");
    ASSERT_EQ(FSWriteFileAtomically(path, "<x/>"), 0);
    EXPECT_EQ(ReadFile(path), "<x/>");
    ASSERT_EQ(FSWriteFileAtomically(path, ""), 0);
    EXPECT_EQ(ReadFile(path), "");
    // ReadFile also gives "" for an absent file, so the count matters: 0 would mean the file is
    // gone, 2 that a temporary one was left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("a/b")), {}), 1);
}

TEST_F(FileManager, AFileInTheWorkingFolderIsWrittenAtomicallyThere)
{
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(fFolder);
    const OSStatus status = FSWriteFileAtomically("bare.xml", "<x/>");
    // The working folder belongs to the whole process. It is restored before the ASSERT, which
    // would otherwise leave the test early and strand later tests in this folder.
    std::filesystem::current_path(saved);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFile(PathOf("bare.xml")), "<x/>");
}

TEST_F(FileManager, FilesKeptAsideNeverReplaceEarlierOnes)
{
    const std::string path = PathOf("setup.xml");
    // Takes the first name, so numbering starts at 2 for the first file set aside and reaches 3
    // for the second.
    WriteFile(path + ".corrupt", "kept before");
    WriteFile(path, "first");
    std::string aside;
    ASSERT_EQ(FSKeepFileAside(path, aside), 0);
    EXPECT_EQ(aside, path + ".corrupt-2");
    WriteFile(path, "second");
    ASSERT_EQ(FSKeepFileAside(path, aside), 0);
    EXPECT_EQ(aside, path + ".corrupt-3");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFile(path + ".corrupt"), "kept before");
    EXPECT_EQ(ReadFile(path + ".corrupt-2"), "first");
    EXPECT_EQ(ReadFile(path + ".corrupt-3"), "second");

    EXPECT_EQ(FSKeepFileAside(PathOf("missing.xml"), aside), fnfErr);
    // On failure the output is cleared. It still held the ".corrupt-3" name, which a caller could
    // otherwise report for the wrong file.
    EXPECT_EQ(aside, "");
}

TEST_F(FileManager, AFileWithNoFreeNameBesideItStaysInPlace)
{
    const std::string path = PathOf("setup.xml");
    // Occupies ".corrupt" and ".corrupt-2" to ".corrupt-999" with empty files, so the search for a
    // free name runs out.
    TakeEveryAsideName(path, "");
    WriteFile(path, "unreadable");
    std::string aside = "stale";
    EXPECT_EQ(FSKeepFileAside(path, aside), dupFNErr);
    EXPECT_EQ(aside, "");
    EXPECT_EQ(ReadFile(path), "unreadable");
    // The last candidate is still empty, so it was not overwritten when the names ran out.
    EXPECT_EQ(ReadFile(path + ".corrupt-999"), "");
}

TEST_F(FileManager, FailuresAreDescribedInWords)
{
    EXPECT_EQ(FSStatusDescription(FSStatusFromErrno(EACCES)), "permission denied");
    EXPECT_EQ(FSStatusDescription(FSStatusFromErrno(ENOSPC)), "the disk is full");
    // A status without wording of its own falls back to its number, so the user still gets
    // something to quote.
    EXPECT_EQ(FSStatusDescription(-12345), "error -12345");
}

} // namespace
