// The rack device root against the emulated units (types 3, 5 and 6) behind
// the in-process MIDI services, found and built by the MIDI manager as the
// application does.

#include "MidiInterfaceRZ.h"

#include "ConfigurationTestFiles.h"
#include "DiscoveryTestSetup.h"
#include "MainLoopPump.h"
#include "MediatorTestRig.h"
#include "MidiMgr.h"
#include "RackDeviceRoots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using mediator_test::MemoryStream;
using mediator_test::ShownErrors;
using main_loop_pump::RunFor;
using main_loop_pump::RunUntil;

// A manager that builds rack roots from RackDeviceRoots and ignores list changes, so no window
// code is needed.
class QuietMgr : public MidiMgr {
public:
    QuietMgr() : MidiMgr(RackDeviceRoots()) {}
    void InterfaceListChanged() override {}
};

// What a device window hears from its root.
class RootListener : public MidiInterfaceProvider::Listener {
public:
    void SaveComplete(CStream* stream) override { saves.push_back(stream); }
    void MidiInterfaceMsg(uint32_t code) override
    {
        codes.push_back(code);
        // The code is stored before the hook runs, so Heard already finds it there. The hook may
        // unlink this listener or release the root, so nothing here touches the root afterwards.
        if (onCode)
            onCode(code);
    }
    void MemoryRemainingChanged(uint16_t bytes) override { memory.push_back(bytes); }
    void PanicHit(bool on) override { panics.push_back(on); }
    void ProviderDying(Provider*) override { rootGone = true; }

    bool Heard(uint32_t code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    std::vector<CStream*> saves;
    std::vector<uint32_t> codes;
    std::vector<uint16_t> memory;
    std::vector<bool> panics;
    std::function<void(uint32_t)> onCode;
    bool rootGone = false;
};

class RootTest : public ::testing::Test {
protected:
    // Publishes the units, opens the manager from the loop and takes unit n's
    // root as a device window does: its own reference, a listener, the port
    // opened with the manager's ports.
    void Start(size_t unit)
    {
        // The same index picks the unit in the attachment and the interface in the manager's list,
        // so the two must stay in the same order. The units are attached before the manager opens,
        // because opening is what finds them.
        unit_ = unit;
        attachment_ = discovery_test::AttachEmulatedUnits("root-test-units");
        ASSERT_NE(attachment_, nullptr);
        manager_ = std::make_unique<QuietMgr>();
        ASSERT_TRUE(discovery_test::OpenFromTheLoop(*manager_));
        ASSERT_EQ(manager_->GetInterfaceList()->GetNumInterfaces(), 3u);
        root_ = dynamic_cast<MidiInterfaceRZ*>(manager_->GetInterfaceList()->GetNthMidiInterface(unit));
        ASSERT_NE(root_, nullptr);
        // This reference keeps root_ valid even after a test clears the manager's list. TearDown
        // gives it back, unless the test released it and set root_ to null.
        root_->AddReference();
        // Linked before the port opens, so a message raised by the opening would be recorded too.
        listener_.DependUpon(root_);
        root_->GetMidiPort()->Open(manager_->GetMidiPortOpenParams());
    }

    void TearDown() override
    {
        // Null when Start stopped early at a failed assertion or when the test let the root go
        // itself. TearDown runs in both cases.
        if (root_ != nullptr) {
            // Unlink first: the release may be the last one, and the pointer must not be used
            // after it.
            listener_.CancelDepandancy(root_);
            root_->RemoveReference();
        }
        manager_.reset();
        // Gives the loop a turn after the manager has gone, so that work already queued can run
        // while the units are still attached.
        RunFor(0);
        discovery_test::DetachEmulatedUnits(attachment_, "root-test-units");
    }

    // The cast result is dereferenced unchecked, so call this only after Start has succeeded and
    // while root_ is set.
    MIDIMediatorRZ& Mediator() { return *dynamic_cast<MIDIMediatorRZ*>(root_->GetMidiPort()); }

    // Reads one value out of the emulated unit inside withUnit and returns it by value, so no
    // reference into the unit leaves the callback.
    template <class Result>
    Result FromUnit(const std::function<Result(hardware::RackUnit&)>& read)
    {
        Result result{};
        attachment_->withUnit(unit_, [&](hardware::RackUnit& unit) { result = read(unit); });
        return result;
    }

    // Starts a full read and runs the loop until the data-current code arrives. Heard searches
    // every code since the last clear, so a second call in one test would return at once unless
    // codes is emptied first.
    bool Refresh()
    {
        root_->Init();
        return RunUntil([&] { return listener_.Heard(kInterfaceMsgDataCurrent); });
    }

    size_t unit_ = 0;
    hardware::RackAttachment* attachment_ = nullptr;
    std::unique_ptr<QuietMgr> manager_;
    MidiInterfaceRZ* root_ = nullptr;
    RootListener listener_;
};

// The parameter is the unit's index, not its type: 0, 1 and 2 stand for types 3, 5 and 6.
class RootPerTypeTest : public RootTest, public ::testing::WithParamInterface<size_t> {};

INSTANTIATE_TEST_SUITE_P(Types356, RootPerTypeTest, ::testing::Values(0u, 1u, 2u));

} // namespace

TEST_P(RootPerTypeTest, InitReadsTheUnitToDataCurrentThroughTheRootsProviders)
{
    Start(GetParam());
    const uint32_t types[] = {3, 5, 6};
    EXPECT_EQ(root_->GetDeviceInfo()->type, types[GetParam()]);
    EXPECT_NE(root_->GetBaseSetups(), nullptr);
    EXPECT_NE(root_->GetDestinations(), nullptr);
    EXPECT_NE(root_->GetKnobs(), nullptr);
    EXPECT_NE(root_->GetPedals(), nullptr);
    EXPECT_NE(root_->GetSMPTEEngine(), nullptr);
    EXPECT_NE(root_->GetSourceList(), nullptr);
    EXPECT_NE(root_->GetTransport(), nullptr);
    EXPECT_EQ(root_->GetVideo(), nullptr) << "rack units have no video overlay";

    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(listener_.Heard(kInterfaceMsgProgressTick)) << "progress ticks are passed on";
    // The root keeps this code to itself; listeners learn of the finished read from the
    // data-current code instead.
    EXPECT_FALSE(listener_.Heard(kInterfaceMsgAllDataRead));
    EXPECT_EQ(root_->GetMemoryRemaining(),
              FromUnit<uint16_t>([](hardware::RackUnit& unit) { return unit.memory().memoryRemaining(); }));
    EXPECT_EQ(root_->GetDestinations()->GetNumDests(), root_->GetDeviceInfo()->numDests);
}

TEST_P(RootPerTypeTest, ASaveWritesTheWholeFileOnceTheSetupsAreReadAndAnnouncesItOnce)
{
    Start(GetParam());
    ASSERT_TRUE(Refresh());
    // Indexed by unit like the types: 9257 bytes for type 3, 10865 for type 5 and 7777 for type 6.
    const size_t sizes[] = {9257, 10865, 7777};
    MemoryStream file;
    MemoryStream second;
    // This call only starts the read; the file is written after it. The stream must therefore live
    // until SaveComplete hands it back or the save is abandoned.
    root_->SaveInterfaceConfiguration(&file);
    EXPECT_TRUE(root_->IsSavePending());
    try {
        // The refusal comes as an exception, so the next line is reached only if the second save
        // was wrongly accepted. The first save must come through unharmed, which the checks below
        // confirm.
        root_->SaveInterfaceConfiguration(&second);
        ADD_FAILURE() << "a second save while one is pending is refused";
    } catch (const TempolarisError& error) {
        EXPECT_EQ(error.code, kErrorSaveAlreadyPending);
    }
    ASSERT_TRUE(RunUntil([&] { return !listener_.saves.empty(); }));
    // Runs on past the first announcement so that a repeated one would show up in saves.
    RunFor(0.2);
    ASSERT_EQ(listener_.saves, std::vector<CStream*>{&file});
    EXPECT_FALSE(root_->IsSavePending());
    ASSERT_EQ(file.bytes().size(), sizes[GetParam()]);
    // Sixteen bytes are the 15 characters and the terminating zero, so the zero is part of the
    // file format.
    EXPECT_EQ(0, std::memcmp(file.bytes().data(), "ZERV Tempolaris", 16));
    EXPECT_EQ(file.bytes()[16], 2);
    EXPECT_EQ(file.bytes()[18], root_->GetDeviceInfo()->type);
    EXPECT_TRUE(second.bytes().empty());

    // A later full read finds no pending save and writes nothing.
    const size_t codesBefore = listener_.codes.size();
    // Goes straight to the mediator, past the root's save, so the read ends with no stream
    // waiting.
    Mediator().BeginGetAllData();
    ASSERT_TRUE(RunUntil([&] { return !Mediator().gettingAllData; }));
    RunFor(0.2);
    EXPECT_EQ(listener_.saves.size(), 1u);
    EXPECT_EQ(file.bytes().size(), sizes[GetParam()]);
    EXPECT_GT(listener_.codes.size(), codesBefore);
}

TEST_P(RootPerTypeTest, AnAbandonedSaveFinishesItsReadWithoutTouchingTheStream)
{
    Start(GetParam());
    ASSERT_TRUE(Refresh());
    const uint32_t activeBefore = Mediator().currentID;
    auto abandoned = std::make_unique<MemoryStream>();
    CStream* const gone = abandoned.get();
    root_->SaveInterfaceConfiguration(gone);
    // Neither null nor a stream that is not pending may cancel the save; only the pending pointer
    // itself does.
    root_->AbandonSaveInterfaceConfiguration(nullptr);
    MemoryStream stranger;
    root_->AbandonSaveInterfaceConfiguration(&stranger);
    EXPECT_TRUE(root_->IsSavePending()) << "only the pending stream abandons the save";
    root_->AbandonSaveInterfaceConfiguration(gone);
    EXPECT_FALSE(root_->IsSavePending());
    // Its owner deletes it at once; the read must never reach it (ASan).
    abandoned.reset();
    // Abandoning drops only the stream. The read runs to its end, because it still has to put the
    // unit back on the setup it left.
    ASSERT_TRUE(Mediator().gettingAllData) << "the read goes on";
    ASSERT_TRUE(RunUntil([&] { return !Mediator().gettingAllData; }));
    RunFor(0.2);
    EXPECT_TRUE(listener_.saves.empty()) << "no SaveComplete for an abandoned stream";
    EXPECT_EQ(Mediator().currentID, activeBefore) << "the read leaves the unit on its setup";

    // The next save works as ever.
    MemoryStream next;
    root_->SaveInterfaceConfiguration(&next);
    ASSERT_TRUE(RunUntil([&] { return !listener_.saves.empty(); }));
    EXPECT_EQ(listener_.saves, std::vector<CStream*>{&next});
    EXPECT_FALSE(next.bytes().empty());
}

TEST_F(RootTest, ASaveAskedWhileAnAbandonedReadRunsStartsTheWalkOverAndRestoresTheFirstSetup)
{
    Start(1);
    ASSERT_TRUE(Refresh());
    const uint32_t activeBefore = Mediator().currentID;
    // The hook below waits for setup 3 or later. With the starting setup under 3, reaching that
    // number proves the walk has moved on, and a wrong restore would differ from activeBefore.
    ASSERT_LT(activeBefore, 3u) << "the unit starts on a setup the walk passes later";
    auto abandoned = std::make_unique<MemoryStream>();
    MemoryStream next;
    bool tookOver = false;
    // Part way into the walk over the setups (at a progress tick, which comes
    // however fast the unit answers), the save is abandoned and another is
    // asked for: restarting the walk there would restore the setup the walk
    // had reached instead of the one active before it.
    listener_.onCode = [&](uint32_t) {
        // The hook runs for each code, and the restarted walk passes setup 3 again. Without
        // tookOver it would ask for a save while one is pending, which throws.
        if (tookOver || !Mediator().gettingAllData || Mediator().currentID < 3)
            return;
        tookOver = true;
        root_->AbandonSaveInterfaceConfiguration(abandoned.get());
        // Deleted inside the callback, while the old read is still in progress, so any later use
        // of the stream would touch freed memory.
        abandoned.reset();
        root_->SaveInterfaceConfiguration(&next);
        EXPECT_TRUE(root_->IsSavePending());
    };
    root_->SaveInterfaceConfiguration(abandoned.get());
    ASSERT_TRUE(RunUntil([&] { return !listener_.saves.empty(); }));
    // The hook captures locals by reference and listener_ outlives them, so it is removed before
    // the test ends.
    listener_.onCode = nullptr;
    EXPECT_TRUE(tookOver);
    RunFor(0.2);
    EXPECT_EQ(listener_.saves, std::vector<CStream*>{&next});
    EXPECT_EQ(next.bytes().size(), 10865u) << "the whole file";
    EXPECT_EQ(Mediator().currentID, activeBefore);
}

TEST_F(RootTest, ASaveAfterAnAbandonedReadThatLostItsReplyCompletes)
{
    Start(1);
    ASSERT_TRUE(Refresh());
    const uint32_t activeBefore = Mediator().currentID;
    // The unit falls silent part way into the walk (at a progress tick, which
    // comes however fast the unit answers): the read waits for good.
    auto abandoned = std::make_unique<MemoryStream>();
    bool silenced = false;
    listener_.onCode = [&](uint32_t) {
        if (silenced || !Mediator().gettingAllData || Mediator().currentID < 3)
            return;
        silenced = true;
        // The silence starts inside a progress callback, with the walk under way, so an expected
        // reply never comes.
        attachment_->withUnit(unit_, [](hardware::RackUnit& unit) { unit.faults().silent = true; });
    };
    root_->SaveInterfaceConfiguration(abandoned.get());
    ASSERT_TRUE(RunUntil([&] { return silenced; }));
    listener_.onCode = nullptr;
    // Time for the read to end if it could; gettingAllData still being true afterwards shows that
    // it is stuck.
    RunFor(0.3);
    ASSERT_TRUE(Mediator().gettingAllData);
    root_->AbandonSaveInterfaceConfiguration(abandoned.get());
    abandoned.reset();

    // The unit must answer again before the new save starts. Only the reply already lost stays
    // lost, and the new walk must not wait for it.
    attachment_->withUnit(unit_, [](hardware::RackUnit& unit) { unit.faults().silent = false; });
    MemoryStream next;
    root_->SaveInterfaceConfiguration(&next);
    ASSERT_TRUE(RunUntil([&] { return !listener_.saves.empty(); })) << "the new save does not wait on the lost reply";
    RunFor(0.2);
    EXPECT_EQ(next.bytes().size(), 10865u);
    EXPECT_EQ(Mediator().currentID, activeBefore);
}

// The identity word reads 0 for a while during the reset and then returns to its old value.
// Comparing before and after would not show that a reset took place, so the zero has to be caught
// in between.
TEST_P(RootPerTypeTest, AFactoryResetClearsTheUnitAndWritesItsIdentityWordBack)
{
    Start(GetParam());
    ASSERT_TRUE(Refresh());
    const auto identity = [&] {
        return FromUnit<uint32_t>([](hardware::RackUnit& unit) { return unit.memory().identity().identityWord; });
    };
    const uint32_t before = identity();
    ASSERT_NE(before, 0u);
    // Watches the unit from another thread while the reset runs the loop.
    std::atomic<bool> resetting{true};
    std::atomic<bool> sawCleared{false};
    // RestoreFactoryDefaults does not return until the reset has run, so this thread cannot poll
    // meanwhile. The watcher captures locals by reference and must be joined before they go. Keep
    // fatal assertions out of the lines up to the join, since returning with a joinable thread
    // ends the program.
    std::thread watcher([&] {
        while (resetting) {
            if (identity() == 0)
                sawCleared = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    root_->RestoreFactoryDefaults();
    RunFor(0.2);
    resetting = false;
    watcher.join();
    EXPECT_TRUE(sawCleared) << "the unit was reset";
    EXPECT_EQ(identity(), before);
}

TEST_F(RootTest, AFailedWriteIsShownEndsTheSaveAndStillHandsTheStreamBack)
{
    Start(1);
    ASSERT_TRUE(Refresh());
    const ShownErrors shown;
    MemoryStream failing;
    failing.failWrites = true;
    root_->SaveInterfaceConfiguration(&failing);
    // A failed write still ends in SaveComplete. Without it the owner would never learn that the
    // stream can be deleted.
    ASSERT_TRUE(RunUntil([&] { return !listener_.saves.empty(); }));
    EXPECT_EQ(listener_.saves, std::vector<CStream*>{&failing}) << "its owner may let it go";
    // The vector holds exactly one code, so the error is shown once and not once per failed write.
    EXPECT_EQ(ShownErrors::Codes(), std::vector<int>{kErrorFileIO});
    EXPECT_FALSE(root_->IsSavePending());

    MemoryStream next;
    EXPECT_NO_THROW(root_->SaveInterfaceConfiguration(&next)) << "the failed save no longer blocks the next";
    // Two, because the failed save was announced as well and is still the first entry.
    EXPECT_TRUE(RunUntil([&] { return listener_.saves.size() == 2; }));
    EXPECT_EQ(next.bytes().size(), 10865u);
}

TEST_F(RootTest, PanicSendsTheSwitchAndAPanicFromTheUnitIsAnnounced)
{
    Start(1);
    const auto panicOn = [&] {
        return FromUnit<uint8_t>([](hardware::RackUnit& unit) { return unit.memory().panicOn(); });
    };
    root_->Panic(true);
    // The switch travels through the MIDI services, so the unit's state is polled while the loop
    // runs.
    EXPECT_TRUE(RunUntil([&] { return panicOn() == 1; }));
    root_->Panic(false);
    EXPECT_TRUE(RunUntil([&] { return panicOn() == 0; }));

    RemoteControlPanic on(1);
    RemoteControlPanic off(0);
    // Handed to the root directly, as if received. The listener is called within Update, so no
    // loop run is needed before the check.
    root_->Update(&on);
    root_->Update(&off);
    EXPECT_EQ(listener_.panics, (std::vector<bool>{true, false}));
}

TEST_F(RootTest, ProgressCodesOtherThanAllReadArePassedOnAndMemoryIsBigEndian)
{
    Start(1);
    struct Case {
        uint32_t code;
        bool passedOn;
    };
    const Case cases[] = {{kInterfaceMsgAllDataRead, false}, {kInterfaceMsgDataCurrent, true},
                          {kInterfaceMsgProgressTick, true}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.code);
        listener_.codes.clear();
        root_->AsyncronousOperationMsg(row.code);
        EXPECT_EQ(listener_.codes, row.passedOn ? std::vector<uint32_t>{row.code} : std::vector<uint32_t>{});
    }
    EXPECT_TRUE(listener_.saves.empty()) << "code 1 without a pending save writes nothing";

    // 0x012C is 1 * 256 + 44 = 300; read in the other byte order it would be 0x2C01, or 11265.
    Mediator().memoryRemaining.bytesRemaining = 0x012C;
    root_->UpdateMemoryRemaining();
    EXPECT_EQ(listener_.memory, std::vector<uint16_t>{300});
    EXPECT_EQ(root_->GetMemoryRemaining(), 300);
}

TEST_F(RootTest, AProviderHeldByAPageOutlivesItsRoot)
{
    Start(2);
    TransportProvider* transport = root_->GetTransport();
    transport->AddReference();
    listener_.CancelDepandancy(root_);
    root_->RemoveReference();
    // Tells TearDown that the reference is already given back.
    root_ = nullptr;
    manager_->GetInterfaceList()->ClearList();
    RunFor(0.1);
    // The test's own reference is the only one left, so the root and the list have dropped theirs.
    EXPECT_EQ(transport->ReferenceCount(), 1u);
    EXPECT_NO_THROW(transport->RequestSelectedTimeCode()) << "its mediator lives on and still sends";
    transport->RemoveReference();
}

TEST_F(RootTest, ALastReleaseInsideAnAnnouncementWaitsUntilTheMediatorsBroadcastIsOver)
{
    Start(0);
    // Leaves the test's reference as the last one, so the release in the hook below is what ends
    // the root.
    manager_->GetInterfaceList()->ClearList();
    ASSERT_EQ(root_->ReferenceCount(), 1u);
    RootListener watcher; // stays linked, so it hears the root go
    watcher.DependUpon(root_);
    // Linked after the root, so the mediator calls it after the root's own
    // callback, within the same broadcast.
    struct AfterTheRoot : MIDIMediatorRZ::DataIsCurrentListener {
        void AsyncronousOperationMsg(uint32_t) override
        {
            if (afterRelease)
                afterRelease();
        }
        std::function<void()> afterRelease;
    } after;
    after.DependUpon(&Mediator());
    bool released = false;
    int callsAfterRelease = 0;
    bool goneDuringBroadcast = false;
    listener_.onCode = [&](uint32_t code) {
        if (code != kInterfaceMsgProgressTick || released)
            return;
        released = true;
        MidiInterfaceRZ* root = root_;
        // Cleared before the release so that TearDown cannot release the root again.
        root_ = nullptr;
        listener_.CancelDepandancy(root);
        root->RemoveReference();
        // Installed only after the release, so each counted call came later than it. At least one
        // call shows the broadcast went on to the next listener, and the flag stays set once the
        // root was seen gone during such a call.
        after.afterRelease = [&] {
            ++callsAfterRelease;
            goneDuringBroadcast = goneDuringBroadcast || watcher.rootGone;
        };
    };
    root_->Init();
    ASSERT_TRUE(RunUntil([&] { return released; }));
    EXPECT_TRUE(RunUntil([&] { return watcher.rootGone; })) << "released once the broadcast is over";
    EXPECT_GE(callsAfterRelease, 1);
    EXPECT_FALSE(goneDuringBroadcast);
}
