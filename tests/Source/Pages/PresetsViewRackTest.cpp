// The presets page against each emulated rack unit, through the device root
// and the real event path: renaming, saving and activating presets, the
// triggers, and the unit's own state shown back.

#include "PresetsView.h"

#include "DialogTesting.h"
#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;

// Source menu items and the channel menu item of "Channel 3".
constexpr unsigned short kComputer = 2;
// Items are 1-based, the way Choose takes them; its item 0 is the dismissed pop-up.
constexpr unsigned short kPedal = 3;
constexpr unsigned short kMidiIn2 = 6;
constexpr unsigned short kNone = 1;
// Item 4 ends up as channel byte 2 in the unit, so the stored byte is two below the item. The
// value the menu reports is the byte itself.
constexpr unsigned short kChannel3 = 4;

class PresetsViewRackTest : public RackPageTestOf<Velmo::PresetsView> {
protected:
    // The base set-up returns once the device reports its data current, but the tests also need
    // the triggers on the page. A visible source menu is the sign that they have been taken over.
    void SetUp() override
    {
        RackPageTestOf::SetUp();
        ASSERT_TRUE(RunUntil([&] { return page_->SourceMenu().IsVisible(); })) << "the triggers arrive";
    }

    // Returns the whole fixed-width name with its trailing blanks, such as "Setup 2     ", whereas
    // the page's name field shows it without them.
    std::string StoredName(uint8_t setup)
    {
        std::string name;
        WithUnit([&](RackUnit& unit) {
            const auto& stored = unit.memory().storedSetup(setup).name;
            name.assign(stored.begin(), stored.end());
        });
        return name;
    }

    // IDs start at 1 and run on from the user to the factory presets: User(3) is 4 and Factory(2)
    // is 11.
    uint8_t ActiveSetup()
    {
        uint8_t setup = 0;
        WithUnit([&](RackUnit& unit) { setup = unit.memory().activeSetupID(); });
        return setup;
    }

    // The unit's trigger of user preset k + 1 (factory preset k + 9 when factory).
    std::array<uint8_t, 3> UnitTrigger(size_t k, bool factory = false)
    {
        std::array<uint8_t, 3> trigger{};
        WithUnit([&](RackUnit& unit) {
            // Type 3 has a table with one entry per preset and no factory half, so factory is
            // ignored there. The other types are read from one flat block.
            if (IsType3()) {
                trigger = unit.memory().patchTriggers()[k];
                return;
            }
            // Triggers of three bytes (source, channel, program) follow 8 leading bytes, user
            // presets first. Factory index 5 is entry 13 and starts at 8 + 3 * 13 = 47.
            const size_t at = 8 + 3 * (factory ? 8 + k : k);
            for (size_t i = 0; i < 3; ++i)
                trigger[i] = unit.memory().presetTrigger()[at + i];
        });
        return trigger;
    }

    // Edits the working setup, so that losing the edit shows.
    void EditWorkingSetup()
    {
        WithUnit([](RackUnit& unit) {
            unit.memory().active().cables[0].inputChannelMuting[0] = 0x7F;
            unit.memory().markActiveModified();
        });
    }

    // Asks for the flag and the value together, so a reloaded setup that is merely marked modified
    // does not count as kept.
    bool WorkingSetupKept()
    {
        bool kept = false;
        WithUnit([&](RackUnit& unit) {
            kept = unit.memory().activeIsModified() && unit.memory().active().cables[0].inputChannelMuting[0] == 0x7F;
        });
        return kept;
    }

};

TEST_P(PresetsViewRackTest, TheUnitsNamesActivePresetAndColumnsAreShown)
{
    EXPECT_EQ(page_->HasFactoryColumn(), !IsType3());
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(page_->User(k).name.GetText().utf8_str(), "Setup " + std::to_string(k + 1)) << "trailing blanks go";
    EXPECT_TRUE(page_->User(0).box.IsOn());
    EXPECT_FALSE(page_->User(1).box.IsOn());
    // The menu has four items besides the sources and stops at 12: 5 sources would give 9 items, 8
    // or more give 12.
    EXPECT_EQ(page_->SourceMenu().GetNumItems(), std::min<size_t>(12, root_->GetDeviceInfo()->numSources + 4));
    EXPECT_EQ(page_->SourceMenu().GetCurrentValue(), 0) << "no trigger: None";
    EXPECT_FALSE(page_->ChannelMenu().IsEnabled()) << "disabled while the source is None";
    EXPECT_FALSE(page_->User(3).patch.IsEnabled());
}

TEST_P(PresetsViewRackTest, RenamingStoresTheNameAndActivatesThePresetButAnUnchangedNameDoesNothing)
{
    EditWorkingSetup();
    Enter(page_->User(4).name, "Setup 5");
    // Something that must not happen cannot be waited for with RunUntil, so the loop runs for a
    // fixed time in which a wrong write would reach the unit.
    main_loop_pump::RunFor(0.5);
    EXPECT_EQ(ActiveSetup(), 1) << "the name was not changed: nothing is activated";
    EXPECT_TRUE(WorkingSetupKept()) << "the working setup's edits survive";

    // The 23 characters typed are cut to the 12 a stored name holds. Index 2 is preset 3, hence
    // the ID expected below.
    Enter(page_->User(2).name, "Bass and Drums too long");
    ASSERT_TRUE(RunUntil([&] { return StoredName(3) == "Bass and Dru"; })) << StoredName(3);
    ASSERT_TRUE(RunUntil([&] { return ActiveSetup() == 3; }));
    ASSERT_TRUE(RunUntil([&] { return page_->User(2).box.IsOn(); })) << "the unit's answer checks its box";
    EXPECT_FALSE(page_->User(0).box.IsOn());
}

TEST_P(PresetsViewRackTest, SaveStoresThePresetThenActivatesItAndABoxActivatesItsPreset)
{
    // Preset 4 is made active first, so that the later save into preset 2 has to change the active
    // ID too.
    ClickCentre(page_->User(3).box);
    ASSERT_TRUE(RunUntil([&] { return ActiveSetup() == 4 && page_->User(3).box.IsOn(); }));

    // The edit exists only in the working setup. Finding its 0x7F in stored setup 2 proves that
    // the save copied the working setup before the preset was activated.
    EditWorkingSetup();
    ClickCentre(page_->User(1).save);
    ASSERT_TRUE(RunUntil([&] { return ActiveSetup() == 2; }));
    uint8_t savedMuting = 0;
    WithUnit([&](RackUnit& unit) { savedMuting = unit.memory().storedSetup(2).cables[0].inputChannelMuting[0]; });
    EXPECT_EQ(savedMuting, 0x7F) << "preset 2 holds the working setup";
    // Saving leaves preset 2 its own name, although the working setup came from preset 4.
    EXPECT_EQ(StoredName(2), "Setup 2     ");

    if (IsType3())
        return;
    ClickCentre(page_->Factory(2).box);
    ASSERT_TRUE(RunUntil([&] { return ActiveSetup() == 11 && page_->Factory(2).box.IsOn(); }));
    // Clears alerts shown earlier, so that the count of one below belongs to this click alone.
    plat::ResetDialogsForTesting();
    ClickCentre(page_->Factory(7).box);
    ASSERT_EQ(plat::ShownAlerts().size(), 1u) << "\"Direct\" only warns";
    EXPECT_EQ(plat::ShownAlerts()[0].headline, "Warning");
    main_loop_pump::RunFor(0.3);
    // Factory(7) would be ID 16; the unit staying at 11 shows that nothing was activated.
    EXPECT_EQ(ActiveSetup(), 11);
}

TEST_P(PresetsViewRackTest, TriggerEditsWriteEveryTriggerWithTheChosenSourceChannelAndPatch)
{
    struct Case {
        const char* name;
        unsigned short source;
        uint8_t sourceBits;
    };
    // Each source differs from the one before it, so every wait needs a fresh write to succeed.
    // None comes last because the triggers start out with it and would match at once.
    const Case cases[] = {
        {"the computer", kComputer, 0x30},
        {"the pedal", kPedal, 0x40},
        {"MIDI in 2", kMidiIn2, 0x02},
        {"none", kNone, 0x00},
    };
    for (const Case& c : cases) {
        Choose(page_->SourceMenu(), c.source);
        // The first and the last user preset stand for the whole column, since one choice of
        // source has to rewrite every trigger.
        EXPECT_TRUE(RunUntil([&] { return UnitTrigger(0)[0] == c.sourceBits && UnitTrigger(7)[0] == c.sourceBits; }))
            << c.name;
        if (!IsType3()) {
            EXPECT_TRUE(RunUntil([&] { return UnitTrigger(7, true)[0] == c.sourceBits; })) << c.name;
        }
        EXPECT_EQ(page_->ChannelMenu().IsEnabled(), c.sourceBits != 0) << c.name;
    }

    // The loop ended with None, which disables the channel menu, so a source has to be chosen
    // before the channel.
    Choose(page_->SourceMenu(), kComputer);
    Choose(page_->ChannelMenu(), kChannel3);
    Enter(page_->User(1).patch, "10");
    // Source 0x30, channel 3 as 2 and patch 10 as program 9: channel and program are stored
    // counting from zero.
    EXPECT_TRUE(RunUntil([&] { return UnitTrigger(1) == (std::array<uint8_t, 3>{0x30, 0x02, 9}); }));
    EXPECT_EQ(UnitTrigger(0)[2], 0) << "patch 1 is program 0";
    if (!IsType3()) {
        // 128 is the top of the patch range and must arrive as program 127, not wrap or be
        // refused.
        Enter(page_->Factory(5).patch, "128");
        EXPECT_TRUE(RunUntil([&] { return UnitTrigger(5, true) == (std::array<uint8_t, 3>{0x30, 0x02, 127}); }));
    }

    // A pop-up dismissed without a choice writes nothing.
    WithUnit([](RackUnit& unit) {
        // Changes the channel of preset 1 behind the page's back, in both tables because the type
        // decides which one is read; byte 9 is 8 + 3 * 0 + 1. The page still holds channel byte 2,
        // so any write from it would overwrite the 5.
        unit.memory().patchTriggers()[0][1] = 0x05;
        unit.memory().presetTrigger()[9] = 0x05;
    });
    Choose(page_->ChannelMenu(), 0);
    main_loop_pump::RunFor(0.3);
    EXPECT_EQ(UnitTrigger(0)[1], 0x05);

    // What the unit holds comes back on the page when the triggers are read.
    root_->GetBaseSetups()->RequestPresetTriggers();
    // Only now does the page learn of the 5. The patch check below shows the way back, program 9
    // to patch 10.
    ASSERT_TRUE(RunUntil([&] { return page_->ChannelMenu().GetCurrentValue() == 5; }));
    EXPECT_EQ(page_->User(1).patch.Get(), 10);
}

// Type 3 covers the page without factory presets, types 5 and 6 the one with them.
INSTANTIATE_TEST_SUITE_P(EveryRackType, PresetsViewRackTest, ::testing::Values(3u, 5u, 6u));

} // namespace
