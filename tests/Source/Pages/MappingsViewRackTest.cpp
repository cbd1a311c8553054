// The mappings page against each emulated rack unit, through the device root
// and the real event path: clicks and "Default" reach the unit's channel maps
// of the side shown, and the unit's maps are shown back.

#include "MappingsView.h"

#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;
using ChannelMap = std::array<uint8_t, 16>;

constexpr unsigned short kInput = 1;
constexpr unsigned short kOutput = 2;

class MappingsViewRackTest : public RackPageTestOf<Velmo::MappingsView> {
protected:
    ChannelMap UnitMap(size_t cable, bool input)
    {
        ChannelMap map{};
        WithUnit([&](RackUnit& unit) {
            const auto& settings = unit.memory().active().cables[cable];
            map = input ? settings.inputChannelMap : settings.outputChannelMap;
        });
        return map;
    }

};

ChannelMap Identity()
{
    ChannelMap map{};
    for (uint8_t c = 0; c < 16; ++c)
        map[c] = c;
    return map;
}

TEST_P(MappingsViewRackTest, AClickMapsAChannelOfTheShownCableAndDefaultMapsEachToItself)
{
    WithUnit([](RackUnit& unit) {
        for (auto& cable : unit.memory().active().cables) {
            cable.inputChannelMap.fill(9);
            cable.outputChannelMap.fill(9);
        }
    });
    ASSERT_TRUE(Refresh());
    EXPECT_EQ(page_->CableMenu().GetCurrentValue(), 0u) << "a fresh page shows input cable 1";

    struct Case {
        const char* name;
        unsigned short side;
        unsigned short cable; // menu item
        size_t channel;       // row
        size_t target;        // button; 16 for "Default"
        size_t unitCable;
        bool input;
        ChannelMap expected;
    };
    ChannelMap input2Ch1To5 = {};
    input2Ch1To5.fill(9);
    input2Ch1To5[0] = 4;
    ChannelMap output3Ch16To1 = {};
    output3Ch16To1.fill(9);
    output3Ch16To1[15] = 0;
    const Case cases[] = {
        {"input cable 2, channel 1 to 5", kInput, 2, 0, 4, 1, true, input2Ch1To5},
        {"output cable 3, channel 16 to 1", kOutput, 3, 15, 0, 2, false, output3Ch16To1},
        {"Default on output cable 1", kOutput, 1, 0, 16, 0, false, Identity()},
    };
    for (const Case& c : cases) {
        Choose(page_->DirectionMenu(), c.side);
        Choose(page_->CableMenu(), c.cable);
        if (c.target == 16)
            ClickCentre(page_->DefaultButton());
        else
            ClickCentre(page_->Row(c.channel).GetButton(c.target));
        EXPECT_TRUE(RunUntil([&] { return UnitMap(c.unitCable, c.input) == c.expected; })) << c.name;
        EXPECT_FALSE(page_->IsBusy()) << c.name;
    }
    EXPECT_EQ(UnitMap(0, true)[0], 9) << "Default sent the output side only";
}

TEST_P(MappingsViewRackTest, TheUnitsMapsAreShownAndAMapPastChannel16ShowsAnEmptyRow)
{
    WithUnit([](RackUnit& unit) {
        auto& cable = unit.memory().active().cables[0];
        cable.inputChannelMap = Identity();
        cable.inputChannelMap[3] = 12;
        cable.inputChannelMap[5] = 0x20; // no channel: the unit's memory was corrupted
    });
    ASSERT_TRUE(Refresh());
    ASSERT_TRUE(RunUntil([&] { return page_->Row(3).IsBitOn(12); }));
    EXPECT_EQ(page_->Row(3).GetMap(), 0x1000);
    EXPECT_EQ(page_->Row(0).GetMap(), 0x0001);
    EXPECT_EQ(page_->Row(5).GetMap(), 0) << "shown empty, never a shifted bit";

    // The remembered cable survives a change of side when the other side has
    // it; cable 6 of a unit with four inputs falls back to cable 1.
    const uint32_t inputs = root_->GetSourceList()->GetNumSources();
    const uint32_t outputs = root_->GetDestinations()->GetNumDests();
    ASSERT_EQ(page_->CableMenu().GetNumItems(), inputs);
    Choose(page_->DirectionMenu(), kOutput);
    ASSERT_EQ(page_->CableMenu().GetNumItems(), outputs);
    Choose(page_->CableMenu(), 6);
    Choose(page_->DirectionMenu(), kInput);
    EXPECT_EQ(page_->CableMenu().GetCurrentValue(), inputs >= 6 ? 5u : 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryRackType, MappingsViewRackTest, ::testing::Values(3u, 5u, 6u));

} // namespace
