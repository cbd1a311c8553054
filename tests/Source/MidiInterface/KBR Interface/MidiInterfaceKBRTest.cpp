// The sync box's root: what it answers, what it forwards, and the order in
// which it lets its providers and its mediator go.

#include "SyncBoxRig.h"

#include "ByteCompare.h"
#include "SMPTEEngineKBR.h"
#include "TransportKBR.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace syncbox_rig;

TEST(MidiInterfaceKBRTest, TheBoxHasNoPresetsKnobsPedalsOrMemoryButAVideoOverlay)
{
    SyncBoxRig rig;
    MidiInterfaceKBR& root = rig.root();
    // Callers have to allow for null from these three getters.
    EXPECT_EQ(nullptr, root.GetBaseSetups());
    EXPECT_EQ(nullptr, root.GetKnobs());
    EXPECT_EQ(nullptr, root.GetPedals());
    EXPECT_EQ(0, root.GetMemoryRemaining());
    EXPECT_NE(nullptr, root.GetVideo());
    EXPECT_NE(nullptr, root.GetSMPTEEngine());
    EXPECT_NE(nullptr, root.GetTransport());
    EXPECT_EQ(zerv::kDeviceTypeSyncBox, static_cast<int32_t>(root.GetDeviceInfo()->type));
    EXPECT_EQ(2u, root.GetDestinations()->GetNumDests());
    EXPECT_EQ(2u, root.GetSourceList()->GetNumSources());
    // Both cables report an empty channel map, no muting and no routing to their own output.
    for (uint8_t cable = 0; cable < 2; ++cable) {
        EXPECT_EQ(0, root.GetSourceList()->GetChannelMap(cable, 0));
        EXPECT_EQ(0, root.GetDestinations()->GetMuting(cable));
        EXPECT_FALSE(root.GetSourceList()->IsInputRoutedToOutput(cable, cable));
    }
    char name[64];
    root.GetDeviceString(name, sizeof name);
    EXPECT_STREQ("Digital Brasca", name) << "the external device's name";
    // Filled with a known letter so that any byte written by GetPortString shows, a terminator
    // included.
    char port[8];
    std::memset(port, 'x', sizeof port);
    root.GetPortString(0, true, port, sizeof port);
    // The buffer holds no terminating zero, so both strings are built with an explicit length.
    EXPECT_EQ(std::string(8, 'x'), std::string(port, sizeof port)) << "left as the caller passed it";
}

TEST(MidiInterfaceKBRTest, TheFamilyRegistersItsRootForTheSyncBoxTypeAlone)
{
    DeviceRootFactory roots;
    MidiInterfaceKBR::RegisterRoots(roots);
    // A type that this family does not register gives null, not a root of some default kind.
    for (const int32_t type : {zerv::kDeviceTypeRack3, zerv::kDeviceTypeRack5, zerv::kDeviceTypeRack6,
                               zerv::kDeviceTypeHsd}) {
        SCOPED_TRACE(type);
        OS_NewMidiParms parms;
        parms.deviceType = static_cast<uint32_t>(type);
        EXPECT_EQ(roots.MakeRoot(parms), nullptr);
    }
    // The rig's roots come from this registration; one of them is the box's.
    SyncBoxRig rig;
    EXPECT_EQ(zerv::kDeviceTypeSyncBox, static_cast<int32_t>(rig.root().GetDeviceInfo()->type));
}

TEST(MidiInterfaceKBRTest, InitSendsTheIdentityRequestAndCodesButOneAreForwarded)
{
    SyncBoxRig rig;
    // Init only starts the exchange; the replies come later, so the test waits for the first code
    // and then for quiet.
    rig.root().Init();
    ASSERT_TRUE(RunUntil([&] { return !rig.progress().codes.empty(); }));
    rig.Settle();
    const std::vector<Bytes> sent = rig.Received();
    ASSERT_FALSE(sent.empty());
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), sent.front());
    EXPECT_GE(rig.progress().Count(kInterfaceDataCurrent), 1u);
    EXPECT_GE(rig.progress().Count(kInterfaceProgressTick), 1u);
    // Given to the root directly, so the zero count below means that the root held it back and not
    // that nobody sent it.
    rig.root().AsyncronousOperationMsg(kInterfaceAllSetupsRead);
    EXPECT_EQ(0u, rig.progress().Count(kInterfaceAllSetupsRead));
}

TEST(MidiInterfaceKBRTest, RestoringFactoryDefaultsResetsTheBoxAndReadsItBack)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    // Changes the box behind the mediator's back, so only the second Refresh can bring 0x0A into
    // the list.
    rig.WithBox([](hardware::SyncBox& box) { box.memory().set({0x01, 0x32, 0x40}, {0x0A}); });
    ASSERT_TRUE(rig.Refresh());
    EXPECT_EQ(0x0A, GetPropertyDataAt(kGSPathSyncMode, rig.mediator().propertyList, 0));
    // The two refreshes have already raised this count, so the wait below looks for an increase
    // and not merely for a count above zero.
    const size_t before = rig.progress().Count(kInterfaceDataCurrent);
    rig.root().RestoreFactoryDefaults();
    ASSERT_TRUE(RunUntil([&] { return rig.progress().Count(kInterfaceDataCurrent) > before; }));
    rig.Settle();
    // Checked at both ends: the box is back at 0x01, and the list agrees because it was read again
    // after the reset.
    EXPECT_BYTES_EQ(Bytes{0x01}, rig.BoxData({0x01, 0x32, 0x40}));
    EXPECT_EQ(0x01, GetPropertyDataAt(kGSPathSyncMode, rig.mediator().propertyList, 0)) << "read back after the 'S'";
}

TEST(MidiInterfaceKBRTest, ATransportKeptAfterItsRootWentStillHasItsEngine)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    // The rig gives up its root here, so the test must drop the reference itself.
    MidiInterfaceKBR* root = rig.ReleaseRoot();
    TransportProvider* transport = root->GetTransport();
    // Taken before the root is let go; otherwise the transport could go with it and the pointer
    // would dangle.
    transport->AddReference();
    root->RemoveReference();
    ASSERT_EQ(2u, transport->GetNumMDMs());
    // The offset's rate comes from the engine, which the root let go.
    transport->SetRequestedOffset(1, MakeSyncCount(0, 0, 16, 0));
    // The requested offset reads back as 16 seconds only once the machine has answered, so it is
    // polled and not compared at once.
    ASSERT_TRUE(RunUntil([&] { return transport->GetRequestedOffset(1) == MakeSyncCount(0, 0, 16, 0); }))
        << "the machine confirms it";
    // Balances the AddReference above, and comes after the last use of the transport.
    transport->RemoveReference();
}
