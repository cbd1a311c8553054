// The interface list: one root per discovered device, rebuilt on request,
// with build failures shown once and no announcement after them.

#include "MidiInterfaceList.h"

#include "DiscoveryTestDialogs.h"
#include "DiscoveryTestSetup.h"
#include "RackAndSyncBoxRoots.h"
#include "RackDeviceRoots.h"
#include "TempolarisError.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace discovery_test;

namespace {

class ListWatcher : public MidiInterfaceListProvider::Listener {
public:
    void InterfaceListChanged() override { ++changes; }
    int changes = 0;
};

class MidiInterfaceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ForgetShownAlerts();
        driver_ = HandMadeDevicesDriver::Register();
    }
    void TearDown() override
    {
        // The list is null when a test stops before MakeList. The watcher leaves first, because
        // dropping this reference may destroy the list.
        if (list_ != nullptr) {
            watcher_.CancelDepandancy(list_);
            list_->RemoveReference();
        }
        DetachEmulatedUnits(attachment_, "interface-list-units");
        driver_->Unregister();
        ForgetShownAlerts();
    }

    // Call at most once per test: list_ holds the one list that TearDown releases. The watcher is
    // attached before any ResetAll, so the first fill is counted too.
    MidiInterfaceList& MakeList(DeviceRootFactory roots = RackDeviceRoots())
    {
        list_ = new MidiInterfaceList(std::move(roots));
        watcher_.DependUpon(list_);
        return *list_;
    }

    HandMadeDevicesDriver* driver_ = nullptr;
    hardware::RackAttachment* attachment_ = nullptr;
    MidiInterfaceList* list_ = nullptr;
    ListWatcher watcher_;
};

// A root maker whose second root fails with the test's exception.
int sRootsAsked = 0;
// Has to be set before ResetAll asks for the second root; calling it empty would throw
// std::bad_function_call instead of the row's exception.
std::function<void()> sFailure;

// Calls are counted over all device types. Only the second one fails; the first and any later one
// go to the normal rack maker.
MidiInterfaceProvider* FailingSecondRoot(const OS_NewMidiParms& parms)
{
    if (++sRootsAsked == 2)
        sFailure();
    return RackDeviceRoots().MakeRoot(parms);
}

// One maker serves all three types, so the second device fails whichever of them it has.
DeviceRootFactory RootsFailingSecond()
{
    DeviceRootFactory roots;
    for (uint32_t type : {zerv::kDeviceTypeRack3, zerv::kDeviceTypeRack5, zerv::kDeviceTypeRack6})
        roots.Register(type, &FailingSecondRoot);
    return roots;
}

} // namespace

TEST_F(MidiInterfaceListTest, OnlineUnitsOfTypes356AreListedInDeviceOrderThenTheSyncBoxesAndOfflineOnesAreNot)
{
    attachment_ = AttachEmulatedUnits("interface-list-units");
    ASSERT_NE(attachment_, nullptr);
    // Its type is one that is listed, so being offline is what has to keep it out.
    const MIDIDeviceRef offline = driver_->AddDevice(zerv::kDeviceTypeRack5, "Unplugged");
    SetOffline(offline, true);
    // A declared sync box is listed after the rack units.
    const MIDIDeviceRef hub = driver_->AddDevice(zerv::kDeviceTypeHsd, "Hub");
    const ExternalDevice box = DeclareSyncBox();
    // Source and destination are both cabled to the hub's entity 1. The hub gets no root of its
    // own: the expected IDs name only the three units and the box.
    ConnectTo(EntitySource(hub, 1), box.sourceID);
    ConnectTo(EntityDestination(hub, 1), box.destinationID);

    MidiInterfaceList& list = MakeList(RackAndSyncBoxRoots());
    list.ResetAll();

    EXPECT_EQ(watcher_.changes, 1);
    ASSERT_EQ(list.GetNumInterfaces(), 4u);
    const uint32_t types[] = {3, 5, 6, 7};
    const uint32_t sources[] = {8, 8, 4, 2};
    const SInt32 ids[] = {UniqueID(attachment_->device(0)), UniqueID(attachment_->device(1)),
                          UniqueID(attachment_->device(2)), box.deviceID};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        MidiInterfaceProvider* root = list.GetNthMidiInterface(i);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->GetDeviceInfo()->type, types[i]);
        EXPECT_EQ(root->GetDeviceInfo()->numSources, sources[i]);
        EXPECT_EQ(root->GetDeviceInfo()->uniqueID, ids[i]);
    }
    EXPECT_NE(list.GetNthMidiInterface(3)->GetVideo(), nullptr) << "the sync box's root";
    EXPECT_EQ(list.GetNthMidiInterface(4), nullptr) << "one past the last root";
    EXPECT_TRUE(ShownAlertTexts().empty());
}

TEST_F(MidiInterfaceListTest, NoDevicesGiveAnEmptyListAnnouncedOnce)
{
    MidiInterfaceList& list = MakeList();
    list.ResetAll();
    EXPECT_EQ(watcher_.changes, 1);
    EXPECT_EQ(list.GetNumInterfaces(), 0u);
    EXPECT_EQ(list.GetNthMidiInterface(0), nullptr);
}

TEST_F(MidiInterfaceListTest, ARootThatFailsIsShownOnceKeepsTheEarlierRootsAndAnnouncesNothing)
{
    struct Case {
        const char* name;
        std::function<void()> failure;
        std::vector<std::string> alerts;
    };
    // The last row throws as well, but code 0 shows no alert, while the build still counts as
    // failed.
    const Case cases[] = {
        {"console error", [] { throw TempolarisError(6); },
         {"Tempolaris Error: The Device could not be opened."}},
        {"other exception", [] { throw 42; }, {"Tempolaris Error: The operation specified was unsuccessful."}},
        {"code 0", [] { throw TempolarisError(0); }, {}},
    };
    for (SInt32 type : {3, 5, 6})
        driver_->AddDevice(type);
    MidiInterfaceList& list = MakeList(RootsFailingSecond());
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ForgetShownAlerts();
        // Without this reset the counter would already be past its trigger in the second row, and
        // nothing would fail.
        sRootsAsked = 0;
        sFailure = row.failure;
        watcher_.changes = 0;
        list.ResetAll();
        // Three devices but one root: the build stops at the failure. Had it gone on to the third
        // device, there would be 2.
        EXPECT_EQ(list.GetNumInterfaces(), 1u);
        EXPECT_EQ(watcher_.changes, 0);
        EXPECT_EQ(ShownAlertTexts(), row.alerts);
    }
    sFailure = nullptr;
}

TEST_F(MidiInterfaceListTest, ARebuildDropsOnlyTheListsReferences)
{
    // Added as 6, then 3, so that index 1 being type 3 below shows device order, not order by
    // type.
    driver_->AddDevice(zerv::kDeviceTypeRack6);
    driver_->AddDevice(zerv::kDeviceTypeRack3);
    MidiInterfaceList& list = MakeList();
    list.ResetAll();
    ASSERT_EQ(list.GetNumInterfaces(), 2u);
    MidiInterfaceProvider* held = list.GetNthMidiInterface(1);
    held->AddReference();
    // One reference is the list's, the other the test's.
    ASSERT_EQ(held->ReferenceCount(), 2u);

    list.ResetAll();
    EXPECT_EQ(list.GetNumInterfaces(), 2u);
    // The old root is still alive through the test's reference, so a new one cannot have taken its
    // address and the pointers can be compared.
    EXPECT_NE(list.GetNthMidiInterface(1), held) << "every root is built afresh";
    EXPECT_EQ(held->ReferenceCount(), 1u);
    EXPECT_EQ(held->GetDeviceInfo()->type, 3u) << "a root held elsewhere lives on";
    held->RemoveReference();

    list.ClearList();
    EXPECT_EQ(list.GetNumInterfaces(), 0u);
    // The two ResetAll calls account for both changes.
    EXPECT_EQ(watcher_.changes, 2) << "clearing announces nothing";
}
