// The files in which the emulated units keep their memory between runs.

#include "RackUnitMemoryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using hardware::RackUnitIdentity;
using hardware::RackUnitMemory;
using hardware::RackUnitMemoryStore;
using hardware::RackUnitType;

namespace {

namespace fs = std::filesystem;

// Runs RackUnitMemoryStore against real files in a temporary folder made anew for each test. A
// test loads a unit's memory through a store, changes it and hands the new image to noteImage; the
// store writes it after kWriteDelay, or at the latest when it is destroyed. That is why stores
// live in inner blocks, with files and notices checked after the block where the last write
// matters. Messages from the store gather in notices_.
class RackUnitMemoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer. HOME must be set, because a std::string cannot be built from a null pointer.
        std::string pattern = std::string(std::getenv("HOME")) + "/units-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // This subfolder is only named here, not created, so a store also has to cope with a
        // folder that does not exist yet.
        folder_ = pattern + "/EmulatedUnits";
    }
    // Removes the parent, which is the folder mkdtemp made, and with it everything a store left
    // behind.
    void TearDown() override { fs::remove_all(fs::path(folder_).parent_path()); }

    std::unique_ptr<RackUnitMemoryStore> Store()
    {
        // The callback holds a pointer to the fixture, so a store must not outlive the test that
        // made it.
        return std::make_unique<RackUnitMemoryStore>(folder_,
                                                     [this](const std::string& text) { notices_.push_back(text); });
    }

    static std::vector<uint8_t> Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder_;
    std::vector<std::string> notices_;
};

} // namespace

TEST_F(RackUnitMemoryStoreTest, ASecondRunFindsWhatTheFirstChanged)
{
    RackUnitMemory first(RackUnitType::kMidi8, RackUnitIdentity{});
    const std::vector<uint8_t> factory = first.image();
    {
        auto store = Store();
        store->load(1, first);
        EXPECT_EQ(first.image(), factory) << "no file yet: the unit as it came from the factory";
        first.activate(5);
        store->noteImage(1, first.image());
        EXPECT_FALSE(fs::exists(store->pathOf(1, RackUnitType::kMidi8))) << "written once the changes settle";
        // The write happens on the store's own time; three delays leave room for a slow machine.
        std::this_thread::sleep_for(RackUnitMemoryStore::kWriteDelay * 3);
        EXPECT_EQ(Contents(store->pathOf(1, RackUnitType::kMidi8)), first.image());
        first.activate(6);
        store->noteImage(1, first.image());
    } // the last change is written when the store goes
    // Starts from factory settings, so whatever matches below can only have come from the file.
    RackUnitMemory second(RackUnitType::kMidi8, RackUnitIdentity{});
    auto store = Store();
    store->load(1, second);
    EXPECT_EQ(second.activeSetupID(), 6);
    EXPECT_EQ(second.image(), first.image());
    EXPECT_TRUE(notices_.empty());
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_))
        files.push_back(entry.path().filename().string());
    // Slot 1 appears as rack2 in the file name.
    EXPECT_EQ(files, std::vector<std::string>{"rack2-type5.memory"}) << "one file per unit, no temporary left";
}

TEST_F(RackUnitMemoryStoreTest, ADamagedFileGivesFactorySettingsANoticeAndIsKeptAside)
{
    const std::string path = Store()->pathOf(0, RackUnitType::kSync);
    fs::create_directories(folder_);
    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // store looks for it.
    std::ofstream(path, std::ios::binary) << "not a memory image";
    RackUnitMemory memory(RackUnitType::kSync, RackUnitIdentity{});
    const std::vector<uint8_t> factory = memory.image();
    {
        auto store = Store();
        store->load(0, memory);
        EXPECT_EQ(memory.image(), factory);
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_NE(notices_[0].find(path), std::string::npos) << notices_[0];
        EXPECT_NE(notices_[0].find("factory settings"), std::string::npos) << notices_[0];
        EXPECT_TRUE(fs::exists(path + ".corrupt"));
        memory.activate(3);
        store->noteImage(0, memory.image());
    }
    EXPECT_EQ(Contents(path), memory.image()) << "the next change is written afresh";
}

TEST_F(RackUnitMemoryStoreTest, AWriteThatFailsIsTold)
{
    // A file where the folder should be: nothing can be written under it.
    fs::create_directories(fs::path(folder_).parent_path());
    std::ofstream(folder_) << "in the way";
    RackUnitMemory memory(RackUnitType::kMidi6, RackUnitIdentity{});
    {
        auto store = Store();
        store->load(2, memory);
        memory.activate(4);
        store->noteImage(2, memory.image());
    }
    // Checked after the block, since the write may not be tried before the store is destroyed.
    // Exactly one notice also means that loading reported nothing.
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find("could not be written"), std::string::npos) << notices_[0];
}
