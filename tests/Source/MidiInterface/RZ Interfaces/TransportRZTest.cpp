/*
 * Checks the transport provider, which turns play, stop, record, locate, track and offset requests
 * into MMC commands and turns the unit's answers into listener broadcasts. Most tests use a
 * recording rack: they call the provider or feed it a message, let the traffic settle, then
 * compare the MMC commands sent and the broadcasts noted as text. Machines exist only after a
 * GlobalParameters message has reported them, so tests on tracks and machine offsets attach some
 * first. A derived fixture covers a MIDI interface, where play and stop drive the sync engine and
 * send no MMC. The last test runs against an emulated unit.
 */
#include "TransportRZ.h"

#include "ByteCompare.h"
#include "DeviceProviderTestSupport.h"
#include "SMPTEEngineRZ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace device_provider_test;

constexpr uint8_t kUnitID = 0x10;

// Every broadcast as one line of text, in order.
class TransportEvents : public TransportProvider::Listener {
public:
    void MDMListChanged() override { Add("machines"); }
    // The modes appear as their numbers: Safe is 0, Rehearse is 1 and Record is 2.
    void RecordModeChanged(RecordMode mode) override { Add("mode " + std::to_string(mode)); }
    void TransportStateChanged(TransportState state) override { Add("state " + std::to_string(state)); }
    void SelectedTimecodeChanged(SYNCCOUNT time) override { Add("time " + Hex(time)); }
    void LocatePointChanged(uint32_t point, SYNCCOUNT time) override
    {
        Add("point " + std::to_string(point) + " " + Hex(time));
    }
    void RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset) override
    {
        Add("offset " + std::to_string(mdm) + " " + Hex(offset));
    }
    void RecordEnableChanged(uint8_t mdm, uint8_t track, bool on) override
    {
        Add("track " + std::to_string(mdm) + " " + std::to_string(track) + (on ? " on" : " off"));
    }
    void GlobalFlagsChanged() override { Add("flags"); }
    void RomVersion(uint32_t version, uint32_t networkVersion) override
    {
        Add("rom " + std::to_string(version) + " " + std::to_string(networkVersion));
    }

    // Counts the lines that start with the prefix. A number at the end of a prefix is not
    // delimited: "track 1" would also match a line for machine 10, so the tests keep to few
    // machines.
    size_t Count(const std::string& prefix) const
    {
        size_t count = 0;
        // Searching backwards from position 0 can only match at the start of the line, which makes
        // rfind a prefix test that does not scan the rest.
        for (const std::string& line : lines)
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    std::vector<std::string> lines;

private:
    static std::string Hex(SYNCCOUNT value)
    {
        // Eight hex digits and the terminator. Hours, minutes, seconds and frames take one byte
        // each, so 1:2:3:4 prints as 01020304.
        char text[9];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

// A GlobalParameters message from the unit.
Bytes GlobalParametersFrom(uint8_t firstMachine, uint8_t machines, uint8_t flags = 0x02)
{
    return mediator_test::Rack({0x02, 0x0C, 0x00, 0x00, 0x00, kUnitID, firstMachine, machines, 0x00, 0x00, flags,
                                0x00, 0x00});
}

// An MMC response F0 7F id 07 data F7.
Bytes Response(uint8_t id, const Bytes& data)
{
    Bytes bytes = {0xF0, 0x7F, id, 0x07};
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xF7);
    return bytes;
}

// The transport of a recording rack, with the rack's own sync engine.
class TransportRZTest : public ::testing::Test {
protected:
    // The rack type decides between MMC and the sync engine, so it is a constructor argument that
    // the derived fixture below can change before any member is built.
    explicit TransportRZTest(uint32_t type = zerv::kDeviceTypeRack3) : rig(type) {}

    void SetUp() override
    {
        // The id the unit listens to; commands to the unit itself, as opposed to one of its
        // machines, start with it in the expected bytes.
        rig.mediator().globalParameters.mmcDeviceID = kUnitID;
        events.DependUpon(transport.get());
        // Drops whatever building the engine and the transport has sent, so that a test sees only
        // its own traffic.
        rig.rack().ClearSent();
    }

    // MMC commands sent since the last call, as id then body.
    std::vector<Bytes> Commands()
    {
        const std::vector<Bytes> sent = rig.SettledSent();
        rig.rack().ClearSent();
        return MMCCommands(sent);
    }
    // Machines first..first+count-1 attached, as the unit reports them.
    void AttachMachines(uint8_t first, uint8_t count)
    {
        rig.Receive(GlobalParametersFrom(first, count));
        rig.SettledSent();
        rig.rack().ClearSent();
        events.lines.clear();
    }

    // The order of these members matters. The engine needs the rig and the transport needs both,
    // and destruction runs backwards, so the listener goes first and the rig last.
    mediator_test::RecordingRig rig;
    Owned<SMPTEEngineRZ> engine{new SMPTEEngineRZ(&rig.mediator())};
    Owned<TransportRZ> transport{new TransportRZ(&rig.mediator(), engine.get())};
    TransportEvents events;
};

// Leaving Record or Pause takes more than the new command. Stop from either sends pause (0x09),
// record exit (0x07) and stop (0x01) in that order, and play from Record exits recording before it
// plays. Record from stop must start the tape with 0x03 before the 0x06 that begins recording.
TEST_F(TransportRZTest, TransportStatesSendTheirCommandsInOrder)
{
    const struct {
        const char* what;
        std::vector<TransportState> before;
        TransportState requested;
        std::vector<Bytes> commands;
        TransportState after;
    } cases[] = {
        {"stop while stopped sends stop again", {}, kTransportStop, {{kUnitID, 0x01}}, kTransportStop},
        {"stop from play", {kTransportPlay}, kTransportStop, {{kUnitID, 0x01}}, kTransportStop},
        {"stop from record", {kTransportRecord}, kTransportStop,
         {{kUnitID, 0x09}, {kUnitID, 0x07}, {kUnitID, 0x01}}, kTransportStop},
        {"stop from pause", {kTransportPlay, kTransportPause}, kTransportStop,
         {{kUnitID, 0x09}, {kUnitID, 0x07}, {kUnitID, 0x01}}, kTransportStop},
        {"play from stop", {}, kTransportPlay, {{kUnitID, 0x03}}, kTransportPlay},
        {"play while playing sends nothing", {kTransportPlay}, kTransportPlay, {}, kTransportPlay},
        {"play from record", {kTransportRecord}, kTransportPlay, {{kUnitID, 0x07}, {kUnitID, 0x03}}, kTransportPlay},
        {"play from pause", {kTransportPlay, kTransportPause}, kTransportPlay, {{kUnitID, 0x03}}, kTransportPlay},
        {"record from stop", {}, kTransportRecord, {{kUnitID, 0x03}, {kUnitID, 0x06}}, kTransportRecord},
        {"record from play", {kTransportPlay}, kTransportRecord, {{kUnitID, 0x06}}, kTransportRecord},
        {"record from pause", {kTransportPlay, kTransportPause}, kTransportRecord,
         {{kUnitID, 0x03}, {kUnitID, 0x06}}, kTransportRecord},
        {"pause while stopped does nothing", {}, kTransportPause, {}, kTransportStop},
        {"pause from play", {kTransportPlay}, kTransportPause, {{kUnitID, 0x09}}, kTransportPause},
        {"pause from record", {kTransportRecord}, kTransportPause, {{kUnitID, 0x08}, {kUnitID, 0x09}},
         kTransportPause},
        {"an unknown state does nothing", {kTransportPlay}, static_cast<TransportState>(4), {}, kTransportPlay},
    };
    for (const auto& row : cases) {
        // Each row starts from stop, passes through its preparing states and has those commands
        // discarded, so only the requested change is compared.
        transport->SetTransportState(kTransportStop);
        for (TransportState state : row.before)
            transport->SetTransportState(state);
        Commands();
        transport->SetTransportState(row.requested);
        const std::vector<Bytes> commands = Commands();
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(commands.size(), row.commands.size()) << row.what;
        for (size_t i = 0; i < commands.size(); ++i)
            EXPECT_BYTES_EQ(row.commands[i], commands[i]) << row.what;
        EXPECT_EQ(transport->GetTransportState(), row.after) << row.what;
    }
    EXPECT_EQ(events.Count("state"), 0u) << "the panel reads the state itself";
}

// Point n lives in MMC field 0x08 + n, so point 2 is field 0x0A and point 7 is field 0x0F. Setting
// a point is a write (0x40) followed by a read (0x42) of the same field, since the listeners hear
// of the new value only from the unit's answer. A locate first stops the transport and ends with a
// read of field 0x01, the selected time code.
TEST_F(TransportRZTest, LocatePointsAreTheUnitsGeneralPurposeRegisters)
{
    const struct {
        const char* what;
        std::function<void()> action;
        std::vector<Bytes> commands;
    } cases[] = {
        {"go to point 2 while recording",
         [&] {
             // Recording is started and its commands are dropped first, so the row shows the full
             // stop sequence that the locate itself sends.
             transport->SetTransportState(kTransportRecord);
             Commands();
             transport->GotoLocatePoint(2);
         },
         {{kUnitID, 0x09}, {kUnitID, 0x07}, {kUnitID, 0x01}, {kUnitID, 0x44, 0x06, 0x00, 0x0A},
          {kUnitID, 0x42, 0x01, 0x01}}},
        {"set point 7 and read it back", [&] { transport->SetLocatePoint(7, MakeSyncCount(1, 2, 3, 4)); },
         {{kUnitID, 0x40, 0x06, 0x0F, 0x01, 0x02, 0x03, 0x04, 0x00}, {kUnitID, 0x42, 0x01, 0x0F}}},
        {"request point 0", [&] { transport->RequestLocatePoint(0); }, {{kUnitID, 0x42, 0x01, 0x08}}},
        {"there are eight points", [&] {
             transport->RequestLocatePoint(8);
             transport->SetLocatePoint(8, 0);
             transport->GotoLocatePoint(200);
         },
         {}},
        {"set the selected time code",
         [&] { transport->SetSelectedTimeCode(MakeSyncCount(0x61, 2, 3, 4)); },
         {{kUnitID, 0x01}, {kUnitID, 0x44, 0x06, 0x01, 0x61, 0x02, 0x03, 0x04, 0x00}, {kUnitID, 0x42, 0x01, 0x01}}},
        {"return to zero",
         [&] { transport->ReturnToZero(); },
         {{kUnitID, 0x01}, {kUnitID, 0x44, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {kUnitID, 0x42, 0x01, 0x01}}},
    };
    for (const auto& row : cases) {
        transport->SetTransportState(kTransportStop);
        Commands();
        row.action();
        const std::vector<Bytes> commands = Commands();
        ASSERT_EQ(commands.size(), row.commands.size()) << row.what;
        for (size_t i = 0; i < commands.size(); ++i)
            EXPECT_BYTES_EQ(row.commands[i], commands[i]) << row.what;
    }
}

TEST_F(TransportRZTest, ResponsesOfTheUnitAndItsMachinesReachTheListeners)
{
    // Ids 0x20 to 0x22 become machines 0 to 2, so a response's machine number is its id minus
    // 0x20, and 0x23 is the first id outside.
    AttachMachines(0x20, 3);
    const struct {
        const char* what;
        Bytes response;
        std::vector<std::string> lines;
    } cases[] = {
        {"a locate point", Response(kUnitID, {0x09, 0x00, 0x00, 0x10, 0x05}), {"point 1 00001005"}},
        {"the selected time code, flag bits and all", Response(kUnitID, {0x01, 0x61, 0x02, 0x03, 0x24}),
         {"time 61020324"}},
        {"to all devices counts as the unit's", Response(0x7F, {0x0F, 0x01, 0x00, 0x00, 0x00}), {"point 7 01000000"}},
        {"machine 2's offset, masked", Response(0x22, {0x03, 0x61, 0x7F, 0x05, 0x7F}), {"offset 2 013F055F"}},
        {"0x23 is no machine of three", Response(0x23, {0x03, 0x01, 0x02, 0x03, 0x04}), {}},
        {"a truncated time", Response(kUnitID, {0x01}), {}},
        {"a time one byte short", Response(kUnitID, {0x08, 0x01, 0x02, 0x03}), {}},
        {"a machine's truncated offset", Response(0x20, {0x03, 0x01}), {}},
        {"an error response", Response(kUnitID, {0x42}), {}},
        {"another field", Response(kUnitID, {0x10, 0x01, 0x02, 0x03, 0x04}), {}},
        {"an MMC command is no response", {0xF0, 0x7F, kUnitID, 0x06, 0x01, 0xF7}, {}},
        {"too short to be anything", {0xF0, 0x7F, 0xF7}, {}},
    };
    for (const auto& row : cases) {
        events.lines.clear();
        rig.Receive(row.response);
        EXPECT_EQ(events.lines, row.lines) << row.what;
    }
    EXPECT_EQ(transport->GetRequestedOffset(2), MakeSyncCount(0x01, 0x3F, 0x05, 0x5F));
    EXPECT_EQ(transport->GetRequestedOffset(0), 0u) << "the truncated offset changed nothing";
    // Machine 3 does not exist, and the getter answers 0 for it.
    EXPECT_EQ(transport->GetRequestedOffset(3), 0u);
}

// Field 0x03 from the unit's own id is the engine's offset, not a machine's. The engine stores it
// masked as 1F 3F 3F 5F and writes it back with the rate code in the hours: 0x1F | 0x20 for 25
// frames gives 0x3F. Exactly one command may follow, or unit and engine would keep answering each
// other.
TEST_F(TransportRZTest, TheUnitsOffsetGoesToTheEngineWhichWritesItBackOnce)
{
    rig.mediator().current->smpte.formatAndFreewheel = kSmpte25;
    rig.Receive(Response(kUnitID, {0x03, 0x7F, 0x7F, 0x7F, 0x7F}));
    EXPECT_EQ(engine->GetSmpteOffset(), MakeSyncCount(0x1F, 0x3F, 0x3F, 0x5F));
    const std::vector<Bytes> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_BYTES_EQ((Bytes{kUnitID, 0x40, 0x06, 0x03, 0x3F, 0x3F, 0x3F, 0x5F, 0x00}), commands[0]);
}

// A changed machine count has to arrive twice before the list is rebuilt, so one stray report does
// not throw the list away. A changed first id is acted on at once.
TEST_F(TransportRZTest, TheMachineListFollowsTheGlobalParametersAfterOneMessageOfDamping)
{
    rig.Receive(GlobalParametersFrom(0x20, 3));
    EXPECT_EQ(transport->GetNumMDMs(), 3u);
    EXPECT_EQ(events.Count("machines"), 1u);
    EXPECT_EQ(events.Count("mode 2"), 1u) << "every rebuild sets the mode to Record";
    std::vector<Bytes> commands = Commands();
    for (uint8_t id : {0x20, 0x21, 0x22}) {
        // Searched for rather than compared by position, because the rebuild sends several
        // requests and their order is not under test.
        EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{id, 0x42, 0x01, 0x03}), commands.end())
            << "machine " << int(id) << " is asked for its offset";
    }
    EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{kUnitID, 0x42, 0x01, 0x01}), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{kUnitID, 0x42, 0x01, 0x0F}), commands.end())
        << "locate points are asked for while the setup is not current";
    EXPECT_EQ(transport->GetMMCDeviceID(2), 0x22);
    // 255 cannot be a MIDI device id, so it serves as the answer for a machine that does not
    // exist.
    EXPECT_EQ(transport->GetMMCDeviceID(3), 255);

    events.lines.clear();
    rig.Receive(GlobalParametersFrom(0x20, 5));
    EXPECT_EQ(transport->GetNumMDMs(), 3u) << "a new count is believed the second time";
    EXPECT_EQ(events.Count("machines"), 0u);
    rig.Receive(GlobalParametersFrom(0x20, 5));
    EXPECT_EQ(transport->GetNumMDMs(), 5u);
    EXPECT_EQ(events.Count("machines"), 1u);

    events.lines.clear();
    rig.Receive(GlobalParametersFrom(0x30, 5));
    EXPECT_EQ(events.Count("machines"), 1u) << "a new first id rebuilds at once";
    EXPECT_EQ(transport->GetMMCDeviceID(0), 0x30);

    events.lines.clear();
    // The machines are the same and only the flags byte differs, so the flags are announced and
    // the list is left alone.
    rig.Receive(GlobalParametersFrom(0x30, 5, 0x22));
    EXPECT_EQ(events.Count("machines"), 0u);
    EXPECT_EQ(events.Count("flags"), 1u);
}

// Device ids end at 0x7E, because 0x7F addresses all devices and 0x80 upwards would be status
// bytes inside a SysEx message. First id 0x7E with count 4 therefore leaves one machine, and 0x70
// with count 0x0F ends exactly at 0x7E and keeps all fifteen.
TEST_F(TransportRZTest, MachinesAreOnlyThoseWithASingleDeviceID)
{
    const struct {
        const char* what;
        uint8_t first, count;
        uint32_t machines;
    } cases[] = {
        {"ids 7E to 81 would reach the all-call id and status bytes", 0x7E, 4, 1},
        {"a first id of 7F leaves none", 0x7F, 2, 0},
        {"none attached", 0x00, 0, 0},
        {"up to 7E", 0x70, 0x0F, 0x0F},
    };
    for (const auto& row : cases) {
        // Moving to first id 0x01 makes the first id of the next report new in each row, so it is
        // taken at once and the damping of the count does not get in the way.
        rig.Receive(GlobalParametersFrom(0x01, 1));
        rig.Receive(GlobalParametersFrom(row.first, row.count));
        EXPECT_EQ(transport->GetNumMDMs(), row.machines) << row.what;
        for (const Bytes& command : Commands())
            EXPECT_LE(command[0], 0x7E) << row.what;
    }
    events.lines.clear();
    rig.Receive(GlobalParametersFrom(0x00, 0));
    rig.Receive(GlobalParametersFrom(0x00, 0));
    rig.Receive(Response(0x05, {0x03, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(events.Count("offset"), 0u) << "with no machines no id is a machine's";
}

// Track enables are kept per machine and outlive Safe mode: Safe switches all tracks off and says
// so, and Record brings back the ones set earlier. In the MMC bitmap track index i is bit i + 5,
// seven bits to a byte. Index 1 is bit 6, 0x40 in the first byte, and index 2 is bit 7, which
// moves to 0x01 in the second.
TEST_F(TransportRZTest, TrackEnablesAndRecordModes)
{
    AttachMachines(0x20, 2);
    transport->TrackEnable(0, 2, true);
    std::vector<Bytes> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_BYTES_EQ((Bytes{0x20, 0x40, 0x04, 0x4F, 0x02, 0x00, 0x01}), commands[0]);
    // Track index 2 is asked for as 1 << 2 = 4, whereas TrackEnable takes the index itself.
    EXPECT_TRUE(transport->IsTrackEnabled(0, 4));
    EXPECT_FALSE(transport->IsTrackEnabled(0, 2)) << "the argument is a mask";
    transport->TrackEnable(1, 1, true);
    commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_BYTES_EQ((Bytes{0x21, 0x40, 0x04, 0x4F, 0x02, 0x40, 0x00}), commands[0]);
    transport->TrackEnable(0, 8, true);
    transport->TrackEnable(2, 0, true);
    EXPECT_TRUE(Commands().empty()) << "track 8 and machine 2 do not exist";
    // TrackEnable sends a command but does not broadcast; the track lines below come from the mode
    // changes.
    EXPECT_TRUE(events.lines.empty());

    transport->SetRecordMode(kRecordModeSafe);
    commands = Commands();
    // All eight tracks of both machines are announced, including those that were already off, and
    // the mode itself comes last.
    EXPECT_EQ(events.Count("track 0"), 8u);
    EXPECT_EQ(events.Count("track 1"), 8u);
    EXPECT_EQ(events.lines.back(), "mode 0");
    EXPECT_FALSE(transport->IsTrackEnabled(0, 0xFF));
    ASSERT_FALSE(commands.empty());
    EXPECT_BYTES_EQ((Bytes{kUnitID, 0x40, 0x03, 0x4C, 0x01, 0x00}), commands.back());

    events.lines.clear();
    transport->SetRecordMode(kRecordModeRecord);
    commands = Commands();
    // These two were enabled before Safe and were not set again, so they must have been
    // remembered.
    EXPECT_TRUE(transport->IsTrackEnabled(0, 4));
    EXPECT_TRUE(transport->IsTrackEnabled(1, 2));
    EXPECT_NE(std::find(events.lines.begin(), events.lines.end(), "track 0 2 on"), events.lines.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), Bytes{0x20, 0x40, 0x04, 0x4F, 0x02, 0x00, 0x01}),
              commands.end());
    EXPECT_BYTES_EQ((Bytes{kUnitID, 0x40, 0x03, 0x4C, 0x01, 0x01}), commands.back());

    events.lines.clear();
    transport->SetRecordMode(kRecordModeRehearse);
    EXPECT_TRUE(Commands().empty()) << "Record to Rehearse sends nothing";
    EXPECT_EQ(events.lines, std::vector<std::string>{"mode 1"});
    transport->SetRecordMode(kRecordModeRehearse);
    EXPECT_EQ(events.lines.size(), 1u) << "the same mode is no change";

    transport->SetRecordMode(kRecordModeSafe);
    Commands();
    transport->SetRecordMode(kRecordModeRehearse);
    commands = Commands();
    // Guards the size - 2 index below, which would wrap around for a shorter list.
    ASSERT_GE(commands.size(), 2u);
    // From Safe, Rehearse ends with two writes of field 0x4C, first 0x00 and then 0x04, and the
    // order is part of the check.
    EXPECT_BYTES_EQ((Bytes{kUnitID, 0x40, 0x03, 0x4C, 0x01, 0x00}), commands[commands.size() - 2]);
    EXPECT_BYTES_EQ((Bytes{kUnitID, 0x40, 0x03, 0x4C, 0x01, 0x04}), commands.back());
}

TEST_F(TransportRZTest, RequestedOffsetsCarryTheRateCodeOfTheFrameFormat)
{
    AttachMachines(0x20, 2);
    const struct {
        uint8_t format;
        uint8_t hours;
    } cases[] = {{kSmpte24, 0x01}, {kSmpte25, 0x21}, {kSmpte2997DropFrame, 0x41}, {kSmpte2997NonDrop, 0x61}};
    for (const auto& row : cases) {
        rig.mediator().current->smpte.formatAndFreewheel = row.format;
        transport->SetRequestedOffset(1, MakeSyncCount(0xE1, 0x42, 0x03, 0x44));
        const std::vector<Bytes> commands = Commands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_BYTES_EQ((Bytes{0x21, 0x40, 0x06, 0x03, row.hours, 0x02, 0x03, 0x44, 0x00}), commands[0]);
    }
    transport->SetRequestedOffset(2, 0);
    EXPECT_TRUE(Commands().empty());
    // Setting an offset only sends it; the stored value changes when the machine answers.
    EXPECT_EQ(transport->GetRequestedOffset(1), 0u) << "the offset is the machine's to report";
}

// The flags belong to the unit as a whole, so the machine index has no influence: a flag set
// through machine 0 reads as set through machine 3.
TEST_F(TransportRZTest, GlobalFlagsAreOneByteOfTheUnitSentWhenTheyChange)
{
    GlobalParameters& parameters = rig.mediator().globalParameters;
    // Written straight into the parameters, so this starting value is neither sent nor broadcast.
    parameters.globalFlags.Elements()[0] = 0x02;
    transport->EnableGlobalFlag(0, kGlobalFlagWaitForDeviceOnPlay, true);
    std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 18u);
    // The flag adds 0x20 to the 0x02 already there. Bits that the call does not name must survive,
    // and switching the flag off below returns the byte to 0x02.
    EXPECT_EQ(sent[0][14], 0x22);
    EXPECT_FALSE(parameters.IsDirty());
    EXPECT_EQ(events.lines, std::vector<std::string>{"flags"});
    EXPECT_TRUE(transport->IsEnabledGlobalFlag(3, kGlobalFlagWaitForDeviceOnPlay));

    rig.rack().ClearSent();
    transport->EnableGlobalFlag(1, kGlobalFlagWaitForDeviceOnPlay, true);
    EXPECT_TRUE(rig.SettledSent().empty()) << "no change, nothing sent";
    transport->EnableGlobalFlag(1, kGlobalFlagWaitForDeviceOnPlay, false);
    sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][14], 0x02);
    EXPECT_EQ(events.lines.size(), 2u);
}

// Two reports with the same version give one broadcast, and it comes ahead of the other lines of
// the first report. 0x0201 prints as 2 * 256 + 1 = 513.
TEST_F(TransportRZTest, TheFirmwareVersionIsReportedWhenItChanges)
{
    rig.mediator().deviceVersion = 0x0201;
    rig.Receive(GlobalParametersFrom(0x20, 1));
    rig.Receive(GlobalParametersFrom(0x20, 1));
    EXPECT_EQ(events.Count("rom"), 1u);
    EXPECT_EQ(events.lines.front(), "rom 513 0");
    EXPECT_EQ(transport->GetVTRRecordMode(), kVTRInsert);
    EXPECT_EQ(transport->GetMDMDeviceType(0), 0);
}

class TransportRZEngineTest : public TransportRZTest {
protected:
    TransportRZEngineTest() : TransportRZTest(zerv::kDeviceTypeRack5) {}
};

// Without machine control the transport has just two states, play and stop, taken from the engine.
// Record and Pause are ignored, so the state remains play, and a report of three machines leaves
// the list empty.
TEST_F(TransportRZEngineTest, OnTheMidiInterfacesPlayAndStopRunTheTimeCodeGenerator)
{
    transport->SetTransportState(kTransportPlay);
    EXPECT_EQ(transport->GetTransportState(), kTransportPlay);
    EXPECT_NE(engine->GetSmpteStripeState(), kSmpteStopped);
    std::vector<Bytes> sent = rig.SettledSent();
    EXPECT_TRUE(MMCCommands(sent).empty());
    // The size is asserted first because the next line indexes the message. Byte 5 is the message
    // number.
    ASSERT_EQ(sent.size(), 1u) << "the engine sends its SMPTE message";
    EXPECT_EQ(sent[0][5], 0x0D);

    rig.rack().ClearSent();
    transport->SetTransportState(kTransportRecord);
    transport->SetTransportState(kTransportPause);
    EXPECT_TRUE(rig.SettledSent().empty());
    EXPECT_EQ(transport->GetTransportState(), kTransportPlay);

    transport->SetTransportState(kTransportStop);
    EXPECT_EQ(engine->GetSmpteStripeState(), kSmpteStopped);
    EXPECT_EQ(transport->GetTransportState(), kTransportStop);

    rig.rack().ClearSent();
    rig.Receive(GlobalParametersFrom(0x20, 3));
    EXPECT_EQ(transport->GetNumMDMs(), 0u) << "no machine control here";
    EXPECT_TRUE(MMCCommands(rig.SettledSent()).empty());
}

TEST_F(TransportRZEngineTest, AHolderOfTheTransportAlonePlaysOnceEveryoneElseHasLetTheEngineGo)
{
    // Gives up the fixture's reference only. The transport holds its own, so the engine lives on
    // and can still be started through it.
    engine.reset();
    transport->SetTransportState(kTransportPlay);
    EXPECT_EQ(transport->GetTransportState(), kTransportPlay);
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u) << "the engine the transport holds sends its SMPTE message";
    EXPECT_EQ(sent[0][5], 0x0D);
}

// ---------------------------------------------------------------------------
// Against the emulated sync unit.
// ---------------------------------------------------------------------------

TEST(TransportRZUnitTest, TheUnitFollowsTheTransportAndConfirmsItsLocatePoints)
{
    mediator_test::EmulatedRig rig("rack 3\n");
    Owned<SMPTEEngineRZ> engine(new SMPTEEngineRZ(&rig.mediator(0)));
    Owned<TransportRZ> transport(new TransportRZ(&rig.mediator(0), engine.get()));
    TransportEvents events;
    events.DependUpon(transport.get());
    ASSERT_TRUE(rig.Refresh(0));

    transport->SetTransportState(kTransportPlay);
    // Declared outside the predicate because WithUnit hands out the unit only inside its callback;
    // the value has to be carried out to be returned.
    uint8_t lastCommand = 0;
    ASSERT_TRUE(mediator_test::RunLoopUntil([&] {
        rig.WithUnit(0, [&](hardware::RackUnit& unit) {
            lastCommand = unit.memory().machineControl().lastTransportCommand;
        });
        return lastCommand == 0x03;
    }));

    transport->SetLocatePoint(3, MakeSyncCount(0x01, 0x02, 0x03, 0x04));
    ASSERT_TRUE(mediator_test::RunLoopUntil([&] {
        // This broadcast proves a round trip: the provider does not announce a point when it is
        // set, so the line can only come from the unit's response.
        return std::find(events.lines.begin(), events.lines.end(), "point 3 01020304") != events.lines.end();
    })) << "the unit answers the read that follows the write";
    rig.WithUnit(0, [&](hardware::RackUnit& unit) {
        // The unit keeps four bytes per point, without the fifth byte that the write command
        // carries after the frames.
        const auto& point = unit.memory().machineControl().registers[3];
        EXPECT_BYTES_EQ((Bytes{0x01, 0x02, 0x03, 0x04}), Bytes(point.begin(), point.end()));
    });
}

} // namespace
