// The sync box's transport: commands go to the box and its machines by MIDI
// Machine Control; the machine list comes from the box's records; the
// responses of the box and the machines are taken apart after their lengths
// are checked.

#include "SyncBoxRig.h"

#include "ByteCompare.h"
#include "TransportKBR.h"

#include <gtest/gtest.h>

using namespace syncbox_rig;

namespace {

// The id the box answers to in Machine Control; the engine shows it one higher, as 0x13.
constexpr uint8_t kBox = 0x12;
constexpr uint8_t kMachine0 = 0x30;
constexpr uint8_t kMachine1 = 0x31;

class TransportListener : public TransportProvider::Listener {
public:
    // Events carry their values as decimal text, so Count can tell one locate point or offset from
    // another.
    void MDMListChanged() override { events.push_back("list"); }
    void RecordModeChanged(RecordMode mode) override { events.push_back("mode " + std::to_string(mode)); }
    void TransportStateChanged(TransportState) override { events.push_back("state"); }
    void SelectedTimecodeChanged(SYNCCOUNT time) override { events.push_back("selected " + std::to_string(time)); }
    void LocatePointChanged(uint32_t point, SYNCCOUNT time) override
    {
        events.push_back("point " + std::to_string(point) + " " + std::to_string(time));
    }
    void RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset) override
    {
        events.push_back("offset " + std::to_string(mdm) + " " + std::to_string(offset));
    }
    void RecordEnableChanged(uint8_t, uint8_t, bool) override { events.push_back("enable"); }
    void GlobalFlagsChanged() override { events.push_back("flags"); }
    void RomVersion(uint32_t version, uint32_t network) override
    {
        events.push_back("version " + std::to_string(version) + " " + std::to_string(network));
    }
    // Counts exact matches, for tests where an announcement must come once or not at all.
    size_t Count(const std::string& event) const
    {
        return static_cast<size_t>(std::count(events.begin(), events.end(), event));
    }
    std::vector<std::string> events;
};

class TransportKBRTest : public ::testing::Test {
protected:
    // Listening starts before the refresh, so events still holds the dump's announcements when a
    // test begins. Run clears them; a test that refreshes by itself has to clear them first.
    void SetUp() override
    {
        transport = rig.root().GetTransport();
        listener.DependUpon(transport);
        ASSERT_TRUE(rig.Refresh());
        rig.ForgetReceived();
    }
    void TearDown() override { listener.CancelDepandancy(transport); }

    // Returns what the box received because of this action alone, and leaves in listener.events
    // what was announced during it.
    std::vector<Bytes> Run(const std::function<void()>& action)
    {
        listener.events.clear();
        action();
        rig.Settle();
        return rig.Received();
    }
    // Hands the message to the mediator as if it had come in, without passing through the box or
    // the port. It is taken by value because HandleSysExMsg gets a pointer to writable bytes.
    void Deliver(Bytes message) { rig.mediator().HandleSysExMsg(message.data(), static_cast<uint32_t>(message.size())); }

    // Destroyed after the listener, since transport points into the root held here.
    SyncBoxRig rig;
    TransportProvider* transport = nullptr;
    TransportListener listener;
};

} // namespace

TEST_F(TransportKBRTest, TheDumpBringsTheMachinesTheirTypesAndTheVersion)
{
    // Has to be an ASSERT: with fewer machines the checks below would read beyond the list.
    ASSERT_EQ(2u, transport->GetNumMDMs());
    EXPECT_EQ(0, transport->GetMDMDeviceType(0)) << "ADAT";
    EXPECT_EQ(2, transport->GetMDMDeviceType(1)) << "Sony 9-pin";
    EXPECT_EQ(kMachine0, transport->GetMMCDeviceID(0));
    EXPECT_EQ(kMachine1, transport->GetMMCDeviceID(1));
    EXPECT_EQ(255, transport->GetMMCDeviceID(2)) << "beyond the list";
    // Type 0 is also ADAT, so the type alone does not tell a missing machine from a real one; the
    // id 255 does.
    EXPECT_EQ(0, transport->GetMDMDeviceType(2));
    EXPECT_EQ(kRecordModeRecord, transport->GetRecordMode()) << "a new machine sets Record";
    EXPECT_TRUE(transport->IsEnabledGlobalFlag(0, kGlobalFlagWaitForDeviceOnPlay));
    EXPECT_FALSE(transport->IsEnabledGlobalFlag(2, kGlobalFlagWaitForDeviceOnPlay));
}

TEST_F(TransportKBRTest, TheTransportStateSendsItsCommandsToTheBox)
{
    // The rows form one sequence: each starts in the state the row before it left, so they cannot
    // be reordered or removed singly. "after" differs from "state" where a request is refused, as
    // with pause from stop.
    const struct {
        const char* what;
        TransportState state;
        std::vector<Bytes> sent;
        TransportState after;
    } steps[] = {
        {"stop from stop", kTransportStop, {MMC(kBox, {0x01})}, kTransportStop},
        {"pause from stop", kTransportPause, {}, kTransportStop},
        {"play", kTransportPlay, {MMC(kBox, {0x03})}, kTransportPlay},
        {"play again", kTransportPlay, {}, kTransportPlay},
        {"record from play", kTransportRecord, {MMC(kBox, {0x06})}, kTransportRecord},
        {"pause from record", kTransportPause, {MMC(kBox, {0x08}), MMC(kBox, {0x09})}, kTransportPause},
        {"stop from pause", kTransportStop, {MMC(kBox, {0x09}), MMC(kBox, {0x07}), MMC(kBox, {0x01})}, kTransportStop},
        {"record from stop", kTransportRecord, {MMC(kBox, {0x03}), MMC(kBox, {0x06})}, kTransportRecord},
        {"play from record", kTransportPlay, {MMC(kBox, {0x07}), MMC(kBox, {0x03})}, kTransportPlay},
        {"no such state", static_cast<TransportState>(7), {}, kTransportPlay},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The whole list is compared, so the order of the commands counts. Record from stop must
        // send deferred play (03) before the record strobe (06), and play from record must leave
        // recording (07) before it plays.
        EXPECT_EQ(step.sent, Run([&] { transport->SetTransportState(step.state); }));
        EXPECT_EQ(step.after, transport->GetTransportState());
    }
    EXPECT_EQ(0u, listener.Count("state")) << "the box's transport is never announced";
}

TEST_F(TransportKBRTest, LocatePointsAreWrittenReadAndGoneTo)
{
    // Point n is field 8 + n. Setting it writes the field (40) and then reads it back (42), and
    // the announcement below comes from the answer to that read.
    const std::vector<Bytes> set = Run([&] { transport->SetLocatePoint(0, MakeSyncCount(1, 0, 0, 0)); });
    EXPECT_EQ((std::vector<Bytes>{MMC(kBox, {0x40, 0x06, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00}),
                                  MMC(kBox, {0x42, 0x01, 0x08})}),
              set);
    EXPECT_EQ(1u, listener.Count("point 0 " + std::to_string(MakeSyncCount(1, 0, 0, 0)))) << "the box's response";
    // Going to a point stops first, then locates (44) by naming the field: point 2 is 0x0A. The
    // last message asks for field 01, the selected time code.
    const std::vector<Bytes> go = Run([&] { transport->GotoLocatePoint(2); });
    EXPECT_EQ((std::vector<Bytes>{MMC(kBox, {0x01}), MMC(kBox, {0x44, 0x02, 0x00, 0x0A}), MMC(kBox, {0x42, 0x01, 0x01})}),
              go);
    // The box's answer with the selected time code is the counter's (the port's time code).
    const std::vector<Bytes> locate = Run([&] { transport->SetSelectedTimeCode(MakeSyncCount(0, 1, 2, 3)); });
    EXPECT_EQ((std::vector<Bytes>{MMC(kBox, {0x01}), MMC(kBox, {0x44, 0x06, 0x01, 0x00, 0x01, 0x02, 0x03, 0x00}),
                                  MMC(kBox, {0x42, 0x01, 0x01})}),
              locate);
    EXPECT_EQ(MakeSyncCount(0, 1, 2, 3), rig.mediator().mtcTime);
    // Answered at the all-call id, it is the transport's selected time code.
    Run([&] { Deliver({0xF0, 0x7F, 0x7F, 0x07, 0x01, 0x00, 0x01, 0x02, 0x04, 0x00, 0xF7}); });
    EXPECT_EQ(1u, listener.Count("selected " + std::to_string(MakeSyncCount(0, 1, 2, 4))));
    // 8 + 200 is 208, above the 127 that a data byte can hold, so neither the write nor the read
    // may be sent.
    EXPECT_TRUE(Run([&] { transport->SetLocatePoint(200, 0); }).empty()) << "field 8 + 200 is no data byte";
}

TEST_F(TransportKBRTest, TheRecordModeSavesAndRestoresTheTrackEnables)
{
    // Track 0 of machine 1; it is asked for below by its bit, 0x01.
    Run([&] { transport->TrackEnable(1, 0, true); });
    EXPECT_TRUE(transport->IsTrackEnabled(1, 0x01));
    const std::vector<Bytes> safe = Run([&] { transport->SetRecordMode(kRecordModeSafe); });
    EXPECT_FALSE(transport->IsTrackEnabled(1, 0x01));
    // The record mode goes out as field 4C with one byte, 0 for Safe. It is the last message, so
    // other messages sent by the same change may come before it.
    EXPECT_EQ(MMC(kBox, {0x40, 0x03, 0x4C, 0x01, 0x00}), safe.back());
    EXPECT_EQ(1u, listener.Count("mode 0"));
    Run([&] { transport->SetRecordMode(static_cast<RecordMode>(9)); });
    EXPECT_EQ(kRecordModeSafe, transport->GetRecordMode()) << "no such mode: ignored";
    // Leaving Safe must bring back the enable that Safe took away, without the test setting it
    // again.
    Run([&] { transport->SetRecordMode(kRecordModeRecord); });
    EXPECT_TRUE(transport->IsTrackEnabled(1, 0x01)) << "given back";
    uint8_t mode = 0;
    // Read from the box itself, whose mode number need not be the number of the transport's mode.
    rig.WithBox([&](hardware::SyncBox& box) { mode = box.recordMode(); });
    EXPECT_EQ(1, mode) << "Record with the VTR in Insert";
}

TEST_F(TransportKBRTest, AReportOfAKnownMachineLeavesTheRecordModeTheUserChose)
{
    // Safe is chosen because a machine new to the list sets Record; if a known machine were taken
    // for a new one, the mode would change and show it.
    Run([&] { transport->SetRecordMode(kRecordModeSafe); });
    // The box answers a change of a machine's flags with its settings record.
    Run([&] { transport->EnableGlobalFlag(0, kGlobalFlagWaitForDeviceOnPlay, false); });
    EXPECT_FALSE(transport->IsEnabledGlobalFlag(0, kGlobalFlagWaitForDeviceOnPlay));
    // The second byte is the machine's id, which an edit of the flags in the first byte has to
    // leave as it is.
    EXPECT_BYTES_EQ((Bytes{0x02, kMachine0}), rig.BoxData({0x03, 0x00, 0x00, 0x00, 0x40}));
    // The new dump reports both machines once more, which is the second chance for the mode to be
    // lost.
    ASSERT_TRUE(rig.Refresh());
    EXPECT_EQ(kRecordModeSafe, transport->GetRecordMode());
    // The events reach back to the start of the last Run, so this covers the flag edit as well as
    // the refresh.
    EXPECT_EQ(0u, listener.Count("mode 2"));
}

TEST_F(TransportKBRTest, AMachinesOffsetComesBackFromTheMachine)
{
    // Sent to the machine's own id, not to the box. Hour 0 with the rate bits gives 0x60, and 16
    // seconds are 0x10.
    const std::vector<Bytes> sent = Run([&] { transport->SetRequestedOffset(0, MakeSyncCount(0, 0, 16, 0)); });
    EXPECT_EQ((std::vector<Bytes>{MMC(kMachine0, {0x40, 0x06, 0x03, 0x60, 0x00, 0x10, 0x00, 0x00})}), sent)
        << "30 fps rate bits";
    EXPECT_EQ(MakeSyncCount(0, 0, 16, 0), transport->GetRequestedOffset(0));
    EXPECT_EQ(1u, listener.Count("offset 0 " + std::to_string(MakeSyncCount(0, 0, 16, 0))));
    // A machine beyond the list has the id 255, so a write that did not check the index would go
    // out with it.
    EXPECT_TRUE(Run([&] { transport->SetRequestedOffset(2, 0); }).empty()) << "no machine 2: nothing to id 255";
}

TEST_F(TransportKBRTest, TheBoxsReportOfItsOffsetIsKeptWithoutBeingSentBack)
{
    // The box's own offset is kept by the engine, while the transport holds those of the machines;
    // the responder's id decides between them.
    SMPTEEngineProvider* engine = rig.root().GetSMPTEEngine();
    const std::vector<Bytes> sent =
        Run([&] { Deliver({0xF0, 0x7F, kBox, 0x07, 0x03, 0x61, 0x02, 0x03, 0x04, 0x00, 0xF7}); });
    // The hour byte 0x61 is hour 1 with the 30 fps rate bits 0x60, which must be taken off.
    EXPECT_EQ(MakeSyncCount(1, 2, 3, 4), engine->GetSmpteOffset());
    EXPECT_TRUE(sent.empty()) << "no write echoed to the box";
}

TEST_F(TransportKBRTest, ResponsesTooShortForTheirFieldsAreIgnored)
{
    // The messages end at different depths: before the field number, within the time, and right
    // after the id. The last one has its full length but comes from 0x55, an id that is neither
    // the box nor a machine.
    const Bytes cases[] = {
        {0xF0, 0x7F, kBox, 0x07, 0xF7},
        {0xF0, 0x7F, kBox, 0x07, 0x08, 0x01, 0xF7},
        {0xF0, 0x7F, kBox, 0x07, 0x01, 0x01, 0x02, 0x03, 0xF7},
        {0xF0, 0x7F, kMachine0, 0x07, 0x03, 0x00, 0x00, 0x10, 0xF7},
        {0xF0, 0x7F, kMachine0, 0x07, 0xF7},
        {0xF0, 0x7F, kMachine0},
        {0xF0, 0x7F, 0x55, 0x07, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0xF7},
    };
    for (const Bytes& message : cases)
        Run([&] { Deliver(message); });
    EXPECT_TRUE(listener.events.empty());
    // The fourth message carries 16 seconds for machine 0 and then breaks off; had its first bytes
    // been used, this would not be zero.
    EXPECT_EQ(0u, transport->GetRequestedOffset(0));
    // The same field and time in full length, from the other machine, must be accepted, which
    // shows that the refusals above depend on the length.
    Run([&] { Deliver({0xF0, 0x7F, kMachine1, 0x07, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0xF7}); });
    EXPECT_EQ(MakeSyncCount(0, 0, 16, 0), transport->GetRequestedOffset(1));
}

TEST_F(TransportKBRTest, AChangedMachineListByteRebuildsTheListFromANewDump)
{
    // Changes the list byte in the box's memory alone; the transport learns of it from the next
    // dump and compares it with the byte it last saw.
    rig.WithBox([](hardware::SyncBox& box) { box.memory().setOwn({0x03, 0x00, 0x40}, {0x03}); });
    // Refresh does not clear events as Run does, so it is done by hand before each count.
    listener.events.clear();
    ASSERT_TRUE(rig.Refresh());
    EXPECT_GE(listener.Count("list"), 2u) << "emptied, then each machine again";
    EXPECT_EQ(2u, transport->GetNumMDMs());
    listener.events.clear();
    ASSERT_TRUE(rig.Refresh());
    EXPECT_EQ(0u, listener.Count("list")) << "the same byte again changes nothing";
    rig.ForgetReceived();
    // A single record with list byte 04 arrives outside a dump. Differing from the 03 known so
    // far, it must empty the list and start a read-back, which Run waits for.
    Run([&] { Deliver(Records(0x05, {0x00, 0x03, 0x00, 0x40, 0x01, 0x04})); });
    EXPECT_GE(listener.Count("list"), 1u);
    EXPECT_EQ(2u, transport->GetNumMDMs()) << "the new dump reported both again";
}
