/*
 * Checks the in-memory image of one unit: entries 0 to 7 for setups 1 to 8, a spare entry 8, and
 * the messages that belong to no setup. Each test builds its own image on the heap, moves it with
 * SetCurrentBaseSetupID or ClearAllDataCurrent, and reads the public members back. Three marks are
 * kept apart throughout: dataCurrent on an entry, dirty on a message and changed on a field.
 * Setting one must not be taken to set another, and the tests clear a mark first when they want to
 * see it come back.
 */
#include "MidiDataRZ.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MidiDataRZTest, ConstructionStandsForNoSetupReportedYet)
{
    auto image = std::make_unique<MidiDataRZ>();
    // Number 8 goes with the spare entry only straight after construction;
    // SetCurrentBaseSetupID(8) selects entry 7 instead, as the next test shows.
    EXPECT_EQ(image->currentID, 8);
    EXPECT_EQ(image->current, &image->setups[8]);
    for (const auto& setup : image->setups) {
        EXPECT_FALSE(setup.dataCurrent);
        for (size_t cable = 0; cable < kImageCables; ++cable) {
            EXPECT_EQ(setup.channelizeInputs[cable].cable, cable);
            EXPECT_EQ(setup.channelMuteByOutput[cable].cable, cable);
            EXPECT_EQ(setup.systemMuteByInput[cable].cable, cable);
            EXPECT_EQ(setup.mergeAssign[cable].cable, cable);
            EXPECT_TRUE(setup.channelizeOutputs[cable].IsDirty());
            EXPECT_TRUE(setup.systemMuteByOutput[cable].IsDirty());
        }
        // The routing pair is not in port order: index 0 is the ADAT port and index 1 the computer
        // port.
        EXPECT_EQ(setup.rs422Routing[0].port, kRS422PortAdat);
        EXPECT_EQ(setup.rs422Routing[1].port, kRS422PortComputer);
        EXPECT_TRUE(setup.rs422Routing[0].IsDirty());
        EXPECT_TRUE(setup.sync.IsDirty());
        EXPECT_TRUE(setup.patch.IsDirty());
        EXPECT_TRUE(setup.setupName.IsDirty());
        EXPECT_FALSE(setup.smpte.IsDirty());
        EXPECT_FALSE(setup.pedalType2.IsDirty());
        EXPECT_FALSE(setup.midiCannon.IsDirty());
    }
    EXPECT_TRUE(image->globalParameters.IsDirty());
    EXPECT_TRUE(image->syncStatus.IsDirty());
    EXPECT_TRUE(image->memoryRemaining.IsDirty());
    EXPECT_FALSE(image->presetTrigger.IsDirty());
}

TEST(MidiDataRZTest, SetupNumbersSelectTheirEntryOrTheSpare)
{
    const struct {
        uint8_t id;
        size_t entry;
    } cases[] = {{1, 0}, {3, 2}, {8, 7}, {0, 8}, {9, 8}, {16, 8}, {255, 8}};
    // One image serves all the rows, and four of them land on entry 8, so each row has to set up
    // its entry again.
    auto image = std::make_unique<MidiDataRZ>();
    for (const auto& row : cases) {
        // A fresh entry already has dataCurrent false. Setting it and clearing the sync flags
        // first means both checks below can pass only if the selection itself marked the entry
        // stale.
        image->setups[row.entry].dataCurrent = true;
        image->setups[row.entry].sync.ClearFieldChangedFlags();
        image->SetCurrentBaseSetupID(row.id);
        EXPECT_EQ(image->currentID, row.id);
        EXPECT_EQ(image->current, &image->setups[row.entry]) << "setup " << int(row.id);
        EXPECT_FALSE(image->current->dataCurrent) << "the newly current setup is stale";
        EXPECT_TRUE(image->current->sync.timebaseAddress.changed);
    }
}

TEST(MidiDataRZTest, ClearingTheImageMarksEverySetupButLeavesTriggersAndDirtyMarks)
{
    auto image = std::make_unique<MidiDataRZ>();
    // Setup 3 makes entry 2 current, so the spare is not current when the image is cleared.
    image->SetCurrentBaseSetupID(3);
    for (auto& setup : image->setups) {
        setup.dataCurrent = true;
        setup.smpte.ClearFieldChangedFlags();
        setup.mergeAssign[15].ClearFieldChangedFlags();
        setup.pedalType2.ClearFieldChangedFlags();
    }
    image->globalParameters.ClearFieldChangedFlags();
    // Changed flags and the dirty mark are cleared separately, so the end of the test can show
    // that the first came back and the second did not.
    image->globalParameters.ClearDirty();
    image->presetTrigger.ClearFieldChangedFlags();

    image->ClearAllDataCurrent();

    for (size_t entry = 0; entry < 8; ++entry) {
        const auto& setup = image->setups[entry];
        EXPECT_FALSE(setup.dataCurrent) << "entry " << entry;
        EXPECT_TRUE(setup.smpte.mtcRouting.changed) << "entry " << entry;
        EXPECT_TRUE(setup.mergeAssign[15].routing.changed) << "entry " << entry;
        EXPECT_TRUE(setup.pedalType2.upList.Elements()[93].changed) << "entry " << entry;
    }
    EXPECT_TRUE(image->setups[8].dataCurrent) << "the spare entry is cleared only while current";
    EXPECT_FALSE(image->setups[8].smpte.stripeState.changed);
    EXPECT_TRUE(image->globalParameters.machineCount.changed);
    EXPECT_TRUE(image->syncStatus.timebaseFlags1.changed);
    EXPECT_TRUE(image->memoryRemaining.bytesRemaining.changed);
    EXPECT_FALSE(image->presetTrigger.userTriggers.Elements()[0].changed);
    EXPECT_FALSE(image->globalParameters.IsDirty()) << "dirty marks belong to the senders";
}

TEST(MidiDataRZTest, SetupEntriesAndRoutingLanding)
{
    auto image = std::make_unique<MidiDataRZ>();
    EXPECT_EQ(image->SetupEntry(1), &image->setups[0]);
    EXPECT_EQ(image->SetupEntry(8), &image->setups[7]);
    // Out of range gives null here, where SetCurrentBaseSetupID falls back to the spare, so a
    // caller must check the pointer.
    EXPECT_EQ(image->SetupEntry(0), nullptr);
    EXPECT_EQ(image->SetupEntry(9), nullptr);

    image->SetCurrentBaseSetupID(2);
    // Setup 2 is entry 1. Port 0 finds index 1 and port 2 finds index 0 of its routing pair; other
    // ports give null.
    EXPECT_EQ(image->RoutingEntryForPort(0), &image->setups[1].rs422Routing[1]);
    EXPECT_EQ(image->RoutingEntryForPort(2), &image->setups[1].rs422Routing[0]);
    EXPECT_EQ(image->RoutingEntryForPort(1), nullptr);
    EXPECT_EQ(image->RoutingEntryForPort(8), nullptr);
}

} // namespace
