/*
 * Checks a row of sixteen toggle buttons through simulated clicks and through the calls its owner
 * makes. The states are read back as a 16-bit map in which button i is bit i, so the effect of a
 * click can be compared as one number. Clicks must change the map as the row's mode asks and reach
 * the callback, while the owner's setters change it silently. Make has to run before a test uses
 * the fixture's row; the table of modes builds a row of its own for each case instead.
 */
#include "CheckRow.h"

#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;

// Keeps the row pointer of each call in order, so a test can check both how often a row called
// back and which row it named. The pointers are not owned.
class Callbacks final : public Velmo::MatrixChangedCallback {
public:
    void OnMatrixChanged(Velmo::CheckRow* row) override { rows.push_back(row); }
    std::vector<Velmo::CheckRow*> rows;
};

// The caption "Ch 1" is 24 points wide in the fake text engine, so the row
// starts 28 points left of its first button, placed at (100, 50).
class CheckRowTest : public WidgetTest {
protected:
    void Make(long mode)
    {
        row_.Init(&root_, &callbacks_, U("Ch 1"), Point{100, 50}, mode);
    }

    // Clicks button index of the row.
    void ClickButton(size_t index, uint32_t clicks = 1)
    {
        const Velmo::Rect r = row_.GetButton(index).GetRect();
        Down(72 + r.x + 2, 50 + r.y + 2, 0, clicks);
        Up();
    }

    Callbacks callbacks_;
    Velmo::CheckRow row_;
};

TEST_F(CheckRowTest, TheCaptionStandsLeftOfSixteenButtonsInGroupsOfFour)
{
    Make(Velmo::CheckRow::kIndependent);
    EXPECT_EQ(row_.GetRect().x, 72);
    EXPECT_EQ(row_.GetRect().y, 50);
    EXPECT_EQ(row_.GetRect().width, 2 * 28 + 168) << "the caption counts twice";
    EXPECT_EQ(row_.GetRect().height, 12);
    // Buttons stand 10 points apart, with 2 more between groups: the fourth at 58 is followed by
    // the fifth at 70, not 68. Places count from the row's left edge, so the first lies at 72 + 28
    // = 100 in the root.
    const float expected[] = {28, 38, 48, 58, 70, 80, 90, 100, 112, 122, 132, 142, 154, 164, 174, 184};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(row_.GetButton(i).GetRect().x, expected[i]) << i;
        EXPECT_EQ(row_.GetButton(i).GetRect().y, 1) << i;
    }
}

TEST_F(CheckRowTest, EachModeTurnsAClickIntoItsChangeAndAlwaysCallsBack)
{
    struct Case {
        const char* name;
        long mode;
        uint16_t before;
        size_t clicked;
        uint16_t after;
    };
    const Case cases[] = {
        {"independent: a bit goes on", Velmo::CheckRow::kIndependent, 0x0001, 3, 0x0009},
        {"independent: a bit goes off", Velmo::CheckRow::kIndependent, 0x0009, 0, 0x0008},
        {"an unknown mode is independent", 7, 0x0000, 15, 0x8000},
        {"together: an off button fills a partly set row", Velmo::CheckRow::kAllTogether, 0x00F0, 0, 0xFFFF},
        {"together: an on button clears it", Velmo::CheckRow::kAllTogether, 0x00F0, 5, 0x0000},
        {"exactly one: the clicked bit alone", Velmo::CheckRow::kExactlyOne, 0x0004, 9, 0x0200},
        {"exactly one: the set bit stays set", Velmo::CheckRow::kExactlyOne, 0x0004, 2, 0x0004},
    };
    for (const Case& c : cases) {
        Callbacks callbacks;
        Velmo::CheckRow row;
        row.Init(&root_, &callbacks, U("Ch 1"), Point{100, 50}, c.mode);
        row.SetMap(c.before);
        const Velmo::Rect r = row.GetButton(c.clicked).GetRect();
        // Button rectangles are relative to the row, whose corner is at (72, 50), so that corner
        // is added to reach the root's coordinates.
        Down(72 + r.x + 2, 50 + r.y + 2);
        Up();
        EXPECT_EQ(row.GetMap(), c.after) << c.name;
        // The shift binds tighter than the &, so this picks bit i: for 0x0009 only buttons 0 and 3
        // may be on.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(row.GetButton(i).IsOn(), (c.after >> i & 1) != 0) << c.name << " button " << i;
        // One call is due even when the map does not change, as when exactly-one mode keeps
        // 0x0004.
        ASSERT_EQ(callbacks.rows.size(), 1u) << c.name;
        EXPECT_EQ(callbacks.rows[0], &row) << c.name;
    }
}

TEST_F(CheckRowTest, TheOwnersCallsNeverCallBack)
{
    Make(Velmo::CheckRow::kIndependent);
    row_.SetMap(0x0102);
    EXPECT_TRUE(row_.IsBitOn(1));
    EXPECT_TRUE(row_.IsBitOn(8));
    EXPECT_EQ(row_.GetBit(), 1);
    // Clearing bit 8 of 0x0102 leaves 0x0002, and bit 12 adds 0x1000. SetBit then replaces the
    // whole map, which leaves 0x0010.
    row_.EnableBit(8, false);
    row_.EnableBit(12, true);
    EXPECT_EQ(row_.GetMap(), 0x1002);
    row_.SetBit(4);
    EXPECT_EQ(row_.GetMap(), 0x0010);
    row_.EnableAll(true);
    EXPECT_TRUE(row_.AreAllBitsOn());
    row_.SetMode(Velmo::CheckRow::kExactlyOne);
    EXPECT_EQ(row_.GetMap(), 0) << "a new mode clears the row";
    EXPECT_EQ(row_.GetBit(), 0) << "an empty row answers 0, as does one with bit 0";
    EXPECT_FALSE(row_.IsBitOn(0));
    EXPECT_TRUE(callbacks_.rows.empty());

    // Setting the same bits touches no button.
    row_.SetMap(0x0003);
    // Drops the redraw requests of the first SetMap, so the check below counts those of the second
    // alone.
    TakeInvalidations();
    row_.SetMap(0x0003);
    EXPECT_EQ(TakeInvalidations(), 0);
}

TEST_F(CheckRowTest, ADoubleClickBesideTheButtonsFillsOrClearsTheRowExceptInModeThree)
{
    Make(Velmo::CheckRow::kIndependent);
    row_.SetMap(0x0010);
    // x 80 is 8 points into the row, on the caption and left of the first button at 100.
    Down(80, 55);
    Up();
    EXPECT_EQ(row_.GetMap(), 0x0010) << "a single click does nothing";
    EXPECT_TRUE(callbacks_.rows.empty());
    Down(80, 55, 0, 2);
    Up();
    EXPECT_TRUE(row_.AreAllBitsOn()) << "the caption takes no clicks: the row does";
    Down(80, 55, 0, 2);
    Up();
    EXPECT_EQ(row_.GetMap(), 0) << "a full row is cleared";
    EXPECT_EQ(callbacks_.rows.size(), 2u);

    row_.SetMode(Velmo::CheckRow::kExactlyOne);
    Down(80, 55, 0, 2);
    Up();
    EXPECT_EQ(row_.GetMap(), 0);
    EXPECT_EQ(callbacks_.rows.size(), 2u);
}

} // namespace
