// The MIDI manager: its client and ports, the first fill of the list, and the
// rebuilds that notifications ask for, run only once no nested run of the
// main loop is under way.

#include "MidiMgr.h"
#include "RackAndSyncBoxRoots.h"

#include "DiscoveryTestSetup.h"
#include "MainLoopPump.h"
#include "MediatorRunLoop.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace discovery_test;

namespace {

class TestMgr : public MidiMgr {
public:
    TestMgr() : MidiMgr(RackAndSyncBoxRoots()) {}
    void InterfaceListChanged() override
    {
        ++changes;
        if (onChange)
            onChange();
    }
    int changes = 0;
    std::function<void()> onChange;
};

// A second client of the MIDI services that counts the notifications it is
// posted, so a test knows that the manager has been posted them too.
class NotificationCounter {
public:
    NotificationCounter() { MIDIClientCreate(CFSTR("counter"), &NotificationCounter::Count, this, &client_); }
    ~NotificationCounter() { MIDIClientDispose(client_); }
    NotificationCounter(const NotificationCounter&) = delete;
    NotificationCounter& operator=(const NotificationCounter&) = delete;

    int setupChanges = 0;

private:
    static void Count(const MIDINotification* message, void* refCon)
    {
        if (message->messageID == kMIDIMsgSetupChanged)
            ++static_cast<NotificationCounter*>(refCon)->setupChanges;
    }
    MIDIClientRef client_ = 0;
};

// How long a test listens after the last notification before it concludes
// that no further rebuild comes.
constexpr double kQuietSeconds = 0.3;
constexpr uint32_t kQuietMs = 300;

// Inside a nested run: runs the loop in the mediator's pacing steps until the
// counter has seen a setup change since seen (at most 10 s), then a quiet
// period more.
void WaitInsideForSetupChange(const NotificationCounter& counter, int seen)
{
    constexpr uint32_t kStepMs = 20;
    constexpr int kMostSteps = 500;
    for (int step = 0; step < kMostSteps && counter.setupChanges <= seen; ++step)
        SleepAndRunLoop(kStepMs);
    SleepAndRunLoop(kQuietMs);
}

class MidiMgrTest : public ::testing::Test {
protected:
    void SetUp() override { driver_ = HandMadeDevicesDriver::Register(); }
    void TearDown() override
    {
        manager_.reset();
        counter_.reset();
        driver_->Unregister();
        main_loop_pump::RunFor(0);
    }

    // The manager, opened as the application opens it.
    void OpenFromTheLoop()
    {
        counter_ = std::make_unique<NotificationCounter>();
        manager_ = std::make_unique<TestMgr>();
        ASSERT_TRUE(discovery_test::OpenFromTheLoop(*manager_));
    }

    // Runs the loop until the counter has seen a setup change since seen,
    // then a quiet period more.
    void SettleAfter(int seen)
    {
        EXPECT_TRUE(main_loop_pump::RunUntil([&] { return counter_->setupChanges > seen; }));
        main_loop_pump::RunFor(kQuietSeconds);
    }

    HandMadeDevicesDriver* driver_ = nullptr;
    std::unique_ptr<NotificationCounter> counter_;
    std::unique_ptr<TestMgr> manager_;
};

} // namespace

TEST_F(MidiMgrTest, TheClientAndItsPortsAreNamedAfterTheApplication)
{
    EXPECT_EQ(MidiMgr::ClientName(), "com.zerv.Tempolaris");
    EXPECT_EQ(MidiMgr::InputPortName(), "com.zerv.Tempolaris.input");
    EXPECT_EQ(MidiMgr::OutputPortName(), "com.zerv.Tempolaris.output");
}

TEST_F(MidiMgrTest, OpenCreatesThePortsAndFillsTheListOnce)
{
    driver_->AddDevice(zerv::kDeviceTypeRack5);
    driver_->AddDevice(zerv::kDeviceTypeRack6);
    OpenFromTheLoop();
    EXPECT_EQ(manager_->changes, 1);
    ASSERT_NE(manager_->GetInterfaceList(), nullptr);
    EXPECT_EQ(manager_->GetInterfaceList()->GetNumInterfaces(), 2u);
    const OS_OpenParms ports = manager_->GetMidiPortOpenParams();
    EXPECT_NE(ports.inputPort, 0u);
    EXPECT_NE(ports.outputPort, 0u);
    EXPECT_NE(ports.inputPort, ports.outputPort);

    manager_->Close();
    EXPECT_EQ(manager_->GetMidiPortOpenParams().inputPort, 0u);
    EXPECT_EQ(manager_->GetMidiPortOpenParams().outputPort, 0u);
}

TEST_F(MidiMgrTest, ChangesOfTheDevicesOrOfANameRebuildOnceAndOtherPropertiesDoNot)
{
    const MIDIDeviceRef first = driver_->AddDevice(zerv::kDeviceTypeRack5);
    const MIDIDeviceRef hub = driver_->AddDevice(zerv::kDeviceTypeHsd, "Hub");
    OpenFromTheLoop();
    struct Step {
        const char* name;
        std::function<void()> change;
        int rebuilds;
        uint32_t listed;
    };
    MIDIDeviceRef added = 0;
    ExternalDevice box;
    const Step steps[] = {
        {"a unit is added", [&] { added = driver_->AddDevice(zerv::kDeviceTypeRack3); }, 1, 2},
        {"another property changes",
         [&] { MIDIObjectSetIntegerProperty(first, CFSTR("com_zerv_Unrelated"), 1); }, 0, 2},
        {"a unit is renamed", [&] { Rename(first, "Renamed"); }, 1, 2},
        {"a unit is swapped for another at once, the count staying the same",
         [&] {
             driver_->AddDevice(zerv::kDeviceTypeRack6);
             SetOffline(added, true);
         },
         1, 2},
        {"a unit goes offline", [&] { SetOffline(first, true); }, 1, 1},
        {"a sync box is connected both ways",
         [&] {
             box = DeclareSyncBox();
             ConnectTo(EntitySource(hub, 1), box.sourceID);
             ConnectTo(EntityDestination(hub, 1), box.destinationID);
         },
         1, 2},
        {"the sync box is recabled",
         [&] {
             ConnectTo(EntitySource(hub, 0), box.sourceID);
             MIDIObjectRemoveProperty(EntitySource(hub, 1), kMIDIPropertyConnectionUniqueID);
         },
         1, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = manager_->changes;
        const int seen = counter_->setupChanges;
        step.change();
        SettleAfter(seen);
        EXPECT_EQ(manager_->changes - before, step.rebuilds);
        EXPECT_EQ(manager_->GetInterfaceList()->GetNumInterfaces(), step.listed);
    }
}

TEST_F(MidiMgrTest, AChangeDuringAPacingWaitRebuildsOnceAfterTheWait)
{
    const MIDIDeviceRef unit = driver_->AddDevice(zerv::kDeviceTypeRack5);
    OpenFromTheLoop();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"added", [&] { driver_->AddDevice(zerv::kDeviceTypeRack6); }},
        {"renamed", [&] { Rename(unit, "Renamed"); }},
        {"removed", [&] { SetOffline(unit, true); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const int before = manager_->changes;
        int duringWait = -1;
        bool waited = false;
        RunLaterOnMainLoop([&] {
            const int seen = counter_->setupChanges;
            row.change();
            // The mediator's pacing wait, long enough for every notification
            // of the change to be delivered inside it.
            WaitInsideForSetupChange(*counter_, seen);
            duringWait = manager_->changes - before;
            waited = true;
        });
        ASSERT_TRUE(main_loop_pump::RunUntil([&] { return waited; }));
        EXPECT_EQ(duringWait, 0) << "nothing is rebuilt inside the wait";
        EXPECT_TRUE(main_loop_pump::RunUntil([&] { return manager_->changes > before; }));
        main_loop_pump::RunFor(kQuietSeconds);
        EXPECT_EQ(manager_->changes - before, 1);
    }
}

TEST_F(MidiMgrTest, AChangeWhileTheListIsAnnouncedMakesExactlyOneMoreRebuild)
{
    OpenFromTheLoop();
    ASSERT_EQ(manager_->changes, 1);
    bool changedInside = false;
    manager_->onChange = [&] {
        if (changedInside)
            return;
        changedInside = true;
        // A handler that runs the loop (a message box, say) while two units
        // arrive one after the other.
        const int seen = counter_->setupChanges;
        driver_->AddDevice(zerv::kDeviceTypeRack5);
        driver_->AddDevice(zerv::kDeviceTypeRack6);
        WaitInsideForSetupChange(*counter_, seen);
    };
    const int seen = counter_->setupChanges;
    driver_->AddDevice(zerv::kDeviceTypeRack3);
    SettleAfter(seen);
    EXPECT_TRUE(main_loop_pump::RunUntil([&] { return manager_->changes >= 3; }));
    main_loop_pump::RunFor(kQuietSeconds);
    EXPECT_EQ(manager_->changes, 3) << "the first rebuild, then one for everything that came meanwhile";
    EXPECT_EQ(manager_->GetInterfaceList()->GetNumInterfaces(), 3u);
}
