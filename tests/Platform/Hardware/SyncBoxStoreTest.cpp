// The sync box's memory file: kept between runs, a damaged one set aside.

#include "SyncBoxStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using hardware::SyncBoxMemory;
using hardware::SyncBoxStore;

namespace {

// A property and the id are both changed, so a file that kept only one of them would not read back
// as the same text.
SyncBoxMemory Edited()
{
    SyncBoxMemory memory;
    EXPECT_EQ(SyncBoxMemory::SetResult::kStored, memory.set({0x01, 0x32, 0x40}, {0x0B}));
    memory.setMMCDeviceID(0x22);
    return memory;
}

// mkdtemp writes the chosen name over the six X's in the string's own buffer, so the same string
// is returned as the path; on failure the result is empty.
std::string TemporaryFolder()
{
    std::string pattern = std::string(std::getenv("HOME")) + "/syncboxXXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

} // namespace

TEST(SyncBoxStoreTest, TheStoreKeepsTheMemoryAndSetsADamagedFileAside)
{
    const std::string folder = TemporaryFolder();
    SyncBoxStore store(folder, 0, 1);
    std::string notice;
    EXPECT_EQ(SyncBoxMemory().serialize(), store.load(notice).serialize()) << "no file: factory settings";
    EXPECT_TRUE(notice.empty());
    std::string failure;
    ASSERT_TRUE(store.save(Edited(), failure)) << failure;
    // A second store on the same folder does the loading, so the settings have to come from the
    // file and not from anything the first store still holds.
    EXPECT_EQ(Edited().serialize(), SyncBoxStore(folder, 0, 1).load(notice).serialize());
    EXPECT_TRUE(notice.empty());

    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // garbage is on disk before the next load.
    std::ofstream(store.path()) << "garbage\n";
    EXPECT_EQ(SyncBoxMemory().serialize(), SyncBoxStore(folder, 0, 1).load(notice).serialize());
    EXPECT_NE(std::string::npos, notice.find("could not be read"));
    EXPECT_TRUE(std::filesystem::exists(store.path() + ".corrupt")) << "the damaged file is kept aside";
    std::filesystem::remove_all(folder);
}

TEST(SyncBoxStoreTest, AStoreWithoutAFolderKeepsNothing)
{
    SyncBoxStore store("", 0, 1);
    std::string failure;
    EXPECT_TRUE(store.path().empty());
    // With no folder, saving still reports success though nothing is kept: the load below gives
    // factory settings, not the edited ones.
    EXPECT_TRUE(store.save(Edited(), failure));
    std::string notice;
    EXPECT_EQ(SyncBoxMemory().serialize(), store.load(notice).serialize());
}
