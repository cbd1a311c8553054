/*
 * Drives the open and save dialogs through scripted answers and checks the returned stream, the
 * chosen file and what reaches the disk. Each test prepares an answer or a responder, calls the
 * dialog, and then reads the recorded dialog or alert. A null stream covers both cancelling and
 * failure; only the failure cases here expect a warning. Saved data becomes visible under the
 * chosen name on Close, so several tests look at the file before and after that call. The scripts
 * and records are shared by the whole process and are reset around each test.
 */
#include "LoadSaveDlgsMac.h"

#include "DialogTesting.h"
#include "FileManager.h"
#include "XMLSerializableUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Velmo::FileSpecification;
using Velmo::LoadSaveDialog;

constexpr uint32_t kConfigurationType = 0x48436678; // 'HCfx'
constexpr uint32_t kCreator = 0x5A54504C;           // 'ZTPL'

UString Text(const char* text)
{
    return UString(text, UString::kUTF8);
}

// FSPathMakeRef needs an item that exists. A file that may not exist yet is therefore described by
// its folder's specification plus a name, as the save tests do.
FileSpecification SpecFor(const fs::path& existing)
{
    FSRef ref{};
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failure
    // the zeroed reference is still passed on.
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(existing.c_str()), &ref, nullptr), noErr) << existing;
    return FileSpecification(ref);
}

// A file that cannot be opened reads as an empty string, so absence has to be tested separately
// with fs::exists.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& contents)
{
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the caller continues. Existing contents are truncated.
    std::ofstream(path, std::ios::binary) << contents;
}

// A folder of candidate files inside the test's own home.
class LoadSaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::ResetDialogsForTesting();
        // HOME must be set. Resolving symbolic links here lets the folder compare equal to the
        // start folder a dialog reports.
        folder = fs::canonical(std::getenv("HOME")) / "dialogs";
        fs::create_directories(folder / "Presets");
        Write(folder / "setup.TDX", "old setup");
        Write(folder / "setup.txt", "text");
        Write(folder / "notatdx", "no dot");
        Write(folder / "Studio.tdx", "studio");
    }
    void TearDown() override { plat::ResetDialogsForTesting(); }

    // The extension is given without a dot. The open dialog takes the whole list, the save dialog
    // just one filter.
    const std::vector<LoadSaveDialog::FileFilter> filters{{kConfigurationType, Text("tdx")}};
    fs::path folder;
};

TEST_F(LoadSaveDialogTest, OpenListsFoldersAndFilesMatchingByExtensionOrType)
{
    struct Case {
        const char* name;
        bool isFolder;
        bool listed;
    };
    // Matching looks at the end of the name only: "notatdx" ends in "tdx" and is listed,
    // "setup.txt" does not and is not.
    const Case cases[] = {
        {"setup.TDX", false, true},    // the extension, ignoring case
        {"Studio.tdx", false, true},
        {"notatdx", false, true},      // no dot is required
        {"setup.txt", false, false},   // neither extension nor type
        {"Presets", true, true},       // folders always
        {"missing.tdx", false, false}, // cannot be turned into a file
    };
    std::vector<bool> listed;
    // The responder stands in for the user while the dialog is open. It puts each case to the
    // dialog's own filter and then cancels, which is why the call returns no stream.
    plat::SetFileDialogResponder([&](const plat::ShownFileDialog& dialog) -> std::optional<std::string> {
        for (const Case& c : cases) {
            listed.push_back(dialog.accepts((folder / c.name).string(), c.isFolder));
        }
        return std::nullopt;
    });
    FileSpecification out;
    EXPECT_EQ(LoadSaveDialog::DoOpenDialog(kCreator, SpecFor(folder / "Studio.tdx"), filters, out), nullptr);
    // Must hold before the loop indexes both arrays; it also shows that the responder ran exactly
    // once.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t index = 0; index < listed.size(); ++index) {
        EXPECT_EQ(listed[index], cases[index].listed) << cases[index].name;
    }
}

TEST_F(LoadSaveDialogTest, OpenListsAFileOfTheFiltersTypeWhateverItsName)
{
    try {
        // The name still ends in ".txt", so only the type can get the file listed. SetType throws
        // a long where types cannot be stored, and the test is then skipped.
        SpecFor(folder / "setup.txt").SetType(kConfigurationType);
    } catch (long) {
        GTEST_SKIP() << "this file system keeps no file types";
    }
    bool listed = false;
    plat::SetFileDialogResponder([&](const plat::ShownFileDialog& dialog) -> std::optional<std::string> {
        listed = dialog.accepts((folder / "setup.txt").string(), false);
        return std::nullopt;
    });
    FileSpecification out;
    LoadSaveDialog::DoOpenDialog(kCreator, SpecFor(folder / "Studio.tdx"), filters, out);
    EXPECT_TRUE(listed);
}

TEST_F(LoadSaveDialogTest, OpenReturnsAReadingStreamOnTheChosenFile)
{
    plat::AnswerNextFileDialog((folder / "setup.TDX").string());
    FileSpecification out;
    // The suggested file is Studio.tdx but the answer is setup.TDX, so the result has to come from
    // the answer.
    auto stream = LoadSaveDialog::DoOpenDialog(kCreator, SpecFor(folder / "Studio.tdx"), filters, out);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(out.GetName().utf8_str(), "setup.TDX");
    EXPECT_EQ(stream->GetMode(), kTCLStreamRead);
    // "old setup" is exactly 9 bytes. The buffer has no room for a terminator, hence the explicit
    // length below.
    char buffer[9] = {};
    stream->Get(buffer, 9);
    EXPECT_EQ(std::string(buffer, 9), "old setup");

    const auto shown = plat::LastFileDialog();
    ASSERT_TRUE(shown.has_value());
    EXPECT_FALSE(shown->save);
    // The dialog starts in the folder that contains the suggested file.
    EXPECT_EQ(fs::path(shown->startFolder), folder);
}

TEST_F(LoadSaveDialogTest, CancellingEitherDialogReturnsNoneAndLeavesTheChoiceAlone)
{
    const FileSpecification before = SpecFor(folder / "Studio.tdx");
    // Starts out valid, so a cancelled dialog that cleared or replaced it would show in the path
    // comparison.
    FileSpecification out = before;
    plat::AnswerNextFileDialog(std::nullopt);
    EXPECT_EQ(LoadSaveDialog::DoOpenDialog(kCreator, FileSpecification(), filters, out), nullptr);
    plat::AnswerNextFileDialog(std::nullopt);
    EXPECT_EQ(LoadSaveDialog::DoSaveAsDialog(kCreator, FileSpecification(), filters.front(), out), nullptr);
    EXPECT_EQ(out.GetFullPath().utf8_str(), before.GetFullPath().utf8_str());
}

TEST_F(LoadSaveDialogTest, SaveProposesTheDefaultNameOrUntitledWithTheExtension)
{
    struct Case {
        FileSpecification defaultFile;
        std::string proposed;
    };
    // Without a default file the translated "Untitled" is used and the dialog adds a dot and the
    // filter's extension. A given name is proposed as it stands, with no second extension.
    const Case cases[] = {
        {FileSpecification(), Velmo::LookupString("Untitled").utf8_str() + ".tdx"},
        {FileSpecification(SpecFor(folder), Text("Studio.tdx")), "Studio.tdx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        // Cancelling is enough here, since the dialog is recorded even when nothing is chosen.
        plat::AnswerNextFileDialog(std::nullopt);
        FileSpecification out;
        LoadSaveDialog::DoSaveAsDialog(kCreator, c.defaultFile, filters.front(), out);
        const auto shown = plat::LastFileDialog();
        ASSERT_TRUE(shown.has_value());
        EXPECT_TRUE(shown->save);
        EXPECT_TRUE(shown->confirmsOverwrite);
        EXPECT_EQ(shown->proposedName, c.proposed);
    }
}

TEST_F(LoadSaveDialogTest, ASaveReplacesTheOldFileOnlyWhenTheStreamIsClosed)
{
    const fs::path target = folder / "setup.TDX";
    plat::AnswerNextFileDialog(target.string());
    FileSpecification out;
    auto stream = LoadSaveDialog::DoSaveAsDialog(kCreator, FileSpecification(SpecFor(folder), Text("setup.TDX")),
                                                 filters.front(), out);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(out.GetName().utf8_str(), "setup.TDX");
    EXPECT_EQ(fs::path(plat::LastFileDialog()->startFolder), folder);

    // The new bytes must be kept apart from the target until Close, or a save that breaks off
    // would damage the old file.
    stream->Put("new setup!", 10);
    EXPECT_EQ(Contents(target), "old setup"); // still whole while the save runs
    stream->Close();
    EXPECT_EQ(stream->GetError(), 0);
    EXPECT_EQ(Contents(target), "new setup!");
    // The test home is on a file system that keeps types and creators.
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const uint8_t*>(target.c_str()), &ref, nullptr), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr), noErr);
    // The type comes from the filter and the creator from the first argument of the dialog call.
    EXPECT_EQ(info.finderInfo.fileType, kConfigurationType);
    EXPECT_EQ(info.finderInfo.fileCreator, kCreator);
}

TEST_F(LoadSaveDialogTest, OnlyAClosedSaveChangesTheFileSystem)
{
    struct Case {
        const char* name;
        bool close;
        std::optional<std::string> after; // nullopt: the file does not exist
    };
    const Case cases[] = {
        {"setup.TDX", false, "old setup"}, // abandoned: the old file stays whole
        {"Fresh.tdx", true, "fresh"},      // a new file appears on Close
        {"Never.tdx", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / c.name;
        plat::AnswerNextFileDialog(target.string());
        // The inner scope destroys the stream before the disk is checked. With close false,
        // destruction alone must discard the five bytes: setup.TDX keeps its old text and
        // Never.tdx does not appear.
        FileSpecification out;
        {
            auto stream = LoadSaveDialog::DoSaveAsDialog(kCreator, FileSpecification(), filters.front(), out);
            ASSERT_NE(stream, nullptr);
            stream->Put("fresh", 5);
            if (c.close) {
                stream->Close();
            }
        }
        if (c.after) {
            EXPECT_EQ(Contents(target), *c.after);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

TEST_F(LoadSaveDialogTest, AChoiceThatCannotBeUsedShowsTheWarningAndReturnsNone)
{
    struct Case {
        const char* name;
        bool save;
        std::string path;
    };
    // The bytes 0xFF and 0xFE never occur in UTF-8, so these names cannot be converted to text.
    const Case cases[] = {
        {"save into a missing folder", true, (folder / "no such folder" / "x.tdx").string()},
        {"save under a name that is not UTF-8", true, (folder / "bad\xff.tdx").string()},
        {"open a name that is not UTF-8", false, (folder / "bad\xfe.tdx").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting for each row keeps the count of shown alerts at one.
        plat::ResetDialogsForTesting();
        if (!c.save) {
            // The file to open really exists, so the failure is due to its name and not to a
            // missing file.
            Write(c.path, "bytes");
        }
        plat::AnswerNextFileDialog(c.path);
        FileSpecification out;
        const auto stream =
            c.save ? LoadSaveDialog::DoSaveAsDialog(kCreator, FileSpecification(), filters.front(), out)
                   : LoadSaveDialog::DoOpenDialog(kCreator, FileSpecification(), filters, out);
        EXPECT_EQ(stream, nullptr);
        EXPECT_FALSE(out.IsValid());
        // An ASSERT, because front() on an empty list would be undefined.
        ASSERT_EQ(plat::ShownAlerts().size(), 1u);
        EXPECT_EQ(plat::ShownAlerts().front().headline, "Warning:");
        EXPECT_EQ(plat::ShownAlerts().front().explanation, "An error occurred while performing the file operation");
    }
}

TEST_F(LoadSaveDialogTest, OpeningAFolderGivesNoStream)
{
    // Folders are accepted by the open dialog's filter so that the user can enter them, which
    // means a folder can also come back as the answer.
    plat::AnswerNextFileDialog((folder / "Presets").string());
    FileSpecification out;
    EXPECT_EQ(LoadSaveDialog::DoOpenDialog(kCreator, FileSpecification(), filters, out), nullptr);
    EXPECT_FALSE(out.IsValid());
}

} // namespace
