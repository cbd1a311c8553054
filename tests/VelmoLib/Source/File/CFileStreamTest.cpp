/*
 * Runs a file stream against real files in a scratch folder. A typical test puts known bytes on
 * disk, opens a stream on the file's specification, moves data through it, and then compares the
 * stream's answers and the file's content with what is expected. The stream keeps one position and
 * an error code across calls, so the order of the calls within a test matters. Writes are judged
 * after Close, because a late failure shows up there, and because in replace mode the old file
 * stays in place until Close succeeds.
 */
#include "CFileStream.h"

#include "ByteCompare.h"
#include "FileManager.h"
#include "FileSpecificationFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class CFileStreamTest : public testing_helpers::FileSpecificationFolder {
protected:
    // Turns text into unsigned bytes, so embedded zeros and values above 0x7F compare as numbers.
    static std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
};

TEST_F(CFileStreamTest, GetThruNReadsUpToTheTerminatorWithinItsBound)
{
    struct Case {
        const char* label;
        std::string bytes;
        int32_t max;
        int32_t result;
        int32_t position;
        std::string read;
    };
    // The result tells three outcomes apart. With the terminator found it is the count read,
    // terminator included: "AB\0C" gives 3. With the bound reached first it is max + 1: "ABCDE"
    // with max 3 gives 4 though three bytes were read. At the end of the file it is 0, even though
    // "AB" was stored and the position moved to 2. A negative max acts like zero, reading nothing
    // and returning 1.
    const Case cases[] = {
        {"terminator found", std::string("AB\0C", 4), 5, 3, 3, std::string("AB\0", 3)},
        {"no terminator within max", "ABCDE", 3, 4, 3, "ABC"},
        {"end before terminator", "AB", 5, 0, 2, "AB"},
        {"max of zero", "AB", 0, 1, 0, ""},
        {"negative max", "AB", -4, 1, 0, ""},
        {"empty file", "", 5, 0, 0, ""},
    };
    for (const Case& c : cases) {
        WriteFile(PathOf("records"), c.bytes);
        CFileStream stream(SpecOf(PathOf("records")), 0);
        stream.Open(kTCLStreamReadWrite);
        char buffer[8];
        // The filler shows whether a byte is written behind the data. The longest read is 3 bytes,
        // so the index checked below stays inside the 8-byte buffer.
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(stream.GetThruN(buffer, 0, c.max), c.result) << c.label;
        EXPECT_EQ(stream.Position(), c.position) << c.label;
        EXPECT_EQ(std::string(buffer, c.read.size()), c.read) << c.label;
        EXPECT_EQ(buffer[c.read.size()], 'z') << c.label << ": no NUL is added";
    }
}

TEST_F(CFileStreamTest, WritesStringsCharactersAndNumbersInHostOrder)
{
    WriteFile(PathOf("out"), "");
    {
        CFileStream stream(SpecOf(PathOf("out")), 0);
        stream.Open(kTCLStreamReadWrite);
        // PutStr also writes the closing NUL, which is the 0 after 'c' in the expected bytes and
        // what lets GetStr find the end later.
        stream.PutStr("abc");
        stream.PutChar('\x7F');
        // Stored as 4, 3, 2, 1, so the expected bytes hold on a little-endian host.
        stream.PutUInt32(0x01020304);
        stream.PutUInt32(0xFFFFFFFF);
        // Writing stops right after the ';', so the 'z' never reaches the file.
        stream.PutThru("xy;z", ';');
        stream.Close();
        EXPECT_EQ(stream.GetError(), 0);
    }
    EXPECT_BYTES_EQ(Bytes(ReadFile(PathOf("out"))),
                    (std::vector<uint8_t>{'a', 'b', 'c', 0, 0x7F, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y', ';'}));

    // A new stream starts again at position 0, so these values come from the file. They must be
    // read in the order they were written, since nothing in the file marks their types.
    CFileStream stream(SpecOf(PathOf("out")), 0);
    stream.Open(kTCLStreamReadWrite);
    char text[4];
    stream.GetStr(text);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(stream.GetChar(), '\x7F');
    EXPECT_EQ(stream.GetUInt32(), 0x01020304u);
    EXPECT_EQ(stream.GetUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(stream.GetError(), 0);
}

TEST_F(CFileStreamTest, ReadsAndWritesShareOnePosition)
{
    WriteFile(PathOf("shared"), "0123456789");
    CFileStream stream(SpecOf(PathOf("shared")), 0);
    stream.Open(kTCLStreamReadWrite);
    // Two bytes written put the position at 2, so the next read gives '2' and leaves it at 3. The
    // second Put then overwrites '3' and '4' and ends at 5.
    stream.Put("ab", 2);
    EXPECT_EQ(stream.GetChar(), '2');
    stream.Put("cd", 2);
    // The size counts what has not been flushed yet, and asking does not move.
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(stream.Position(), 5);
    // Position 10 is the end of the ten bytes, so the next Put lengthens the file instead of
    // overwriting.
    stream.MoveTo(stream.Size());
    EXPECT_TRUE(stream.AtEnd());
    stream.Put("!", 1);
    EXPECT_EQ(stream.Size(), 11);
    stream.Close();
    EXPECT_EQ(ReadFile(PathOf("shared")), "ab2cd56789!");
}

TEST_F(CFileStreamTest, ReadsPastTheEndGiveZeroAndAFailureButNoLastingHarm)
{
    WriteFile(PathOf("short"), "\x11\x22");
    CFileStream stream(SpecOf(PathOf("short")), 0);
    stream.Open(kTCLStreamReadWrite);
    // A number that is cut short reads as 0 and not as a value built from the two bytes present,
    // yet those bytes are consumed: the position is 2 afterwards.
    EXPECT_EQ(stream.GetUInt32(), 0u) << "only two of four bytes are there";
    EXPECT_EQ(stream.GetError(), eofErr);
    EXPECT_EQ(stream.GetChar(), 0);
    // Positions and sizes stay usable after hitting the end.
    EXPECT_EQ(stream.Size(), 2);
    EXPECT_EQ(stream.Position(), 2);
    stream.MoveTo(1);
    EXPECT_EQ(stream.GetChar(), '\x22');
    char buffer[3] = {'q', 'q', 'q'};
    stream.MoveTo(1);
    // From offset 1 just one byte is left. The other two of the three requested are set to zero,
    // replacing the 'q' filler.
    stream.Get(buffer, 3);
    EXPECT_BYTES_EQ((std::vector<uint8_t>(buffer, buffer + 3)), (std::vector<uint8_t>{0x22, 0, 0}));
}

TEST_F(CFileStreamTest, AFileThatCannotBeOpenedLeavesTheStreamClosed)
{
    CFileStream stream(SpecInFolder("missing"), 0);
    stream.Open(kTCLStreamReadWrite);
    EXPECT_EQ(stream.GetMode(), 0);
    EXPECT_EQ(stream.GetError(), fnfErr);
    // A stream that is not open answers -1 for position and size but true for AtEnd, so a loop
    // that reads until the end stops at once.
    EXPECT_EQ(stream.Position(), -1);
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_TRUE(stream.AtEnd());
    char buffer[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(stream.GetThruN(buffer, 0, 4), 0);
    EXPECT_EQ(stream.GetUInt32(), 0u);
    // Writing to and closing a stream that never opened must be harmless, and must not bring the
    // file into being.
    stream.Put("x", 1);
    stream.Close();
    EXPECT_FALSE(std::filesystem::exists(PathOf("missing"))) << "opening never creates a file";

    CFileStream invalid{Velmo::FileSpecification(), 0};
    invalid.Open(kTCLStreamReadWrite);
    EXPECT_EQ(invalid.GetMode(), 0);
}

TEST_F(CFileStreamTest, ASecondOpenKeepsTheFirstMode)
{
    WriteFile(PathOf("twice"), "x");
    CFileStream stream(SpecOf(PathOf("twice")), 0);
    stream.Open(kTCLStreamReadWrite);
    // Opening an open stream changes nothing; the mode goes back to 0 at Close.
    stream.Open(kTCLStreamRead);
    EXPECT_EQ(stream.GetMode(), kTCLStreamReadWrite);
    stream.Close();
    EXPECT_EQ(stream.GetMode(), 0);
}

TEST_F(CFileStreamTest, ReadOnlyFilesOpenForReadingAndRefuseWrites)
{
    WriteFile(PathOf("locked"), "ZERV");
    // If the file stayed writable, the Put below could succeed and the test would prove nothing.
    if (!MakeUnwritable(PathOf("locked")))
        GTEST_SKIP() << "cannot make a file unwritable here";
    {
        CFileStream stream(SpecOf(PathOf("locked")), 0);
        // Read-write is requested, but the stream falls back to reading without recording an
        // error. The error appears at the first Put.
        stream.Open(kTCLStreamReadWrite);
        EXPECT_EQ(stream.GetMode(), kTCLStreamRead);
        EXPECT_EQ(stream.GetChar(), 'Z');
        EXPECT_EQ(stream.GetError(), 0);
        stream.Put("x", 1);
        EXPECT_NE(stream.GetError(), 0);
    }
    MakeWritable(PathOf("locked"));
    EXPECT_EQ(ReadFile(PathOf("locked")), "ZERV");
}

TEST_F(CFileStreamTest, AFailedFlushIsReportedAtClose)
{
    // On Linux this device accepts being opened but fails writes with "no space left", which gives
    // a full disk without filling one.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    CFileStream stream(SpecOf("/dev/full"), 0);
    stream.Open(kTCLStreamReadWrite);
    ASSERT_NE(stream.GetMode(), 0);
    // The error is read after Close, the last point at which buffered bytes can be flushed and a
    // failure still reported.
    stream.Put("configuration", 13);
    stream.Close();
    EXPECT_EQ(stream.GetError(), dskFulErr);
}

TEST_F(CFileStreamTest, AReplacingStreamSwapsInTheNewContentOnlyOnASuccessfulClose)
{
    WriteFile(PathOf("config.tdx"), "old and much longer content");
    {
        CFileStream stream(SpecInFolder("config.tdx"), CFileStream::kReplaceOnClose);
        stream.Open(kTCLStreamReadWrite);
        EXPECT_EQ(stream.Size(), 0) << "the new content starts empty";
        stream.PutStr("new");
        EXPECT_EQ(ReadFile(PathOf("config.tdx")), "old and much longer content");
        stream.Close();
        EXPECT_EQ(stream.GetError(), 0);
    }
    EXPECT_EQ(ReadFile(PathOf("config.tdx")), std::string("new\0", 4));

    {
        // Leaving the scope destroys the stream without Close, which must discard "half" and keep
        // the earlier file.
        CFileStream unfinished(SpecInFolder("config.tdx"), CFileStream::kReplaceOnClose);
        unfinished.Open(kTCLStreamReadWrite);
        unfinished.PutStr("half");
    }
    EXPECT_EQ(ReadFile(PathOf("config.tdx")), std::string("new\0", 4)) << "destroyed without Close";

    {
        CFileStream failed(SpecInFolder("config.tdx"), CFileStream::kReplaceOnClose);
        failed.Open(kTCLStreamReadWrite);
        failed.PutStr("bad");
        // The invalid position records posErr. Close then has to refuse the swap, although "bad"
        // itself was written without trouble.
        failed.MoveTo(-1);
        failed.Close();
        EXPECT_EQ(failed.GetError(), posErr);
    }
    EXPECT_EQ(ReadFile(PathOf("config.tdx")), std::string("new\0", 4)) << "a failure was recorded";
    // The folder should hold config.tdx alone here, so this count has to come before fresh.tdx is
    // made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fFolder), {}), 1) << "no temporary file is left";

    // Replace mode also creates a file that did not exist, unlike a plain open.
    CFileStream created(SpecInFolder("fresh.tdx"), CFileStream::kReplaceOnClose);
    created.Open(kTCLStreamReadWrite);
    created.PutChar('1');
    created.Close();
    EXPECT_EQ(ReadFile(PathOf("fresh.tdx")), "1");
}

TEST_F(CFileStreamTest, SavingToASymbolicLinkReplacesTheFileItNames)
{
    WriteFile(PathOf("kept.tdx"), "old");
    // The relative target is resolved from the link's own folder.
    std::filesystem::create_symlink("kept.tdx", PathOf("link.tdx"));
    CFileStream stream(SpecInFolder("link.tdx"), CFileStream::kReplaceOnClose);
    stream.Open(kTCLStreamReadWrite);
    stream.PutStr("new");
    stream.Close();
    EXPECT_EQ(stream.GetError(), 0);
    // Swapping the new file over the link's own path would turn the link into a regular file and
    // leave kept.tdx with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.tdx")));
    EXPECT_EQ(ReadFile(PathOf("kept.tdx")), std::string("new\0", 4));
}

TEST_F(CFileStreamTest, FilesWithNonAsciiNamesOpenUnderTheirOwnName)
{
    WriteFile(PathOf("Caf\xC3\xA9 \xE2\x82\xAC.tdx"), "ok");
    // A decoy: a name cut at its first non-ASCII byte would open this file, and the first
    // character read would be 'w' instead of 'o'.
    WriteFile(PathOf("Caf"), "wrong file");
    CFileStream stream(SpecInFolder("Caf\xC3\xA9 \xE2\x82\xAC.tdx"), 0);
    stream.Open(kTCLStreamReadWrite);
    ASSERT_NE(stream.GetMode(), 0);
    EXPECT_EQ(stream.GetChar(), 'o');
}

} // namespace
