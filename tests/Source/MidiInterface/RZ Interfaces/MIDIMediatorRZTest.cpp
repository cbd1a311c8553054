// The mediator's handling of received messages, its identity handling and its
// sends, against a recording rack that shows every byte the console sends.

#include "MIDIMediatorRZ.h"
#include "MediatorTestRig.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace mediator_test;

namespace {

// Takes the message by value, so the caller's bytes stay as they were and calls can be nested to
// change several bytes. The position is not checked: at must lie inside the message. Positions
// count from the F0, so 4 is the family and 5 the command.
Bytes WithByte(Bytes bytes, size_t at, uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

// Hears every announcement of the mediator and names it.
class AllListeners : public MIDIMediatorRZ::SmpteMsgListener,
                     public MIDIMediatorRZ::UnknownMsgListener,
                     public MIDIMediatorRZ::ChannelRoutingListener,
                     public MIDIMediatorRZ::GlobalParametersListener,
                     public MIDIMediatorRZ::SyncMsgListener,
                     public MIDIMediatorRZ::PanicListener,
                     public MIDIMediatorRZ::BulkDumpListener,
                     public MIDIMediatorRZ::SyncStatusListener,
                     public MIDIMediatorRZ::PedalMsgListener,
                     public MIDIMediatorRZ::PedalType2Listener,
                     public MIDIMediatorRZ::PedalCurveTableListener,
                     public MIDIMediatorRZ::KnobMsgListener,
                     public MIDIMediatorRZ::ActiveBaseSetupListener,
                     public MIDIMediatorRZ::BaseSetupModifierNameListener,
                     public MIDIMediatorRZ::MemoryRemainingListener,
                     public MIDIMediatorRZ::PatchListener,
                     public MIDIMediatorRZ::PresetTriggerListener {
public:
    // Registers once for all the interfaces the class implements. The tests declare it after the
    // rig, so it is destroyed while the mediator still exists.
    explicit AllListeners(MIDIMediatorRZ& mediator) { DependUpon(&mediator); }

    void UpdateSmpte() override { Heard("smpte"); }
    void UpdateMTCTime(SYNCCOUNT) override { Heard("mtc"); }
    void HandleUnknownMessage(uint8_t*, uint32_t) override { Heard("unknown"); }
    void UpdateRS422Routing() override { Heard("routing"); }
    void UpdateGlobalParameters() override { Heard("global"); }
    void UpdateSyncMsg() override { Heard("sync"); }
    void Update(RemoteControlPanic*) override { Heard("panic"); }
    void Update(BulkDump*) override { Heard("dump"); }
    void UpdateSyncStatus() override { Heard("status"); }
    // The pedal and knob interfaces declare the same Update signature, so this one override
    // answers for both and has to look at the message. Byte 5 is the command, after F0, three id
    // bytes and the family: 0x15 is the pedal, anything else counts as the knob.
    void Update(uint8_t* data, uint32_t) override { Heard(data[5] == 0x15 ? "pedal" : "knob"); }
    void UpdatePedalType2() override { Heard("type2"); }
    void Update(PedalCurveTableMsg*) override { Heard("curve"); }
    void UpdateBaseSetup() override { Heard("setup"); }
    void Update(BaseSetupOrModifierName*) override { Heard("name"); }
    void UpdateMemoryRemaining() override { Heard("memory"); }
    void UpdatePatch() override { Heard("patch"); }
    void UpdateActivePatch() override { Heard("active patch"); }
    void UpdatePresetTrigger(PresetTrigger*) override { Heard("trigger"); }

    // Names in order of arrival with one space between them, such as "memory memory status". It
    // grows until a test clears it, so a message heard twice shows up as two names.
    std::string heard;
    // Optional hook run inside the listener call, while the mediator is still broadcasting. Tests
    // use it to look at state that exists only then, or to throw out of a listener.
    std::function<void()> during;

private:
    void Heard(const char* what)
    {
        // The name is added before the hook runs, so a hook that throws still leaves a trace of
        // the call.
        heard += heard.empty() ? what : std::string(" ") + what;
        if (during)
            during();
    }
};

} // namespace

// The shortest accepted frame has six bytes: F0, the three id bytes, one body byte and F7. The
// five-byte row has the right id and ending but no body, which is why it is refused. The other
// refused rows each break one thing: the last id byte, the F7, or the id as a whole.
TEST(MIDIMediatorRZ, AcceptsOnlyCompleteRackFrames)
{
    const struct {
        const char* what;
        Bytes bytes;
        bool rack;
    } cases[] = {
        {"six-byte frame", Rack({0x02}), true},
        {"a whole message", RackOfSize(0x02, 0x0C, 18), true},
        {"another maker", {0xF0, 0x00, 0x7F, 0x7D, 0x02, 0x0C, 0xF7}, false},
        {"no F7 at the end", {0xF0, 0x00, 0x7F, 0x7E, 0x02, 0x0C, 0x00}, false},
        {"five bytes", {0xF0, 0x00, 0x7F, 0x7E, 0xF7}, false},
        {"universal", {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.rack, IsZervSysExMsg(row.bytes.data(), static_cast<uint32_t>(row.bytes.size())))
            << row.what;
}

// Runs the same table twice, first in normal operation and then with the full-read flag set. Rows
// with an empty last column must be silent in the second pass, while dumps, patches, status,
// memory, triggers and panic must still be heard. The short rows keep a valid F7 and lack just one
// byte, so they show that a parsed message needs its full length.
TEST(MIDIMediatorRZ, EachReceivedMessageReachesItsListenerAndOnlyTheLoudOnesDuringAFullRead)
{
    const struct {
        const char* what;
        Bytes message;
        const char* heard;
        const char* heardInFullRead;
    } cases[] = {
        {"routing of port 0", RackOfSize(0x02, 0x0B, 11, 0), "routing", ""},
        {"routing of port 1 (stored nowhere)", RackOfSize(0x02, 0x0B, 11, 1), "routing", ""},
        {"global parameters", RackOfSize(0x02, 0x0C, 18, 1), "global", ""},
        {"SMPTE of box 0", RackOfSize(0x02, 0x0D, 22, 0), "smpte", ""},
        {"SMPTE of box 1 is dropped", RackOfSize(0x02, 0x0D, 22, 1), "", ""},
        {"panic", RackOfSize(0x02, 0x10, 10), "panic", "panic"},
        {"bulk dump", RackOfSize(0x02, 0x20, 585), "dump", "dump"},
        {"sync status", RackOfSize(0x02, 0x50, 21), "status", "status"},
        {"an unparsed family-02 command", RackOfSize(0x02, 0x04, 24), "", ""},
        {"pedal", RackOfSize(0x07, 0x15, 12), "pedal", ""},
        {"curve table", RackOfSize(0x07, 0x16, 137), "curve", ""},
        {"knob", RackOfSize(0x07, 0x17, 12), "knob", ""},
        {"setup name", RackOfSize(0x07, 0x20, 23), "name", ""},
        {"modifier name is dropped", WithByte(RackOfSize(0x07, 0x20, 23), 9, 1), "", ""},
        {"active setup", WithByte(RackOfSize(0x07, 0x22, 10), 8, 3), "setup", ""},
        {"patch", RackOfSize(0x07, 0x27, 32), "patch", "patch"},
        {"memory remaining", RackOfSize(0x07, 0x29, 10), "memory", "memory"},
        {"preset trigger", RackOfSize(0x07, 0x30, 57), "trigger", "trigger"},
        {"type-2 pedal", RackOfSize(0x07, 0x32, 212), "type2", ""},
        {"an unknown family-07 command", RackOfSize(0x07, 0x40, 10), "", ""},
        {"family 20 key X", RackOfSize(0x20, 0x01, 12), "", ""},
        {"another family", RackOfSize(0x09, 0x01, 12), "", ""},
        {"an MMC response", {0xF0, 0x7F, 0x10, 0x07, 0x01, 0xF7}, "unknown", ""},
        {"a message without F7", {0xF0, 0x00, 0x7F, 0x7E, 0x02, 0x0C, 0x01}, "unknown", ""},
        {"a short global parameters", Shortened(RackOfSize(0x02, 0x0C, 18)), "", ""},
        {"a short bulk dump", Shortened(RackOfSize(0x02, 0x20, 585)), "", ""},
        {"a short sync status", Shortened(RackOfSize(0x02, 0x50, 21)), "", ""},
        {"a type-2 pedal with a status byte inside", WithByte(RackOfSize(0x07, 0x32, 212), 40, 0x90), "", ""},
    };
    // One mediator serves all rows and both passes, so stored state carries over from row to row;
    // for example, the active setup row moves the current setup to number 3. What was heard and
    // the progress codes are therefore cleared before each message.
    RecordingRig rig;
    AllListeners listeners(rig.mediator());
    ProgressListener progress(rig.mediator());
    for (const bool fullRead : {false, true}) {
        for (const auto& row : cases) {
            listeners.heard.clear();
            progress.codes.clear();
            // The flag is set directly instead of starting a real full read, which keeps the
            // mediator from sending requests of its own and lets the check after the loops expect
            // no traffic at all.
            rig.mediator().gettingAllData = fullRead;
            rig.Receive(row.message);
            EXPECT_EQ(fullRead ? row.heardInFullRead : row.heard, listeners.heard)
                << row.what << (fullRead ? " during a full read" : "");
            // Comparing the whole list requires exactly one tick per message and no other code,
            // also for messages that are dropped, too short or unknown.
            EXPECT_EQ(std::vector<uint32_t>{kInterfaceMsgProgressTick}, progress.codes) << row.what;
        }
    }
    EXPECT_TRUE(rig.SettledSent().empty()) << "received messages outside a refresh send nothing";

    // A sync message also ends the reading of the active setup (code 0).
    rig.mediator().gettingAllData = false;
    listeners.heard.clear();
    progress.codes.clear();
    rig.Receive(RackOfSize(0x02, 0x0F, 58));
    EXPECT_EQ("sync", listeners.heard);
    // The order counts: the code for current data has to come before the tick that closes the
    // message.
    EXPECT_EQ((std::vector<uint32_t>{kInterfaceMsgDataCurrent, kInterfaceMsgProgressTick}), progress.codes);
}

// Follows several stored messages through one mediator. The steps depend on each other: the active
// setup message moves the current setup, and the SMPTE message after it must land in that setup.
TEST(MIDIMediatorRZ, AStoredMessageShowsItsChangedFieldsDuringTheBroadcastOnly)
{
    RecordingRig rig;
    MIDIMediatorRZ& mediator = rig.mediator();
    AllListeners listeners(mediator);
    // Byte 6, the selector, is sent as 5 so that the later check for 0 proves it was replaced when
    // stored. Byte 9 is the one field expected to be marked as changed.
    Bytes global = RackOfSize(0x02, 0x0C, 18, 0x05);
    global[9] = 0x11; // mmcDeviceID
    // Both flags start at the opposite of what is expected, so the test fails if the hook is never
    // called.
    bool mmcChanged = false;
    bool machineCountChanged = true;
    // The marks have to be read from inside the broadcast, because they are already cleared when
    // Receive returns.
    listeners.during = [&] {
        mmcChanged = mediator.globalParameters.mmcDeviceID.changed;
        machineCountChanged = mediator.globalParameters.machineCount.changed;
    };
    rig.Receive(global);
    EXPECT_TRUE(mmcChanged);
    EXPECT_FALSE(machineCountChanged) << "an unchanged byte marks nothing";
    EXPECT_FALSE(mediator.globalParameters.mmcDeviceID.changed) << "marks are cleared after the broadcast";
    EXPECT_EQ(0x11, mediator.globalParameters.mmcDeviceID.Get());
    EXPECT_EQ(0, mediator.globalParameters.Data()[6]) << "the selector byte is stored as 0";

    // Routing for port 2 is kept in slot 0 of the current setup. All 11 bytes are compared, so the
    // port number in byte 6 must be stored as received, unlike the selector of the global
    // parameters.
    const Bytes routing = WithByte(RackOfSize(0x02, 0x0B, 11, 2), 8, 0x33);
    rig.Receive(routing);
    EXPECT_BYTES_EQ(routing, Bytes(mediator.current->rs422Routing[0].Data(),
                                   mediator.current->rs422Routing[0].Data() + 11));

    // Setup numbers in messages count from 1 and the array from 0, so number 4 makes setups[3]
    // current.
    rig.Receive(WithByte(RackOfSize(0x07, 0x22, 10), 8, 4));
    EXPECT_EQ(4, mediator.currentID);
    EXPECT_EQ(&mediator.setups[3], mediator.current);

    // Box 0's message goes to the setup made current just above. The later message for box 1
    // differs in byte 10, the start hours, so storing it by mistake would turn 0x17 into 0x18.
    const Bytes smpte = WithByte(RackOfSize(0x02, 0x0D, 22, 0), 10, 0x17);
    rig.Receive(smpte);
    EXPECT_BYTES_EQ(smpte, Bytes(mediator.setups[3].smpte.Data(), mediator.setups[3].smpte.Data() + 22));
    rig.Receive(WithByte(RackOfSize(0x02, 0x0D, 22, 1), 10, 0x18));
    EXPECT_EQ(0x17, mediator.setups[3].smpte.startHours.Get()) << "another box's SMPTE changes nothing";
}

// Plays two identity replies into a waiting refresh. The networked one fills in its version and
// the port counts but leaves the refresh at step 1; only the second moves it to step 2 and
// releases the next requests.
TEST(MIDIMediatorRZ, TheIdentityReplyGivesTheVersionAndOnlyTheNetworkedOneKeepsTheRefreshWaiting)
{
    RecordingRig rig(zerv::kDeviceTypeRack6);
    MIDIMediatorRZ& mediator = rig.mediator();
    mediator.RefreshData();
    // The refresh first sends its identity request. Waiting for it before clearing the record
    // keeps it out of the ten messages counted at the end.
    ASSERT_TRUE(rig.WaitForSent(1));
    rig.rack().ClearSent();
    // Byte 15 tells the two replies apart: 1 here, 0 in the reply made from it further down. Byte
    // 13 becomes the top byte of the version, so 0x02 gives 0x02010300 and the later 0x03 gives
    // 0x03010300.
    const Bytes networked = {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x00, 0x01,
                             0x00, 0x12, 0x31, 0x02, 0x61, 0x01, 0xF7};
    rig.Receive(networked);
    EXPECT_EQ(0x02010300u, mediator.networkedVersion);
    EXPECT_EQ(0u, mediator.deviceVersion);
    EXPECT_TRUE(mediator.networked);
    EXPECT_EQ(16u, mediator.GetDeviceInfo()->numSources);
    EXPECT_EQ(16u, mediator.GetDeviceInfo()->numDests);
    EXPECT_EQ(1u, mediator.refreshState);

    // Same reply with byte 15 cleared and another byte 13, so its version cannot be confused with
    // the networked one already stored.
    rig.Receive(WithByte(WithByte(networked, 15, 0x00), 13, 0x03));
    EXPECT_EQ(0x03010300u, mediator.deviceVersion);
    EXPECT_EQ(2u, mediator.refreshState);
    const std::vector<Bytes> sent = rig.SettledSent();
    // An assertion rather than an expectation, because the lines below index into the list and
    // would read past its end if fewer messages had arrived.
    ASSERT_EQ(10u, sent.size()) << "eight names, the identity word, the current setup";
    // Setups are requested as 1 to 8 but recorded from index 0, hence the minus one. Together with
    // the two checks after the loop this also fixes the order of the requests.
    for (uint8_t setup = 1; setup <= 8; ++setup)
        EXPECT_BYTES_EQ(Rack({0x07, 0x28, 0x00, 0x00, setup}), sent[setup - 1u]);
    EXPECT_BYTES_EQ(Rack({0x20, 0x7F, 0x02, 0x20, 0x50}), sent[8]);
    EXPECT_BYTES_EQ(Rack({0x07, 0x21, 0x00, 0x00, 0x00}), sent[9]);
}

// A reply that is too short or holds a byte with the high bit set must leave gsid and the unique
// id at zero and send nothing back.
TEST(MIDIMediatorRZ, IdentityWordRepliesAreUsedOnlyWhenLongEnoughAndClean)
{
    // The value is the last byte before F7, here 5. The follow-up request repeats it in byte 5,
    // which is why the first row expects 0x20, 0x05 at the start of its request.
    const Bytes gsidReply = Rack({0x20, 0x03, 0x02, 0x00, 0x50, 0x00, 0x05});
    const Bytes uniqueReply = Rack({0x20, 0x05, 0x02, 0x00, 0x55, 0x00, 0x11, 0x12, 0x13, 0x14, 0x15});
    const struct {
        const char* what;
        Bytes reply;
        uint8_t gsid;
        Bytes uniqueID;
        Bytes request; // what the mediator sends back; empty for nothing
    } cases[] = {
        {"identity word", gsidReply, 5, {0, 0, 0, 0, 0}, Rack({0x20, 0x05, 0x02, 0x20, 0x55})},
        {"identity word without its byte", Rack({0x20, 0x03, 0x02, 0x00, 0x50, 0x00}), 0, {0, 0, 0, 0, 0}, {}},
        {"unique id", uniqueReply, 0, {0x11, 0x12, 0x13, 0x14, 0x15}, {}},
        {"unique id one byte short", Shortened(uniqueReply), 0, {0, 0, 0, 0, 0}, {}},
        {"unique id with a status byte", WithByte(uniqueReply, 12, 0x92), 0, {0, 0, 0, 0, 0}, {}},
        {"a key too short to read", Rack({0x20, 0x03, 0x02}), 0, {0, 0, 0, 0, 0}, {}},
    };
    for (const auto& row : cases) {
        // A new rig for each row, so an id stored by one reply cannot make a later row pass or
        // fail.
        RecordingRig rig;
        rig.Receive(row.reply);
        EXPECT_EQ(row.gsid, rig.mediator().gsid) << row.what;
        uint8_t id[5];
        rig.mediator().GetDeviceUniqueID(id);
        EXPECT_BYTES_EQ(row.uniqueID, Bytes(id, id + 5)) << row.what;
        const std::vector<Bytes> sent = rig.SettledSent();
        // Silence is checked after the settling time of SettledSent, so a late request would still
        // be caught.
        if (row.request.empty()) {
            EXPECT_TRUE(sent.empty()) << row.what;
        } else {
            ASSERT_EQ(1u, sent.size()) << row.what;
            EXPECT_BYTES_EQ(row.request, sent[0]) << row.what;
        }
    }
}

TEST(MIDIMediatorRZ, SendsMachineControlAndTheUniqueIdAsFramed)
{
    RecordingRig rig;
    MIDIMediatorRZ& mediator = rig.mediator();
    // These two values must reappear in the sent bytes: 0x22 as byte 2 of the machine control
    // message and 5 as byte 5 of the unique id message.
    mediator.globalParameters.mmcDeviceID = 0x22;
    mediator.gsid = 5;
    const uint8_t body[] = {0x42, 0x01, 0x03};
    // The caller passes only the command bytes; the mediator adds F0 7F, the device id, 06 and the
    // closing F7, so three bytes become eight.
    mediator.SendMMC(body, sizeof body);
    uint8_t id[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
    mediator.SetDeviceUniqueID(id);
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, 0x22, 0x06, 0x42, 0x01, 0x03, 0xF7}), sent[0]);
    EXPECT_BYTES_EQ(Rack({0x20, 0x05, 0x02, 0x01, 0x55, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05}), sent[1]);
    // The recording rack answers nothing, so the id read back here comes from what the mediator
    // kept when it was set.
    uint8_t back[5];
    mediator.GetDeviceUniqueID(back);
    EXPECT_BYTES_EQ(Bytes(id, id + 5), Bytes(back, back + 5));
}

// An exception from a listener must not escape Receive or stop later messages. A standard
// exception is shown under the general communications code, while a TempolarisError keeps its own
// code, here 5.
TEST(MIDIMediatorRZ, AFailingListenerIsShownOnceAndTheNextMessageIsHandled)
{
    // Created first because its constructor clears the alerts left by earlier tests.
    const ShownErrors shown;
    RecordingRig rig;
    AllListeners listeners(rig.mediator());
    ProgressListener progress(rig.mediator());
    listeners.during = [] { throw std::runtime_error("listener failed"); };
    rig.Receive(RackOfSize(0x07, 0x29, 10));
    listeners.during = [] { throw TempolarisError(5); };
    rig.Receive(RackOfSize(0x07, 0x29, 10));
    // With the hook removed, the third message shows that the mediator still handles messages
    // normally after two failures.
    listeners.during = nullptr;
    rig.Receive(RackOfSize(0x02, 0x50, 21));
    EXPECT_EQ((std::vector<int>{kErrorCommunications, 5}), ShownErrors::Codes());
    EXPECT_EQ("memory memory status", listeners.heard);
    EXPECT_EQ(3u, progress.Count(kInterfaceMsgProgressTick)) << "every message ends with its tick";
}

TEST(MIDIMediatorRZ, ABareF7RestartsARefreshButIsUnknownOutsideOne)
{
    RecordingRig rig;
    AllListeners listeners(rig.mediator());
    // No refresh is running yet, so the lone F7 is announced as an unknown message and nothing is
    // sent.
    rig.Receive({0xF7});
    EXPECT_EQ("unknown", listeners.heard);
    EXPECT_TRUE(rig.SettledSent().empty());

    rig.mediator().RefreshData();
    // Moves the refresh to a later step by hand, so that falling back to 1 is visible; straight
    // after RefreshData the step could not show a restart.
    rig.mediator().refreshState = 7;
    listeners.heard.clear();
    rig.Receive({0xF7});
    EXPECT_EQ("", listeners.heard);
    EXPECT_EQ(1u, rig.mediator().refreshState);
    const std::vector<Bytes> sent = rig.SettledSent();
    // The first message is the identity request of RefreshData itself, the second the one repeated
    // by the restart. The F7 is not announced as unknown this time.
    ASSERT_EQ(2u, sent.size());
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), sent[1]);
}

// Time code comes in through its own call, not as a system exclusive message, and is not held back
// by the flag that silences stored SMPTE settings.
TEST(MIDIMediatorRZ, TimeCodeIsAnnouncedEvenDuringAFullRead)
{
    RecordingRig rig;
    AllListeners listeners(rig.mediator());
    rig.mediator().gettingAllData = true;
    rig.mediator().HandleMTC();
    EXPECT_EQ("mtc", listeners.heard);
}
