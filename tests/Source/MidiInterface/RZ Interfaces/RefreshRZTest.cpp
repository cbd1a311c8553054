// The refresh sequence, the full read and the factory reset: scripted against
// a recording rack, and end to end against the emulated units.

#include "MIDIMediatorRZ.h"
#include "MediatorTestRig.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mediator_test;

namespace {

// The universal identity request of the MIDI standard. Its 7F is the "all devices" address, so it
// can go out before the unit's own address is known, which is why a refresh opens with it.
const Bytes kIdentityRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const Bytes kIdentityReply = {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x00,
                              0x01, 0x00, 0x12, 0x31, 0x02, 0x61, 0x00, 0xF7};

// One step of a scripted refresh: the reply fed in, the state after it and the
// requests it makes the console send.
struct Step {
    const char* what;
    Bytes reply;
    // Compared with refreshState as soon as the reply has been handled. The numbers are labels,
    // not a progress count: a type-5 refresh passes 1, 2, 9, 5, 4, 6, 7, 8 and ends at 0.
    uint32_t stateAfter;
    // Matched by index, so the order counts as well as the bytes. An empty list means that the
    // reply must cause no message at all.
    std::vector<Bytes> requests;
};

// Feeds the steps to one mediator in turn, so each step starts from the state its predecessor left
// and a failure early in a list usually brings on later ones.
void RunSteps(RecordingRig& rig, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        // Cleared before the reply goes in, so what is compared below was caused by this reply
        // alone.
        rig.rack().ClearSent();
        rig.Receive(step.reply);
        EXPECT_EQ(step.stateAfter, rig.mediator().refreshState) << step.what;
        const std::vector<Bytes> sent = rig.SettledSent();
        // A differing count ends the helper before the loop could index past the shorter list. The
        // assertion returns from RunSteps only; the calling test goes on with its next statement.
        ASSERT_EQ(step.requests.size(), sent.size()) << step.what;
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_BYTES_EQ(step.requests[i], sent[i]) << step.what << ", request " << i;
    }
}

// Builds the ten requests that an identity reply sets off: one 07 28 for each of the setups 1 to
// 8, then the 20 7F message and last 07 21. The 07 21 request is the one whose answer, 07 22 with
// the active setup, moves the refresh out of state 2.
std::vector<Bytes> IdentityFollowUps()
{
    std::vector<Bytes> requests;
    for (uint8_t setup = 1; setup <= 8; ++setup)
        requests.push_back(Rack({0x07, 0x28, 0x00, 0x00, setup}));
    requests.push_back(Rack({0x20, 0x7F, 0x02, 0x20, 0x50}));
    requests.push_back(Rack({0x07, 0x21, 0x00, 0x00, 0x00}));
    return requests;
}

// N is deduced from the unit's array, while the size of the image comes from the message type.
// Checking that they agree first keeps the read of N bytes from the image within its buffer.
template <class Message, size_t N>
void ExpectSameBytes(const Message& image, const std::array<uint8_t, N>& unit, const std::string& what)
{
    ASSERT_EQ(Message::kSize, N) << what;
    EXPECT_BYTES_EQ(Bytes(unit.begin(), unit.end()), Bytes(image.Data(), image.Data() + N)) << what;
}

} // namespace

// Mixes valid replies with near misses: a 07 20 name in states 1, 2 and 5, and a dump of 584 bytes
// instead of 585. Family, command and size must all fit before the state moves. The last step also
// expects an MMC read (42) of information field 03, the requested offset, which is sent although
// the state is already 0.
TEST(RefreshRZ, AType5RefreshWalksEveryStateOnItsOwnReplies)
{
    RecordingRig rig(zerv::kDeviceTypeRack5);
    MIDIMediatorRZ& mediator = rig.mediator();
    ProgressListener progress(mediator);
    mediator.RefreshData();
    ASSERT_TRUE(rig.WaitForSent(1));
    EXPECT_BYTES_EQ(kIdentityRequest, rig.rack().Sent()[0]);
    Bytes panicOn = RackOfSize(0x02, 0x0C, 18);
    // 0x0B has bit 3 (0x08) set and 0x03 is the same byte without it. The mediator must write the
    // cleared byte back before it sends its next two requests, leaving bits 0 and 1 as they were.
    panicOn[14] = 0x0B;
    Bytes panicOff = panicOn;
    panicOff[14] = 0x03;
    RunSteps(rig, {
        {"a name reply waits", RackOfSize(0x07, 0x20, 23), 1, {}},
        {"identity", kIdentityReply, 2, IdentityFollowUps()},
        {"a name reply (07 20) is no bulk dump", RackOfSize(0x07, 0x20, 23), 2, {}},
        {"current setup", RackOfSize(0x07, 0x22, 10, 0, 3), 9, {Rack({0x07, 0x33, 0x00, 0x00})}},
        {"type-2 pedal", RackOfSize(0x07, 0x32, 212), 5, {Rack({0x02, 0x30, 0x00})}},
        {"a name (07 20) does not pass for the dump (02 20)", RackOfSize(0x07, 0x20, 23), 5, {}},
        {"a short dump does not count", RackOfSize(0x02, 0x20, 584), 5, {}},
        {"bulk dump", RackOfSize(0x02, 0x20, 585), 4, {Rack({0x02, 0x1B, 0x00})}},
        {"routing of port 0", RackOfSize(0x02, 0x0B, 11, 0), 6, {Rack({0x02, 0x1C, 0x00})}},
        {"global parameters with panic on setup change",
         panicOn,
         7,
         {panicOff, Rack({0x07, 0x26, 0x00, 0x00}), Rack({0x02, 0x1D, 0x00})}},
        {"SMPTE", RackOfSize(0x02, 0x0D, 22), 8, {Rack({0x02, 0x1F, 0x00, 0x00})}},
        {"sync", RackOfSize(0x02, 0x0F, 58), 0, {{0xF0, 0x7F, 0x00, 0x06, 0x42, 0x01, 0x03, 0xF7}}},
    });
    EXPECT_EQ(1u, progress.Count(kInterfaceMsgDataCurrent));
    EXPECT_TRUE(mediator.setups[2].dataCurrent);
    // The image must lose the bit too, not just the message sent to the unit.
    EXPECT_EQ(0, mediator.globalParameters.globalFlags[0].Get() & 0x08);

    // In state 0 the sync message causes no request and leaves the state at 0, yet listeners hear
    // the data-current code a second time. They must therefore cope with that code without having
    // started a refresh.
    RunSteps(rig, {{"a sync message outside a refresh ends nothing new", RackOfSize(0x02, 0x0F, 58), 0, {}}});
    EXPECT_EQ(2u, progress.Count(kInterfaceMsgDataCurrent)) << "but announces the data current again";
}

// Here state 9 waits for two pedal curves that one 07 2D request brings. Curve A (index 0x00)
// leaves the state alone, and curve B (index 0x01) ends it, provided it has the full 137 bytes.
// The routing is asked for with port 2 instead of 0, and its reply leads to two dump requests, box
// 8 before box 0. The script stops in state 5.
TEST(RefreshRZ, AType3RefreshReadsTheUserControlTheAdatRoutingAndBothDumps)
{
    RecordingRig rig(zerv::kDeviceTypeRack3);
    MIDIMediatorRZ& mediator = rig.mediator();
    mediator.RefreshData();
    ASSERT_TRUE(rig.WaitForSent(1));
    RunSteps(rig, {
        {"identity", kIdentityReply, 2, IdentityFollowUps()},
        {"current setup", RackOfSize(0x07, 0x22, 10, 0, 1), 9, {Rack({0x07, 0x2D, 0x00, 0x00, 0x00})}},
        {"curve of pedal A goes on waiting", RackOfSize(0x07, 0x16, 137, 0x00), 9, {}},
        {"a short curve of pedal B does not count", RackOfSize(0x07, 0x16, 136, 0x01), 9, {}},
        {"curve of pedal B ends the user control", RackOfSize(0x07, 0x16, 137, 0x01), 3,
         {Rack({0x02, 0x1B, 0x02})}},
        {"routing of port 2: both dumps, 250 ms apart", RackOfSize(0x02, 0x0B, 11, 2), 5,
         {Rack({0x02, 0x30, 0x08}), Rack({0x02, 0x30, 0x00})}},
        {"a further routing in state 5 is ignored", RackOfSize(0x02, 0x0B, 11, 2), 5, {}},
    });
}

// Handling the routing reply runs the main loop for the 250 ms between the two dump requests, so
// other messages and even a new refresh can be handled inside that call. The first half feeds a
// dump into the gap, the second restarts the refresh there.
TEST(RefreshRZ, RepliesDuringTheDumpWaitAreHandledWithoutMovingTheRefresh)
{
    RecordingRig rig(zerv::kDeviceTypeRack3);
    MIDIMediatorRZ& mediator = rig.mediator();
    // Set by hand to skip the earlier replies; state 3 is the one in which the routing of port 2
    // starts the two dump requests.
    mediator.refreshState = 3;
    std::vector<uint32_t> statesSeen;
    ProgressListener progress(mediator);
    bool fed = false;
    // Keeps the state as it is at the moment of each progress code. Reading it after Receive
    // returns would show only the final 5.
    progress.onCode = [&](uint32_t) { statesSeen.push_back(mediator.refreshState); };
    const Bytes dump = RackOfSize(0x02, 0x20, 585, 8);
    // The box-8 dump arrives while the refresh waits 250 ms before the box-0 request.
    RunLaterOnMainLoop([&] {
        // HandleSysExMsg is given a writable pointer, so it gets a copy and the constant dump
        // stays intact.
        Bytes copy = dump;
        fed = true;
        mediator.HandleSysExMsg(copy.data(), static_cast<uint32_t>(copy.size()));
    });
    // The queued block runs inside this call, which is why fed can be checked directly after it.
    rig.Receive(RackOfSize(0x02, 0x0B, 11, 2));
    EXPECT_TRUE(fed);
    ASSERT_FALSE(statesSeen.empty());
    EXPECT_EQ(3u, statesSeen.front()) << "the dump in the wait finds state 3";
    EXPECT_EQ(5u, mediator.refreshState);
    EXPECT_TRUE(mediator.networked) << "and is still handled";

    // A refresh restarted during the wait owns the sequence: the box-0 request is not sent.
    rig.SettledSent();
    // SettledSent has just waited for the box-0 request of the first half. Without that wait it
    // could arrive after the clearing and be counted in the second half.
    rig.rack().ClearSent();
    mediator.refreshState = 3;
    RunLaterOnMainLoop([&] { mediator.RefreshData(); });
    rig.Receive(RackOfSize(0x02, 0x0B, 11, 2));
    // State 1 shows that the handler, on resuming after its wait, did not overwrite the new
    // refresh's state with 5.
    EXPECT_EQ(1u, mediator.refreshState);
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_BYTES_EQ(Rack({0x02, 0x30, 0x08}), sent[0]);
    EXPECT_BYTES_EQ(kIdentityRequest, sent[1]);
}

// State 5 awaits the bulk dump, so a sync message arriving then must neither mark setup 1 as read
// nor end the walk. Otherwise the walk would move on with the rest of setup 1 still unread.
TEST(RefreshRZ, InAFullReadOnlyTheAwaitedSyncMessagePassesASetupAsRead)
{
    RecordingRig rig;
    MIDIMediatorRZ& mediator = rig.mediator();
    // Names setup 3 as active beforehand, so that BeginGetAllData can start walking at once
    // instead of first running a refresh.
    rig.Receive(RackOfSize(0x07, 0x22, 10, 0, 3));
    mediator.BeginGetAllData();
    rig.SettledSent();
    RunSteps(rig, {
        {"setup 1 active", RackOfSize(0x07, 0x22, 10, 0, 1), 9, {Rack({0x07, 0x33, 0x00, 0x00})}},
        {"the pedals requested", RackOfSize(0x07, 0x32, 212), 5, {Rack({0x02, 0x30, 0x00})}},
        {"an unsolicited sync message before the dump", RackOfSize(0x02, 0x0F, 58), 5, {}},
    });
    // The setups array counts from 0, so setup 1 is entry 0.
    EXPECT_FALSE(mediator.setups[0].dataCurrent);
    EXPECT_TRUE(mediator.gettingAllData);
}

// The walk activates one setup after another and has to return to the one that was active at
// first. As long as that is unknown, BeginGetAllData starts an ordinary refresh, and the walk
// takes over when the 07 22 reply arrives.
TEST(RefreshRZ, AFullReadBeforeTheActiveSetupIsKnownLearnsItFirstAndRestoresIt)
{
    RecordingRig rig;
    MIDIMediatorRZ& mediator = rig.mediator();
    mediator.BeginGetAllData();
    EXPECT_FALSE(mediator.gettingAllData) << "the walk waits: the setup to restore is not known";
    const std::vector<Bytes> first = rig.SettledSent();
    ASSERT_EQ(1u, first.size());
    EXPECT_BYTES_EQ(kIdentityRequest, first[0]) << "a refresh learns it";
    RunSteps(rig, {{"identity", kIdentityReply, 2, IdentityFollowUps()}});

    rig.rack().ClearSent();
    rig.Receive(RackOfSize(0x07, 0x22, 10, 0, 3));
    EXPECT_TRUE(mediator.gettingAllData) << "the walk begins once the unit named its setup";
    EXPECT_EQ(3u, mediator.savedBaseSetupID);
    // The state stays 2 because the walk has just activated setup 1 and now waits for another 07
    // 22 reply, this one naming setup 1.
    EXPECT_EQ(2u, mediator.refreshState);
    const std::vector<Bytes> walk = rig.SettledSent();
    ASSERT_EQ(2u, walk.size());
    EXPECT_EQ(23u, walk[0].size()) << "the active setup's name";
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x01}), walk[1]);
}

// Starting over while setup 6 is active must not take 6 for the setup to restore. Afterwards one
// whole setup is read from the late reply on, and the last step must ask for setup 1. Its globals
// reply has bit 3 of byte 14 clear, so it leads to two requests and no write-back.
TEST(RefreshRZ, AFullReadStartedOverKeepsTheSetupToRestoreAndWalksTheUnreadOnes)
{
    RecordingRig rig;
    MIDIMediatorRZ& mediator = rig.mediator();
    rig.Receive(RackOfSize(0x07, 0x22, 10, 0, 3));
    mediator.BeginGetAllData();
    // The walk has reached setup 6 when it is started over (its save abandoned).
    rig.Receive(RackOfSize(0x07, 0x22, 10, 0, 6));
    mediator.BeginGetAllData();
    EXPECT_EQ(3u, mediator.savedBaseSetupID) << "still the setup active before the first walk";

    // A late reply of the first walk makes setup 6 current and read: the next
    // one asked for is the lowest unread, not 7.
    const std::vector<Step> setupRead = {
        {"late reply: setup 6 active", RackOfSize(0x07, 0x22, 10, 0, 6), 9, {Rack({0x07, 0x33, 0x00, 0x00})}},
        {"pedal", RackOfSize(0x07, 0x32, 212), 5, {Rack({0x02, 0x30, 0x00})}},
        {"dump", RackOfSize(0x02, 0x20, 585), 4, {Rack({0x02, 0x1B, 0x00})}},
        {"routing", RackOfSize(0x02, 0x0B, 11, 0), 6, {Rack({0x02, 0x1C, 0x00})}},
        {"globals", RackOfSize(0x02, 0x0C, 18), 7, {Rack({0x07, 0x26, 0x00, 0x00}), Rack({0x02, 0x1D, 0x00})}},
        {"SMPTE", RackOfSize(0x02, 0x0D, 22), 8, {Rack({0x02, 0x1F, 0x00, 0x00})}},
        {"sync", RackOfSize(0x02, 0x0F, 58), 2,
         {{0xF0, 0x7F, 0x00, 0x06, 0x42, 0x01, 0x03, 0xF7}, Rack({0x07, 0x22, 0x00, 0x00, 0x01})}},
    };
    // Lets the messages of the two walk starts finish. RunSteps clears the record itself, but one
    // still on its way would be counted against its first step.
    rig.SettledSent();
    RunSteps(rig, setupRead);
}

// With no reply the refresh stays in state 1. The 0.3 s run gives a repeated request time to show
// up in the record.
TEST(RefreshRZ, AnUnansweredRequestLeavesTheRefreshWaiting)
{
    RecordingRig rig;
    rig.mediator().RefreshData();
    RunLoopFor(0.3);
    EXPECT_EQ(1u, rig.mediator().refreshState);
    EXPECT_EQ(1u, rig.rack().Sent().size()) << "no retry";
}

// ---------------------------------------------------------------------------
// End to end against the emulated units.
// ---------------------------------------------------------------------------

TEST(RefreshRZEndToEnd, EveryTypeRefreshesToDataCurrentAndTheImageMatchesTheUnit)
{
    EmulatedRig rig("rack 3\nrack 5\nrack 6\n");
    for (size_t n = 0; n < rig.size(); ++n) {
        SCOPED_TRACE(n);
        MIDIMediatorRZ& mediator = rig.mediator(n);
        DumpSpreader spreader(mediator);
        // Changes the unit's own memory before the refresh: setup 2 becomes active and one SMPTE
        // byte gets a value of its own. An image that was not really read from the unit would then
        // differ in the comparisons below.
        rig.WithUnit(n, [](hardware::RackUnit& unit) {
            unit.memory().activate(2);
            unit.memory().active().smpte[10] = 0x09;
        });
        ASSERT_TRUE(rig.Refresh(n));
        EXPECT_EQ(0u, mediator.refreshState);
        EXPECT_EQ(2, mediator.currentID);
        EXPECT_TRUE(mediator.current->dataCurrent);
        EXPECT_EQ(0x02010300u, mediator.deviceVersion);
        rig.WithUnit(n, [&](hardware::RackUnit& unit) {
            const hardware::RackUnitMemory& memory = unit.memory();
            ExpectSameBytes(mediator.globalParameters, memory.globalParameters(), "global parameters");
            ExpectSameBytes(mediator.current->smpte, memory.active().smpte, "SMPTE");
            ExpectSameBytes(mediator.current->sync, memory.active().sync, "sync");
            EXPECT_EQ(memory.identity().gsid, mediator.gsid);
            for (size_t cable = 0; cable < mediator.GetDeviceInfo()->numDests; ++cable) {
                const auto& map = memory.active().cables[cable].outputChannelMap;
                // The unit's map holds 16 bytes, which sit at positions 7 to 22 of the image's
                // message, behind its header and in front of whatever follows.
                EXPECT_BYTES_EQ(Bytes(map.begin(), map.end()),
                                Bytes(mediator.current->channelizeOutputs[cable].Data() + 7,
                                      mediator.current->channelizeOutputs[cable].Data() + 23))
                    << "output cable " << cable;
            }
            // The type-2 pedal is compared for the units other than kSync.
            if (unit.type() != hardware::RackUnitType::kSync)
                ExpectSameBytes(mediator.current->pedalType2, memory.active().pedalType2, "type-2 pedal");
            // The refresh has to leave panic on setup change switched off in the unit itself.
            EXPECT_EQ(0, memory.panicOn());
        });
    }
}

TEST(RefreshRZEndToEnd, TheUnitsFaultsGiveTheSoundBehaviour)
{
    const struct {
        const char* what;
        std::function<void(hardware::RackFaultSwitches&)> fault;
        // True if the data-current code must arrive. For the other rows the refresh has to stay in
        // a state other than 0.
        bool completes;
    } cases[] = {
        {"replies in 32-byte pieces", [](hardware::RackFaultSwitches& f) { f.splitInto32BytePieces = true; }, true},
        // The time-code packet it sends amid each SysEx is a system common
        // message, which ends the SysEx at the port: every reply is lost.
        {"clock and time code inside SysEx", [](hardware::RackFaultSwitches& f) { f.realTimeInsideSysEx = true; },
         false},
        {"the start-up error restarts the refresh",
         [](hardware::RackFaultSwitches& f) { f.bareF7BeforeNextReply = true; }, true},
        {"a networked pair", [](hardware::RackFaultSwitches& f) { f.networkedPair = true; }, true},
        {"truncated replies stall it", [](hardware::RackFaultSwitches& f) { f.truncateReplies = true; }, false},
        {"a silent unit stalls it", [](hardware::RackFaultSwitches& f) { f.silent = true; }, false},
        {"an unplug mid-reply stalls it", [](hardware::RackFaultSwitches& f) { f.unplugAfterBytes = 300; }, false},
    };
    // A new rig per row keeps one fault from reaching the next, and the fault is set before the
    // refresh sends its first request.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EmulatedRig rig("rack 3\n");
        MIDIMediatorRZ& mediator = rig.mediator(0);
        rig.WithUnit(0, [&](hardware::RackUnit& unit) { row.fault(unit.faults()); });
        ProgressListener progress(mediator);
        mediator.RefreshData();
        if (row.completes) {
            EXPECT_TRUE(RunLoopUntil([&] { return progress.Count(kInterfaceMsgDataCurrent) > 0; }));
            EXPECT_TRUE(mediator.current->dataCurrent);
        } else {
            // Nothing can be awaited here, so the loop runs for a fixed second and the absence of
            // the code is checked afterwards.
            RunLoopFor(1.0);
            EXPECT_EQ(0u, progress.Count(kInterfaceMsgDataCurrent));
            EXPECT_NE(0u, mediator.refreshState) << "waits without a timeout";
        }
    }
}

// Setup 5 is made active so that the setup to restore is neither the first nor the last of the
// walk. Waiting for the data-current code, and not for the all-data-read code, lets the restoring
// finish before the checks.
TEST(RefreshRZEndToEnd, AFullReadReadsAllEightSetupsAndRestoresTheActiveOne)
{
    EmulatedRig rig("rack 5\n");
    MIDIMediatorRZ& mediator = rig.mediator(0);
    DumpSpreader spreader(mediator);
    rig.WithUnit(0, [](hardware::RackUnit& unit) { unit.memory().activate(5); });
    ASSERT_TRUE(rig.Refresh(0));
    ProgressListener progress(mediator);
    std::vector<bool> readAtCode1;
    // Takes its sample while the code is being delivered, because by the end of the walk the flags
    // could look different. Setup 5 is entered as true without a look at its flag, so the sample
    // tests the other seven.
    progress.onCode = [&](uint32_t code) {
        if (code != kInterfaceMsgAllDataRead)
            return;
        for (uint8_t setup = 1; setup <= 8; ++setup)
            readAtCode1.push_back(setup == 5 || mediator.SetupEntry(setup)->dataCurrent);
    };
    mediator.BeginGetAllData();
    ASSERT_TRUE(RunLoopUntil([&] { return progress.Count(kInterfaceMsgDataCurrent) > 0; }));
    // Comparing the whole list also fixes its length at eight; a second all-data-read code would
    // have appended eight more entries.
    EXPECT_EQ(std::vector<bool>(8, true), readAtCode1) << "all eight were read when code 1 came";
    EXPECT_EQ(1u, progress.Count(kInterfaceMsgAllDataRead));
    EXPECT_FALSE(mediator.gettingAllData);
    EXPECT_EQ(5, mediator.currentID);
    rig.WithUnit(0, [&](hardware::RackUnit& unit) {
        EXPECT_EQ(5, unit.memory().activeSetupID());
        for (uint8_t setup = 1; setup <= 8; ++setup)
            ExpectSameBytes(mediator.SetupEntry(setup)->sync, unit.memory().storedSetup(setup).sync,
                            "sync of setup " + std::to_string(setup));
    });
}

TEST(RefreshRZEndToEnd, AFactoryResetRestoresTheIdentityWord)
{
    EmulatedRig rig("rack 6\n");
    MIDIMediatorRZ& mediator = rig.mediator(0);
    ASSERT_TRUE(rig.Refresh(0));
    uint32_t identityWord = 0;
    rig.WithUnit(0, [&](hardware::RackUnit& unit) {
        // Notes the word before the reset and alters a setting, so the test can tell a reset that
        // kept the identity from one that did nothing.
        identityWord = unit.memory().identity().identityWord;
        unit.memory().active().smpte[10] = 0x09;
    });
    ASSERT_NE(0u, identityWord);
    ProgressListener progress(mediator);
    mediator.CompleteReset();
    // Counted straight after the call, so CompleteReset must deliver its ticks before it returns.
    EXPECT_GE(progress.Count(kInterfaceMsgProgressTick), 20u);
    // Gives the messages written at the end of the reset time to reach the unit's memory.
    RunLoopFor(0.3);
    rig.WithUnit(0, [&](hardware::RackUnit& unit) {
        EXPECT_EQ(identityWord, unit.memory().identity().identityWord);
        EXPECT_NE(0x09, unit.memory().active().smpte[10]) << "the settings are the factory's";
    });
}

TEST(RefreshRZ, AFactoryResetOfANetworkedUnitWritesItsIdentityThenTheGlobalParameters)
{
    RecordingRig rig;
    MIDIMediatorRZ& mediator = rig.mediator();
    mediator.SetNetworkedState(true);
    mediator.gsid = 3;
    mediator.globalParameters.param8 = 0x40;
    // Taken before the reset, so the expected message can be derived from it with byte 8 as the
    // one difference.
    const Bytes before(mediator.globalParameters.Data(), mediator.globalParameters.Data() + 18);
    mediator.CompleteReset();
    const std::vector<Bytes> sent = rig.SettledSent();
    // The order matters: the reset command 02 0E comes first, since a reset following the other
    // two would undo what they write. The gsid of 3 set above appears in the second message.
    ASSERT_EQ(3u, sent.size());
    EXPECT_BYTES_EQ(Rack({0x02, 0x0E, 0x00}), sent[0]);
    EXPECT_BYTES_EQ(Rack({0x20, 0x03, 0x02, 0x01, 0x55, 0x01, 0, 0, 0, 0, 0}), sent[1]);
    Bytes expected = before;
    expected[8] = 0x04;
    EXPECT_BYTES_EQ(expected, sent[2]);
    EXPECT_FALSE(mediator.globalParameters.IsDirty());
}

// The listener gives up the mediator's reference at the first tick, in the middle of
// CompleteReset. The mediator must survive until that call has returned, and then go once the loop
// runs again.
TEST(RefreshRZ, AReleaseDuringALoopRunningOperationFreesTheMediatorOnlyAfterIt)
{
    // Watches the mediator's end.
    class Watcher : public MIDIMediatorRZ::DataIsCurrentListener {
    public:
        explicit Watcher(MIDIMediatorRZ& mediator) { DependUpon(&mediator); }
        void AsyncronousOperationMsg(uint32_t) override
        {
            if (++ticks == 1 && onFirst)
                onFirst();
        }
        void ProviderDying(Provider* provider) override
        {
            died = true;
            // The base class must still hear of the dying provider, as this override replaces its
            // handling.
            Dependent::ProviderDying(provider);
        }
        int ticks = 0;
        bool died = false;
        std::function<void()> onFirst;
    };
    RecordingRig rig;
    // Takes the reference over from the rig, so the RemoveReference in the listener is the one
    // that ends the mediator.
    MIDIMediatorRZ* mediator = rig.ReleaseMediator();
    Watcher watcher(*mediator);
    watcher.onFirst = [&] { mediator->RemoveReference(); };
    mediator->CompleteReset();
    EXPECT_FALSE(watcher.died) << "alive while its reset runs";
    // All 20 ticks came, so the release at the first one did not cut the reset short.
    EXPECT_EQ(20, watcher.ticks);
    RunLoopFor(0.05);
    EXPECT_TRUE(watcher.died);
}
