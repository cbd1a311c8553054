// Discovery of rack units and declared sync boxes among the objects of the
// MIDI setup.

#include "MidiPortSearcher.h"

#include "DiscoveryTestSetup.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace discovery_test;

namespace {

// The driver is registered anew for each test, and driver_ is usable only between SetUp and
// TearDown, so each test builds its own devices in its body.
class MidiPortSearcherTest : public ::testing::Test {
protected:
    void SetUp() override { driver_ = HandMadeDevicesDriver::Register(); }
    void TearDown() override { driver_->Unregister(); }

    // Every device the searcher yields, in order.
    static std::vector<OS_NewMidiParms> Walk()
    {
        // A new searcher starts each walk from the beginning. The same parms is passed to each
        // step and copied into the list, so a field the searcher left unwritten would show the
        // value of the step before.
        std::vector<OS_NewMidiParms> found;
        MidiPortSearcher searcher;
        OS_NewMidiParms parms;
        while (searcher.GetNextMidiBox(parms))
            found.push_back(parms);
        return found;
    }

    HandMadeDevicesDriver* driver_ = nullptr;
};

} // namespace

TEST(CompareCFStrsTest, ABeginsWithBUnitForUnit)
{
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    const Case cases[] = {
        {"Zerv Instruments", "Zerv Instruments", true},       // equal
        {"Zerv Instruments Europe", "Zerv Instruments", true}, // longer
        {"Zerv", "Zerv Instruments", false},                   // only the first word
        {"Digital brasca", "Digital Brasca", false},           // letter case differs
        {"A Zerv Instruments", "Zerv Instruments", false},     // not at the start
        {"anything", "", true},                                // empty prefix
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        EXPECT_EQ(CompareCFStrs(CFSTR(row.a), CFSTR(row.b)), row.expected);
    }
    // A null on either side gives false, unlike the empty prefix above, which matches anything.
    EXPECT_FALSE(CompareCFStrs(nullptr, CFSTR("x")));
    EXPECT_FALSE(CompareCFStrs(CFSTR("x"), nullptr));
}

TEST_F(MidiPortSearcherTest, OnlyOnlineRackUnitsAreCountedAndListedInDeviceOrder)
{
    struct Row {
        SInt32 type; // < 0: no type property
        bool offline;
        bool removeOffline; // the offline property cannot be read
        bool listed;
    };
    // Types 3, 5 and 6 are listed when online; 8, 9 and 10 are not, nor is a device with no type.
    // The three rows of type 5 differ only in their offline state: set, unreadable and clear, and
    // only the clear one is listed. An unreadable state thus counts as offline.
    const Row rows[] = {
        {3, false, false, true},  {5, true, false, false}, {8, false, false, false}, {9, false, false, false},
        {10, false, false, false}, {6, false, false, true}, {-1, false, false, false}, {5, false, true, false},
        {5, false, false, true},
    };
    std::vector<MIDIDeviceRef> expected;
    for (const Row& row : rows) {
        const MIDIDeviceRef device = driver_->AddDevice(row.type);
        if (row.offline)
            SetOffline(device, true);
        // Stops the test if the removal fails, since the row would otherwise be an ordinary online
        // device of type 5.
        if (row.removeOffline) {
            ASSERT_EQ(MIDIObjectRemoveProperty(device, kMIDIPropertyOffline), noErr);
        }
        if (row.listed)
            expected.push_back(device);
    }

    EXPECT_EQ(CountCompatibleDevs(), static_cast<int>(expected.size()));
    const std::vector<OS_NewMidiParms> found = Walk();
    // The sizes must match before the loop, which indexes expected and the three entries of types
    // by the positions in found.
    ASSERT_EQ(found.size(), expected.size());
    const uint32_t types[] = {3, 6, 5};
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].device, expected[i]);
        EXPECT_EQ(found[i].deviceType, types[i]);
        EXPECT_EQ(found[i].uniqueID, UniqueID(expected[i]));
        // A rack unit is handed on as a device without endpoints; the sync boxes in the last test
        // come the other way round.
        EXPECT_EQ(found[i].source, 0u);
        EXPECT_EQ(found[i].destination, 0u);
    }
}

TEST_F(MidiPortSearcherTest, NoDevicesYieldNothing)
{
    EXPECT_EQ(CountCompatibleDevs(), 0);
    EXPECT_TRUE(Walk().empty());
}

TEST_F(MidiPortSearcherTest, SyncBoxesAreFoundByTheirNamesWhenConnectedBothWays)
{
    // The rack is added before the hub, and that fixes the order expected below: sources are
    // searched in device order.
    const MIDIDeviceRef rack = driver_->AddDevice(zerv::kDeviceTypeRack5);
    const MIDIDeviceRef hub = driver_->AddDevice(zerv::kDeviceTypeHsd, "Hub");
    const ExternalDevice box = DeclareSyncBox();
    const ExternalDevice longerNames =
        DeclareExternalDevice("Second", "Zerv Instruments Europe", "Digital Brasca Plus");
    const ExternalDevice inputOnly = DeclareSyncBox("Input only");
    const ExternalDevice firstWordOnly = DeclareExternalDevice("Other", "Zerv", "Digital Brasca");
    const ExternalDevice wrongCase = DeclareExternalDevice("Case", "Zerv Instruments", "Digital brasca");
    const ExternalDevice synth = DeclareExternalDevice("Synth", "Maker", "Model");

    // The box hangs on the hub's two entities; its first source is replaced
    // by the later one.
    ConnectTo(EntitySource(hub, 0), box.sourceID);
    // One source names the box by endpoint ID and the other by device ID; both must lead to the
    // same box, so the match goes by device.
    ConnectTo(EntitySource(hub, 1), box.deviceID);
    ConnectTo(EntityDestination(hub, 1), box.destinationID);
    // The second box is listed by data: an unknown ID before its own, and a
    // partial ID after it that must not be read.
    std::vector<uint8_t> list = BigEndianID(synth.sourceID);
    const std::vector<uint8_t> own = BigEndianID(longerNames.sourceID);
    // The list is now 8 bytes, two big-endian IDs of 4 bytes each; the search must go past the
    // synth to reach the second.
    list.insert(list.end(), own.begin(), own.end());
    ConnectToData(EntitySource(rack, 1), list);
    std::vector<uint8_t> partial = BigEndianID(longerNames.destinationID);
    partial.insert(partial.end(), {0x12, 0x34});
    ConnectToData(EntityDestination(rack, 1), partial);
    // This box has the right names but only a source connection, so it must not be listed.
    ConnectTo(EntitySource(rack, 0), inputOnly.sourceID);
    ConnectTo(EntityDestination(hub, 0), firstWordOnly.destinationID);
    ConnectTo(EntityDestination(rack, 0), wrongCase.destinationID);

    EXPECT_TRUE(IsUniqueIDOurDevice(box.deviceID));
    EXPECT_TRUE(IsUniqueIDOurDevice(box.sourceID)) << "an endpoint reads its device's names";
    EXPECT_FALSE(IsUniqueIDOurDevice(firstWordOnly.deviceID));
    EXPECT_FALSE(IsUniqueIDOurDevice(wrongCase.deviceID));
    EXPECT_FALSE(IsUniqueIDOurDevice(synth.deviceID));
    EXPECT_FALSE(IsUniqueIDOurDevice(0x0BADF00D));

    std::vector<KBRDevice> boxes;
    GetKBRs(boxes);
    ASSERT_EQ(boxes.size(), 2u);
    // In order of first appearance over the sources: the rack comes first.
    EXPECT_EQ(boxes[0].uniqueID, longerNames.deviceID);
    EXPECT_EQ(boxes[0].source, EntitySource(rack, 1));
    EXPECT_EQ(boxes[0].destination, EntityDestination(rack, 1));
    EXPECT_EQ(boxes[1].uniqueID, box.deviceID);
    EXPECT_EQ(boxes[1].source, EntitySource(hub, 1));
    EXPECT_EQ(boxes[1].destination, EntityDestination(hub, 1));

    // Rack units first, then the boxes as type 7 with their endpoints.
    const std::vector<OS_NewMidiParms> found = Walk();
    // One rack and two boxes make 3. The hub is not listed itself, although connections on its
    // entities count.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].device, rack);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[1 + i].deviceType, static_cast<uint32_t>(zerv::kDeviceTypeSyncBox));
        // A box has no device reference here and is known by its unique ID and endpoints; the 1 +
        // i skips the rack at index 0.
        EXPECT_EQ(found[1 + i].device, 0u);
        EXPECT_EQ(found[1 + i].uniqueID, boxes[i].uniqueID);
        EXPECT_EQ(found[1 + i].source, boxes[i].source);
        EXPECT_EQ(found[1 + i].destination, boxes[i].destination);
    }
}
