/*
 * Feeds small text descriptions to the hardware parser and checks the units, names and numbered
 * errors that come out. The parser takes one item per line and goes on after a bad one, so a
 * single text can hold both accepted and refused lines. The default set has a test of its own,
 * since the loader falls back to it when ZERV_HARDWARE is unset. The loading test changes the
 * environment of the whole process and therefore removes its variables before it ends.
 */
#include "HardwareDescription.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace hardware;

TEST(HardwareDescriptionTest, ReadsOneRackUnitPerLine)
{
    const auto description = ParseHardwareDescription("# studio\n"
                                                      "rack 3 Front Rack\n"
                                                      "\n"
                                                      "drummachine 1\n"
                                                      "  rack 6\n"
                                                      "rack 4 Old\n"
                                                      "rack\n"
                                                      "rack 5   Left  \r\n");
    ASSERT_EQ(3u, description.rackUnits.size());
    struct Expected {
        RackUnitType type;
        const char* name;
        uint8_t gsid;
    };
    const Expected expected[] = {{RackUnitType::kSync, "Front Rack", 1},
                                 {RackUnitType::kMidi6, "Pico Fennik USB", 2},
                                 {RackUnitType::kMidi8, "Left", 3}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, description.rackUnits[i].type);
        EXPECT_EQ(expected[i].name, description.rackUnits[i].name);
        EXPECT_EQ(expected[i].gsid, description.rackUnits[i].identity.gsid);
        EXPECT_EQ(kDefaultIdentityWordBase + i, description.rackUnits[i].identity.identityWord);
    }
    ASSERT_EQ(2u, description.errors.size());
    EXPECT_NE(std::string::npos, description.errors[0].find("line 6"));
    EXPECT_NE(std::string::npos, description.errors[1].find("line 7"));
}

TEST(HardwareDescriptionTest, DefaultSetHasOneUnitOfEachTypeAndASyncBoxOnTheSyncUnit)
{
    const auto description = DefaultHardwareDescription();
    ASSERT_EQ(3u, description.rackUnits.size());
    EXPECT_EQ(RackUnitType::kSync, description.rackUnits[0].type);
    EXPECT_EQ(RackUnitType::kMidi8, description.rackUnits[1].type);
    EXPECT_EQ(RackUnitType::kMidi6, description.rackUnits[2].type);
    EXPECT_EQ("MIDI Brasca RZ", description.rackUnits[0].name);
    ASSERT_EQ(1u, description.syncBoxes.size());
    EXPECT_EQ(0u, description.syncBoxes[0].rackIndex);
    EXPECT_EQ(1, description.syncBoxes[0].port);
    ASSERT_EQ(1u, description.hsdUnits.size());
    EXPECT_EQ(5, description.hsdUnits[0].inputs);
    EXPECT_EQ(5, description.hsdUnits[0].outputs);
    EXPECT_EQ(1u, description.skiffwayUnits);
    EXPECT_EQ(std::vector<std::string>{"Orba"}, description.firewireEngines);
    EXPECT_TRUE(description.memoryFolder.empty()) << "fresh memory unless the host gives a folder";
}

TEST(HardwareDescriptionTest, ASyncBoxHangsOnAPortThatItsUnitHasBothWays)
{
    const auto description = ParseHardwareDescription("rack 6\n"
                                                      "syncbox 0 4\n"
                                                      "syncbox 0 5\n"
                                                      "syncbox 0 4\n"
                                                      "syncbox 1 1\n"
                                                      "syncbox 0\n"
                                                      "syncbox 0 x\n"
                                                      "syncbox 0 2 3\n"
                                                      "rack 3\n"
                                                      "syncbox 1 8\n"
                                                      "syncbox -1 1\n");
    ASSERT_EQ(2u, description.syncBoxes.size());
    EXPECT_EQ(0u, description.syncBoxes[0].rackIndex);
    EXPECT_EQ(4, description.syncBoxes[0].port);
    EXPECT_EQ(1u, description.syncBoxes[1].rackIndex);
    EXPECT_EQ(8, description.syncBoxes[1].port);
    const char* refused[] = {"line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 11"};
    ASSERT_EQ(std::size(refused), description.errors.size());
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_NE(std::string::npos, description.errors[i].find(refused[i])) << description.errors[i];
}

TEST(HardwareDescriptionTest, ReadsTheUsbInterfaces)
{
    // Without a letters or numbers word the names are numeric, and without a model the name is
    // built from the counts, as "Hsd 2x4" for 2 inputs and 4 outputs. A bare firewire line gets
    // the name Orba, while repeated skiffway lines simply add up to 2.
    const auto description = ParseHardwareDescription("hsd 8 8 letters Studio Grande\n"
                                                      "hsd 2 4\n"
                                                      "hsd 5 5 numbers\n"
                                                      "skiffway\n"
                                                      "hsd 9 1\n"
                                                      "hsd x\n"
                                                      "skiffway\n"
                                                      "firewire\n"
                                                      "firewire  Studio Orba \n");
    struct Expected {
        uint8_t inputs;
        uint8_t outputs;
        bool numeric;
        const char* model;
    };
    const Expected expected[] = {{8, 8, false, "Studio Grande"}, {2, 4, true, "Hsd 2x4"}, {5, 5, true, "Hsd 5x5"}};
    ASSERT_EQ(3u, description.hsdUnits.size());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].inputs, description.hsdUnits[i].inputs);
        EXPECT_EQ(expected[i].outputs, description.hsdUnits[i].outputs);
        EXPECT_EQ(expected[i].numeric, description.hsdUnits[i].numericNames);
        EXPECT_EQ(expected[i].model, description.hsdUnits[i].model);
    }
    EXPECT_EQ(2u, description.skiffwayUnits);
    EXPECT_EQ((std::vector<std::string>{"Orba", "Studio Orba"}), description.firewireEngines);
    ASSERT_EQ(2u, description.errors.size());
    EXPECT_NE(std::string::npos, description.errors[0].find("line 5"));
    EXPECT_NE(std::string::npos, description.errors[1].find("line 6"));
}

TEST(HardwareDescriptionTest, LoadsTheFileNamedByTheEnvironment)
{
    const std::string path = std::string(std::getenv("HOME")) + "/hardware.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader opens the file.
    std::ofstream(path) << "rack 5\n";
    setenv("ZERV_HARDWARE", path.c_str(), 1);
    setenv("ZERV_HARDWARE_FAST", "1", 1);
    auto description = LoadHardwareDescription();
    ASSERT_EQ(1u, description.rackUnits.size());
    EXPECT_EQ(RackUnitType::kMidi8, description.rackUnits[0].type);
    EXPECT_FALSE(description.paced);

    // A named file that can't be read gives one error and no units; it does not bring in the
    // default set. With the FAST variable gone, pacing is on again.
    setenv("ZERV_HARDWARE", (path + ".missing").c_str(), 1);
    unsetenv("ZERV_HARDWARE_FAST");
    description = LoadHardwareDescription();
    EXPECT_TRUE(description.rackUnits.empty());
    EXPECT_EQ(1u, description.errors.size());
    EXPECT_TRUE(description.paced);

    // With no file named, the loader returns the default set, which is where the three units come
    // from.
    unsetenv("ZERV_HARDWARE");
    EXPECT_EQ(3u, LoadHardwareDescription().rackUnits.size());
    std::remove(path.c_str());
}
