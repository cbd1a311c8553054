/*
 * Pins the wire layout of the family 07 messages and of the three identity messages sent under 20.
 * Tables check default contents, dirty marks and the bytes kept on receipt, while patterned
 * messages check which position each field reads. The last test follows a preset trigger from its
 * three parts into the message bytes and back, and shows that writing a field marks the message
 * dirty.
 */
#include "Family07Messages.h"

#include "ByteCompare.h"
#include "MessageTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace rack_test;

TEST(Family07MessagesTest, EveryMessageHasItsSizeDefaultBytesAndDirtyMark)
{
    // Captured by reference in the WriteUniqueID row, so the array has to stay alive until
    // ExpectDefaultMessages has run the builders.
    const uint8_t uniqueID[5] = {1, 2, 3, 4, 5};
    // The rows under 20 have a different shape. In the unique ID rows the argument 0x05 appears
    // twice, as the second header byte and in the low digit of 0x55. WriteUniqueID adds 01 and
    // then the five ID bytes in the order given.
    const DefaultCase cases[] = {
        {"PedalCurveTableMsg", [] { return Describe(PedalCurveTableMsg()); }, ZeroFrame(0x07, 0x16, 130), false},
        {"BaseSetupOrModifierName", [] { return Describe(BaseSetupOrModifierName()); }, ZeroFrame(0x07, 0x20, 16),
         true},
        {"RequestCurrentBaseSetup", [] { return Describe(RequestCurrentBaseSetup()); }, Frame(0x07, 0x21, {0, 0, 0}),
         false},
        {"ActivateBaseSetup(5)", [] { return Describe(ActivateBaseSetup(5)); }, Frame(0x07, 0x22, {0, 0, 5}), true},
        {"RequestMemoryRemaining", [] { return Describe(RequestMemoryRemaining()); }, Frame(0x07, 0x26, {0, 0}),
         false},
        {"PatchMsg", [] { return Describe(PatchMsg()); }, ZeroFrame(0x07, 0x27, 25), true},
        {"RequestBaseSetupName(3)", [] { return Describe(RequestBaseSetupName(3)); }, Frame(0x07, 0x28, {0, 0, 3}),
         true},
        {"MemoryRemaining", [] { return Describe(MemoryRemaining()); }, Frame(0x07, 0x29, {0, 0, 0}), true},
        {"RequestUserControl", [] { return Describe(RequestUserControl()); }, Frame(0x07, 0x2D, {0, 0, 0}), false},
        {"MidiCannon", [] { return Describe(MidiCannon()); }, Frame(0x07, 0x2E, {0, 0, 0, 0}), false},
        {"RequestPatch", [] { return Describe(RequestPatch()); }, Frame(0x07, 0x2F, {0, 0, 0}), false},
        {"PresetTrigger", [] { return Describe(PresetTrigger()); }, ZeroFrame(0x07, 0x30, 50), false},
        {"RequestPresetTrigger", [] { return Describe(RequestPresetTrigger()); }, Frame(0x07, 0x31, {0, 0}), false},
        {"PedalType2Msg", [] { return Describe(PedalType2Msg()); }, ZeroFrame(0x07, 0x32, 205), false},
        {"RequestPedalType2", [] { return Describe(RequestPedalType2()); }, Frame(0x07, 0x33, {0, 0}), false},
        {"RequestGSID", [] { return Describe(RequestGSID()); }, Frame(0x20, 0x7F, {0x02, 0x20, 0x50}), false},
        {"RequestUniqueID(0x05)", [] { return Describe(RequestUniqueID(0x05)); }, Frame(0x20, 0x05, {0x02, 0x20, 0x55}),
         false},
        {"WriteUniqueID(0x05, 01..05)", [&uniqueID] { return Describe(WriteUniqueID(0x05, uniqueID)); },
         Frame(0x20, 0x05, {0x02, 0x01, 0x55, 0x01, 1, 2, 3, 4, 5}), false},
    };
    ExpectDefaultMessages(cases);
}

TEST(Family07MessagesTest, ReceivedMessagesKeepTheirBytesExceptTheResets)
{
    // Lengths include the six bytes before the body and the closing F7, so the 25 body bytes of
    // PatchMsg make 32. Its exempt positions 26 and 27 sit in the middle of the body, between
    // param22 and the trigger.
    const ReceivedCase cases[] = {
        {"PedalCurveTableMsg", 0x07, 0x16, [](auto& b) { return BuildReceived<PedalCurveTableMsg>(b); }, 137, {}},
        {"BaseSetupOrModifierName", 0x07, 0x20, [](auto& b) { return BuildReceived<BaseSetupOrModifierName>(b); }, 23,
         {6, 7}},
        {"ActivateBaseSetup", 0x07, 0x22, [](auto& b) { return BuildReceived<ActivateBaseSetup>(b); }, 10, {6}},
        {"PatchMsg rewrites its constant 00 00", 0x07, 0x27, [](auto& b) { return BuildReceived<PatchMsg>(b); }, 32,
         {6, 7, 26, 27}},
        {"MemoryRemaining", 0x07, 0x29, [](auto& b) { return BuildReceived<MemoryRemaining>(b); }, 10, {6}},
        {"PresetTrigger rewrites its constant 00 00", 0x07, 0x30, [](auto& b) { return BuildReceived<PresetTrigger>(b); },
         57, {6, 7}},
        {"PedalType2Msg", 0x07, 0x32, [](auto& b) { return BuildReceived<PedalType2Msg>(b); }, 212, {}},
    };
    ExpectReceivedMessages(cases);
}

TEST(Family07MessagesTest, FieldsOwnTheBytesTheirNamesSay)
{
    // The longest of the four messages checked here: positions run to 211, where the F7 stands.
    std::vector<uint8_t> bytes = PatternedMessage(212);
    PedalType2Msg pedal(bytes.data(), bytes.size());
    EXPECT_EQ(pedal.param6, bytes[6] << 8 | bytes[7]);
    EXPECT_EQ(pedal.pedalType, bytes[8]);
    EXPECT_EQ(pedal.mergeMask.Get(), uint32_t(bytes[10]) << 16 | bytes[11] << 8 | bytes[12]);
    EXPECT_EQ(pedal.statusLow, bytes[16]);
    EXPECT_EQ(pedal.clickData[1], bytes[18]);
    EXPECT_EQ(pedal.downCount, bytes[19]);
    EXPECT_EQ(pedal.downList[0], bytes[21]);
    // The list holds 94 entries from 21 to 114, and the up count follows at once. An array one
    // entry too long or short would shift everything after it.
    EXPECT_EQ(pedal.downList[93], bytes[114]);
    EXPECT_EQ(pedal.upCount, bytes[115]);
    EXPECT_EQ(pedal.param116, bytes[116]);
    // The up list has the same length as the down list, from 117 to 210, and ends directly before
    // F7.
    EXPECT_EQ(pedal.upList[93], bytes[210]);

    bytes = PatternedMessage(32);
    PatchMsg patch(bytes.data(), bytes.size());
    EXPECT_EQ(patch.setupID, bytes[8]);
    EXPECT_EQ(patch.param9[11], bytes[20]);
    EXPECT_EQ(patch.triggerSetupID, bytes[21]);
    // The cast comes before the shift because a byte of 0x80 or more, shifted left by 24 as an
    // int, would reach the sign bit.
    EXPECT_EQ(patch.param22.Get(), uint32_t(bytes[22]) << 24 | bytes[23] << 16 | bytes[24] << 8 | bytes[25]);
    // The trigger resumes at 28, after the two constant bytes at 26 and 27.
    EXPECT_EQ(patch.trigger.Get(), uint32_t(bytes[28]) << 16 | bytes[29] << 8 | bytes[30]);

    bytes = PatternedMessage(23);
    BaseSetupOrModifierName name(bytes.data(), bytes.size());
    EXPECT_EQ(name.setupID, bytes[8]);
    EXPECT_EQ(name.nameKind, bytes[9]);
    EXPECT_EQ(name.name[0], bytes[10]);
    // The name is a fixed field of 12 bytes, from 10 to 21, with F7 right behind it at 22.
    EXPECT_EQ(name.name[11], bytes[21]);

    bytes = PatternedMessage(10);
    MemoryRemaining memory(bytes.data(), bytes.size());
    EXPECT_EQ(memory.bytesRemaining, bytes[7] << 8 | bytes[8]);
}

// A PresetTrigger starts clean, unlike messages such as PatchMsg, so its first field write is what
// turns the mark on.
TEST(Family07MessagesTest, TriggersAreBigEndianWordsAndTheFirstWriteMarksDirty)
{
    PresetTrigger triggers;
    EXPECT_FALSE(triggers.IsDirty());
    const PresetTrigger::Trigger pedal{kTriggerSourcePedal, 3, 0x21};
    // Entry 7 fills bytes 53 to 55, the last three before F7 in a 57-byte message, so a wrong
    // entry size or start would be visible here.
    triggers.factoryTriggers[7] = pedal.ToWord();
    EXPECT_TRUE(triggers.IsDirty());
    EXPECT_EQ(triggers.Data()[53], kTriggerSourcePedal);
    EXPECT_EQ(triggers.Data()[54], 3);
    EXPECT_EQ(triggers.Data()[55], 0x21);
    // Converting the stored word back must give the same three parts.
    EXPECT_EQ(PresetTrigger::Trigger::FromWord(triggers.factoryTriggers[7].Get()), pedal);
}

} // namespace
