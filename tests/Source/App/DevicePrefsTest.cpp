// The per-device settings: the name made from the unique ID, and each key's
// round trip through the application's preferences.

#include "DevicePrefs.h"

#include "Preference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using Velmo::DevicePrefs;
using Velmo::Point;

namespace {

// Each call gives a separate object for the same ID, so a value written through one and read
// through another must have passed through the store.
DevicePrefs PrefsFor(int32_t id)
{
    DevicePrefs prefs;
    prefs.SetDeviceUniqueID(id);
    return prefs;
}

} // namespace

TEST(DevicePrefsTest, NameIsTheIdsThirtyTwoBitPatternInLowerCaseHex)
{
    // Negative IDs show as their unsigned pattern, so -1 gives eight f digits, and short values
    // get no leading zeros: 0xABC is "abc".
    const struct {
        int32_t id;
        const char* name;
    } cases[] = {
        {0, "0"}, {0xABC, "abc"}, {-1, "ffffffff"}, {0x2A5A0001, "2a5a0001"}, {INT32_MIN, "80000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, PrefsFor(c.id).GetName().utf8_str()) << c.id;
}

TEST(DevicePrefsTest, MissingKeysAnswerFalseOrZeroAndLeaveTheOutputsAlone)
{
    const DevicePrefs prefs = PrefsFor(0x1234);
    uint32_t tab = 77;
    Point point{3, 4};
    uint32_t locate = 99;
    EXPECT_FALSE(prefs.GetActiveTab(tab));
    EXPECT_EQ(77U, tab);
    EXPECT_FALSE(prefs.GetWindowPos(point));
    EXPECT_EQ(3, point.x);
    // Unlike the two getters above, this one succeeds for a missing key and overwrites the 99 with
    // zero.
    EXPECT_TRUE(prefs.GetLocate(5, locate));
    EXPECT_EQ(0U, locate);
}

TEST(DevicePrefsTest, OnlyOneCoordinateStoredIsNoPosition)
{
    {
        // Writes X alone, straight into the group that ID 0xBEEF maps to, because SetWindowPos
        // takes both coordinates at once.
        Velmo::Preference group(UString("beef", UString::kUTF8));
        group.SetNumericProperty(UString("WindowPosX", UString::kUTF8), 120);
    }
    Point point{1, 2};
    EXPECT_FALSE(PrefsFor(0xBEEF).GetWindowPos(point));
    EXPECT_EQ(1, point.x);
    EXPECT_EQ(2, point.y);
}

TEST(DevicePrefsTest, ValuesSurviveInTheStoreAndStayApartPerDevice)
{
    {
        // The writing objects are gone before the reading starts, so nothing can be answered from
        // their own members.
        DevicePrefs first = PrefsFor(1);
        first.SetActiveTab(3);
        // The negative fraction tells truncation from rounding down: -20.7 becomes -20, where
        // rounding down would give -21.
        first.SetWindowPos(Point{140.9F, -20.7F});
        first.SetLocate(0, 0x01020304);
        first.SetLocate(7, 0xFFFFFFFF);
        PrefsFor(2).SetActiveTab(1);
    }
    const DevicePrefs first = PrefsFor(1);
    uint32_t tab = 0;
    Point point;
    uint32_t locate0 = 0;
    uint32_t locate7 = 0;
    ASSERT_TRUE(first.GetActiveTab(tab));
    EXPECT_EQ(3U, tab);
    ASSERT_TRUE(first.GetWindowPos(point));
    EXPECT_EQ(140, point.x); // truncated towards zero
    EXPECT_EQ(-20, point.y);
    first.GetLocate(0, locate0);
    first.GetLocate(7, locate7);
    EXPECT_EQ(0x01020304U, locate0);
    EXPECT_EQ(0xFFFFFFFFU, locate7);

    uint32_t otherTab = 0;
    ASSERT_TRUE(PrefsFor(2).GetActiveTab(otherTab));
    EXPECT_EQ(1U, otherTab);
}

TEST(DevicePrefsTest, PositionsBeyondTheThirtyTwoBitRangeAreClamped)
{
    DevicePrefs prefs = PrefsFor(3);
    prefs.SetWindowPos(Point{1e20F, -1e20F});
    Point point;
    ASSERT_TRUE(prefs.GetWindowPos(point));
    // The limits lie a little inside the 32-bit range, about 2.147e9 either way, which leaves room
    // for float rounding of the clamped value.
    EXPECT_GT(point.x, 2.0e9F);
    EXPECT_LT(point.y, -2.0e9F);
}

TEST(DevicePrefsTest, ByteTo32BitsShiftsByWholeBytesModuloFour)
{
    // The position is taken modulo four: 6 becomes 2, a shift of 16 bits, so 0x34 gives 0x340000.
    const struct {
        uint8_t byte;
        uint32_t position;
        uint32_t expected;
    } cases[] = {
        {0x12, 0, 0x12}, {0x12, 1, 0x1200}, {0x12, 2, 0x120000}, {0xFF, 3, 0xFF000000}, {0x34, 4, 0x34}, {0x34, 6, 0x340000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Velmo::ByteTo32Bits(c.byte, c.position)) << int(c.byte) << " at " << c.position;
}
