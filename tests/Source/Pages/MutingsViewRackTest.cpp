// The mutings page against each emulated rack unit, through the device root
// and the real event path: a table of user actions, each with the bytes it
// must leave in the unit's memory, and the unit's own mutings shown back.

#include "MutingsView.h"

#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;

// Menu items: kinds in menu order, then the two sides.
constexpr unsigned short kNotes = 1;
// These are item positions counted from 1, not muting bits: pitch bend is item 4, but its bit in
// the unit's memory is 0x40.
constexpr unsigned short kPitchBend = 4;
constexpr unsigned short kSystemExclusive = 12;
constexpr unsigned short kInput = 1;
constexpr unsigned short kOutput = 2;

class MutingsViewRackTest : public RackPageTestOf<Velmo::MutingsView> {
protected:
    // Returns a copy taken inside WithUnit, so the polled conditions below keep no reference to
    // the unit's memory once the callback has ended.
    hardware::RackCableSettings UnitCable(size_t cable)
    {
        hardware::RackCableSettings settings;
        WithUnit([&](RackUnit& unit) { settings = unit.memory().active().cables[cable]; });
        return settings;
    }

};

TEST_P(MutingsViewRackTest, EachEditReachesTheUnitKeepingTheOtherMutingBits)
{
    // Bits of other kinds that every edit must keep.
    WithUnit([](RackUnit& unit) {
        // The two sides get different fill values, so an edit that lands on the wrong side shows
        // up. The fills do not overlap the bits edited below: notes use 0x03, pitch bend on the
        // outputs 0x40 and system exclusive 0x02.
        for (auto& cable : unit.memory().active().cables) {
            cable.inputChannelMuting.fill(0x40);
            cable.outputChannelMuting.fill(0x10);
            cable.inputSystemMuting = 0x20;
        }
    });
    ASSERT_TRUE(Refresh());

    struct Case {
        const char* name;
        unsigned short kind;
        unsigned short side;
        std::function<void(Velmo::MutingsView&)> act;
        std::function<bool()> reached;
    };
    // The cases run in this order on one unit and build on each other: the last one clears what
    // Set All muted just before it, and the pitch bend bit set in the second case stays in memory.
    const Case cases[] = {
        {"notes muted on input cable 2, channel 3", kNotes, kInput,
         [this](Velmo::MutingsView& page) { ClickCentre(page.ShownRows()[1]->GetButton(2)); },
         [this] {
             // Row 1 is cable 2 and button 2 is channel 3. Muting notes adds 0x03 to the 0x40
             // already there, giving 0x43, while the next channel must stay at 0x40.
             return UnitCable(1).inputChannelMuting[2] == 0x43 && UnitCable(1).inputChannelMuting[3] == 0x40;
         }},
        {"pitch bend muted on output cable 1, channel 16", kPitchBend, kOutput,
         [this](Velmo::MutingsView& page) { ClickCentre(page.ShownRows()[0]->GetButton(15)); },
         [this] { return UnitCable(0).outputChannelMuting[15] == 0x50; }},
        {"system exclusive muted on all of input cable 3", kSystemExclusive, kInput,
         [this](Velmo::MutingsView& page) { ClickCentre(page.ShownRows()[2]->GetButton(7)); },
         [this] { return UnitCable(2).inputSystemMuting == 0x22; }},
        {"Set All mutes notes on every output channel", kNotes, kOutput,
         [this](Velmo::MutingsView& page) { ClickCentre(page.SetAllButton()); },
         [this] {
             // 0x10 with the note bits 0x03 gives 0x13. The last channel is checked on cable 4
             // because channel 16 of cable 1 also carries pitch bend from the earlier case and
             // would read 0x53.
             return UnitCable(0).outputChannelMuting[0] == 0x13 && UnitCable(3).outputChannelMuting[15] == 0x13;
         }},
        {"Clear unmutes them again, and only them", kNotes, kOutput,
         [this](Velmo::MutingsView& page) { ClickCentre(page.ClearButton()); },
         [this] {
             // Only 0x03 is taken away from 0x13, so the 0x10 of the other kind must remain.
             return UnitCable(0).outputChannelMuting[0] == 0x10 && UnitCable(3).outputChannelMuting[15] == 0x10;
         }},
    };
    for (const Case& c : cases) {
        // Both menus are set before the action runs. The action looks up its rows itself, so no
        // row pointer is held across a change of kind or side.
        Choose(page_->KindMenu(), c.kind);
        Choose(page_->DirectionMenu(), c.side);
        c.act(*page_);
        // The edit reaches the unit through the event path, so the condition is polled rather than
        // checked once. The busy flag is read only after that.
        EXPECT_TRUE(RunUntil([&] { return c.reached(); })) << c.name;
        EXPECT_FALSE(page_->IsBusy()) << c.name;
    }
}

TEST_P(MutingsViewRackTest, TheUnitsMutingsAreShownPerChannelOrPerCable)
{
    WithUnit([](RackUnit& unit) {
        // One of the two note bits is enough for the channel to be shown as muted. Index 4 is
        // channel 5, which the row shows as bit 4, 0x0010.
        unit.memory().active().cables[1].inputChannelMuting[4] = 0x01; // part of "Notes"
        unit.memory().active().cables[0].outputSystemMuting = 0x02;    // system exclusive
    });
    ASSERT_TRUE(Refresh());
    const size_t inputs = root_->GetSourceList()->GetNumSources();
    // The count is asserted before rows are indexed, so a wrong count ends the test instead of
    // reading past the list.
    ASSERT_EQ(page_->ShownRows().size(), inputs) << "one row per input cable";
    EXPECT_EQ(page_->ShownRows()[1]->GetMap(), 0x0010) << "channel 5 of cable 2";
    EXPECT_EQ(page_->ShownRows()[0]->GetMap(), 0);

    Choose(page_->KindMenu(), kSystemExclusive);
    Choose(page_->DirectionMenu(), kOutput);
    ASSERT_EQ(page_->ShownRows().size(), root_->GetDestinations()->GetNumDests());
    // System exclusive is muted per cable, not per channel, so the row acts as one switch. That is
    // why a click on button 7 alone muted the whole cable in the test above.
    EXPECT_EQ(page_->ShownRows()[0]->GetMode(), Velmo::CheckRow::kAllTogether);
    EXPECT_TRUE(page_->ShownRows()[0]->AreAllBitsOn());
    EXPECT_EQ(page_->ShownRows()[1]->GetMap(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryRackType, MutingsViewRackTest, ::testing::Values(3u, 5u, 6u));

} // namespace
