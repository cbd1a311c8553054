/*
 * Pins the numeric layouts and name tables of the interface types with literal values, so a change
 * in packing or in a code's meaning shows up here. The functions are called directly, with no
 * device or shared state.
 */
#include "InterfaceTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(InterfaceTypesTest, SyncCountHoldsHoursInTheTopByte)
{
    const SYNCCOUNT time = MakeSyncCount(1, 2, 3, 4);
    EXPECT_EQ(time, 0x01020304u);
    EXPECT_EQ(SyncCountHours(time), 1);
    EXPECT_EQ(SyncCountMinutes(time), 2);
    EXPECT_EQ(SyncCountSeconds(time), 3);
    EXPECT_EQ(SyncCountFrames(time), 4);
    // 4 with the flag gives 44h: the negative mark shares the lowest byte with the frame count, so
    // that byte is not a plain number of frames.
    const SYNCCOUNT negative = MakeSyncCount(1, 2, 3, 4 | kSyncCountNegativeOffset);
    EXPECT_EQ(negative & 0xFF, 0x44u);
}

TEST(InterfaceTypesTest, MachineControlRateCodePerFormat)
{
    const struct {
        uint8_t format;
        uint8_t code;
    } cases[] = {{0, 0x00}, {1, 0x20}, {2, 0x40}, {3, 0x60}, {4, 0x60}, {5, 0x00}, {6, 0x00}, {255, 0x00}};
    // Formats 3 and 4 share code 60h, and the formats from 5 on answer 0 just as format 0 does, so
    // the format cannot be recovered from the code.
    for (const auto& row : cases)
        EXPECT_EQ(MMCRateCode(row.format), row.code) << "format " << int(row.format);
}

TEST(InterfaceTypesTest, TriggerIsOneBigEndianWord)
{
    const PresetTriggerValue trigger{kTriggerSourceComputer, 16, 127};
    // The word reads 30h for the source, 10h for 16 and 7Fh for 127, with the top byte zero.
    EXPECT_EQ(trigger.ToWord(), 0x30107Fu);
    EXPECT_EQ(PresetTriggerValue::FromWord(0x30107F), trigger);
}

TEST(InterfaceTypesTest, NameTablesAnswerEmptyOutsideTheirCodes)
{
    EXPECT_STREQ(SmpteFormatName(4), "29.97 nd");
    EXPECT_STREQ(SmpteFormatName(6), "");
    EXPECT_STREQ(SmpteFreewheelName(7), "Infinite");
    EXPECT_STREQ(SyncSourceName(0), "LTC Holdfix");
    // Empty answers also occur between named codes: 16 has no name although 29 has one.
    EXPECT_STREQ(SyncSourceName(16), "");
    EXPECT_STREQ(SyncSourceName(29), "Word 1x/ADAT");
    EXPECT_STREQ(SyncSourceName(30), "");
    EXPECT_STREQ(WordClockModeName(0), "");
    EXPECT_STREQ(WordClockModeName(6), "48 kHz - 0.1%");
    EXPECT_STREQ(TimebaseFlagName(5), "");
    EXPECT_STREQ(TimebaseFlagName(6), "Framelocked");
    EXPECT_STREQ(RecordModeName(2), "Record");
    EXPECT_STREQ(VTRRecordModeName(3), "Crash/Full Record");
    EXPECT_STREQ(VTRRecordModeName(0), "");
}

} // namespace
