/*
 * Pins the wire layout of the family 02 messages from three sides: what a newly built message
 * contains, what survives when one is built from received bytes, and which byte each field reads.
 * The first two tests are tables handed to shared checking helpers. The field test uses patterned
 * messages, with the expected positions written out as plain indexes, so moving a field in a
 * message type shows up here. The last test covers the one computed value, the measured timebase.
 */
#include "Family02Messages.h"

#include "ByteCompare.h"
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace rack_test;

TEST(Family02MessagesTest, EveryMessageHasItsSizeDefaultBytesAndDirtyMark)
{
    // Each row gives a label, a function that builds and describes the message, the expected frame
    // and the expected dirty mark. Numbers passed to ZeroFrame count body bytes; the complete
    // message is 7 longer, with six bytes before the body and F7 after it. SyncMsg has 51 body
    // bytes and is 58 long.
    const DefaultCase cases[] = {
        {"ChannelizeInputs(9)", [] { return Describe(ChannelizeInputs(9)); },
         Frame(0x02, 0x04, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
        {"ChannelizeOutputs(15)", [] { return Describe(ChannelizeOutputs(15)); },
         Frame(0x02, 0x05, {15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
        {"ChannelMsgMuteByInputCable(2)", [] { return Describe(ChannelMsgMuteByInputCable(2)); },
         Frame(0x02, 0x06, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
        {"ChannelMsgMuteByOutputCable(3)", [] { return Describe(ChannelMsgMuteByOutputCable(3)); },
         Frame(0x02, 0x07, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
        {"SystemMsgMuteByInputCable(4)", [] { return Describe(SystemMsgMuteByInputCable(4)); },
         Frame(0x02, 0x08, {4, 0}), true},
        {"SystemMsgMuteByOutputCable(5)", [] { return Describe(SystemMsgMuteByOutputCable(5)); },
         Frame(0x02, 0x09, {5, 0}), true},
        {"InputCableMergeAssign(6)", [] { return Describe(InputCableMergeAssign(6)); },
         Frame(0x02, 0x0A, {6, 0, 0, 0}), true},
        {"RS422Routing(2)", [] { return Describe(RS422Routing(2)); }, Frame(0x02, 0x0B, {2, 0, 0, 0}), true},
        {"GlobalParameters", [] { return Describe(GlobalParameters()); }, ZeroFrame(0x02, 0x0C, 11), true},
        {"SMPTEMsg", [] { return Describe(SMPTEMsg()); }, ZeroFrame(0x02, 0x0D, 15), false},
        {"FullHwReset", [] { return Describe(FullHwReset()); }, Frame(0x02, 0x0E, {0}), true},
        {"SyncMsg", [] { return Describe(SyncMsg()); }, ZeroFrame(0x02, 0x0F, 51), true},
        {"RemoteControlPanic(1)", [] { return Describe(RemoteControlPanic(1)); }, Frame(0x02, 0x10, {0, 0, 1}),
         true},
        {"RequestRS422Routing(2)", [] { return Describe(RequestRS422Routing(2)); }, Frame(0x02, 0x1B, {2}), false},
        {"RequestGlobalParameters", [] { return Describe(RequestGlobalParameters()); }, Frame(0x02, 0x1C, {0}),
         false},
        {"RequestSMPTEMsg", [] { return Describe(RequestSMPTEMsg()); }, Frame(0x02, 0x1D, {0}), false},
        {"RequestSync", [] { return Describe(RequestSync()); }, Frame(0x02, 0x1F, {0, 0}), false},
        {"RequestBulkDump(8)", [] { return Describe(RequestBulkDump(8)); }, Frame(0x02, 0x30, {8}), true},
        {"SyncStatus", [] { return Describe(SyncStatus()); }, ZeroFrame(0x02, 0x50, 14), true},
    };
    ExpectDefaultMessages(cases);
}

// Building from received bytes must not lose data, apart from positions that the message type sets
// itself.
TEST(Family02MessagesTest, ReceivedMessagesKeepTheirBytesExceptTheResets)
{
    // The last two columns are the full message length and the positions that need not keep their
    // received value. For SyncMsg, 58 bytes long, these are the first three body bytes and the
    // last three before F7, so positions 9 to 53 must survive.
    const ReceivedCase cases[] = {
        {"RS422Routing keeps its port", 0x02, 0x0B, [](auto& b) { return BuildReceived<RS422Routing>(b); }, 11, {}},
        {"GlobalParameters", 0x02, 0x0C, [](auto& b) { return BuildReceived<GlobalParameters>(b); }, 18, {6}},
        {"SMPTEMsg", 0x02, 0x0D, [](auto& b) { return BuildReceived<SMPTEMsg>(b); }, 22, {}},
        {"SyncMsg", 0x02, 0x0F, [](auto& b) { return BuildReceived<SyncMsg>(b); }, 58, {6, 7, 8, 54, 55, 56}},
        {"RemoteControlPanic", 0x02, 0x10, [](auto& b) { return BuildReceived<RemoteControlPanic>(b); }, 10, {6, 7}},
        {"SyncStatus", 0x02, 0x50, [](auto& b) { return BuildReceived<SyncStatus>(b); }, 21, {6}},
        {"BulkDump", 0x02, 0x20, [](auto& b) { return BuildReceived<BulkDump>(b); }, 585, {}},
    };
    ExpectReceivedMessages(cases);
}

TEST(Family02MessagesTest, FieldsOwnTheBytesTheirNamesSay)
{
    // Indexes count from the F0 at position 0, so the body starts at 6.
    std::vector<uint8_t> bytes = PatternedMessage(58);
    SyncMsg sync(bytes.data(), bytes.size());
    EXPECT_EQ(sync.timebaseAddress, bytes[9]);
    EXPECT_EQ(sync.wordClock, bytes[10]);
    // The input attributes occupy 11 to 26 and the 24 output attributes follow directly from 27 to
    // 50. Checking the ends of the arrays catches a wrong length as well as a wrong start.
    EXPECT_EQ(sync.inputCableAttributes[15], bytes[26]);
    EXPECT_EQ(sync.outputCableAttributes[0], bytes[27]);
    EXPECT_EQ(sync.outputCableAttributes[23], bytes[50]);
    EXPECT_EQ(sync.syncAttributes, bytes[51]);
    EXPECT_EQ(sync.stillFrameSensitivity, bytes[52]);
    EXPECT_EQ(sync.adatChainOffset, bytes[53]);

    // The buffer is refilled only after the checks on the previous message are done, since they
    // compare against its contents.
    bytes = PatternedMessage(18);
    GlobalParameters global(bytes.data(), bytes.size());
    EXPECT_EQ(global.mmcDeviceID, bytes[9]);
    EXPECT_EQ(global.machineCount, bytes[11]);
    // A two-byte field, high byte first.
    EXPECT_EQ(global.param12, bytes[12] << 8 | bytes[13]);
    EXPECT_EQ(global.globalFlags[2], bytes[16]);

    bytes = PatternedMessage(22);
    SMPTEMsg smpte(bytes.data(), bytes.size());
    EXPECT_EQ(smpte.startFrames, bytes[13]);
    EXPECT_EQ(smpte.param17, bytes[17]);
    // Three bytes, high byte first, directly before the closing F7 at 21.
    EXPECT_EQ(smpte.mtcRouting.Get(), uint32_t(bytes[18]) << 16 | bytes[19] << 8 | bytes[20]);

    // These positions are the ones DumpParsingTest relies on, so a layout change has to be made in
    // both places.
    bytes = PatternedMessage(585);
    BulkDump dump(bytes.data(), bytes.size());
    EXPECT_EQ(dump.outputChannelMaps[0], bytes[7]);
    EXPECT_EQ(dump.inputChannelMaps[0], bytes[135]);
    // The last entry of a 128-byte table that starts at 263; the input mutings begin at the very
    // next byte.
    EXPECT_EQ(dump.outputChannelMutings[127], bytes[390]);
    EXPECT_EQ(dump.inputChannelMutings[0], bytes[391]);
    EXPECT_EQ(dump.inputMutings[0], bytes[519]);
    EXPECT_EQ(dump.outputMutings[7], bytes[534]);
    // Routings start at 535 and take three bytes each, so entry 7 starts at 535 + 21 = 556.
    EXPECT_EQ(dump.inputRoutings[7].Get(), uint32_t(bytes[556]) << 16 | bytes[557] << 8 | bytes[558]);
    EXPECT_EQ(dump.stripeState, bytes[570]);
    EXPECT_EQ(dump.startFrames, bytes[576]);
    EXPECT_EQ(dump.mtcRouting.Get(), uint32_t(bytes[581]) << 16 | bytes[582] << 8 | bytes[583]);
}

// Each of the four bytes contributes one hexadecimal digit, the first being the most significant.
TEST(Family02MessagesTest, MeasuredTimebaseReadsFourDigits)
{
    // The third row shows that the upper four bits of a byte are ignored: 0x12 counts as 2 and
    // 0x31 as 1, which gives 0x2001.
    const struct {
        uint8_t digits[4];
        uint32_t value;
    } cases[] = {{{1, 2, 3, 4}, 0x1234}, {{0x0F, 0x0F, 0x0F, 0x0F}, 0xFFFF}, {{0x12, 0, 0, 0x31}, 0x2001}};
    for (const auto& row : cases) {
        SyncStatus status;
        for (size_t i = 0; i < 4; ++i)
            status.measuredTimebase[i] = row.digits[i];
        EXPECT_EQ(status.GetMeasuredTimebase(), row.value);
    }
}

} // namespace
