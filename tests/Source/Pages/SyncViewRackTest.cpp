// The sync page against each emulated rack unit, through the device root and
// the real event path: every control's edit reaches the unit's memory, the
// layout follows the type, and the unit's sync status lights the lamps.

#include "SyncView.h"

#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;
using Box = Velmo::SyncView::Box;

// Bytes of the unit's messages that the page's settings live in.
constexpr size_t kSyncWordClock = 10;
constexpr size_t kSyncAttributes = 51;
constexpr size_t kSyncStillFrame = 52;
constexpr size_t kSyncAdatChain = 53;
constexpr size_t kSmpteFormat = 8;
constexpr size_t kSmpteOutputLevel = 9;
constexpr size_t kGlobalMmcID = 9;
constexpr size_t kGlobalFlags0 = 14;
constexpr size_t kGlobalFlags1 = 15;
constexpr size_t kStatusTimebase = 7;
constexpr size_t kStatusFlags = 11;

class SyncViewRackTest : public RackPageTestOf<Velmo::SyncView> {
protected:
    uint8_t SyncByte(size_t at)
    {
        uint8_t byte = 0;
        WithUnit([&](RackUnit& unit) { byte = unit.memory().active().sync[at]; });
        return byte;
    }
    uint8_t SmpteByte(size_t at)
    {
        uint8_t byte = 0;
        WithUnit([&](RackUnit& unit) { byte = unit.memory().active().smpte[at]; });
        return byte;
    }
    uint8_t GlobalByte(size_t at)
    {
        uint8_t byte = 0;
        WithUnit([&](RackUnit& unit) { byte = unit.memory().globalParameters()[at]; });
        return byte;
    }

};

TEST_P(SyncViewRackTest, EachCheckBoxWritesItsSettingShownInvertedWhereItSaysSo)
{
    struct Case {
        const char* name;
        Box box;
        bool onlyType3;
        bool inverted;
        std::function<bool()> setting;
    };
    const Case cases[] = {
        {"Frame lock", Box::kFrameLock, false, false, [this] { return (SyncByte(kSyncAttributes) & 0x01) != 0; }},
        {"Generate signal when stopped", Box::kGenerateWhenStopped, false, true,
         [this] { return (SyncByte(kSyncAttributes) & 0x02) != 0; }},
        {"Auto-detect input frame rate", Box::kAutoDetectRate, false, true,
         [this] { return (GlobalByte(kGlobalFlags0) & 0x10) != 0; }},
        {"Enable automatic ADAT detection", Box::kAutoAdatDetection, true, false,
         [this] { return (GlobalByte(kGlobalFlags0) & 0x01) != 0; }},
        {"Always send ADAT commands", Box::kAlwaysSendAdat, true, false,
         [this] { return (GlobalByte(kGlobalFlags1) & 0x01) != 0; }},
        {"Enable superclock", Box::kSuperclock, true, true, [this] { return (SyncByte(kSyncWordClock) >> 3) != 0; }},
        {"Lock word clock to video", Box::kWordClockToVideo, true, true,
         [this] { return (SyncByte(kSyncAttributes) & 0x08) != 0; }},
    };
    for (const Case& c : cases) {
        Velmo::CheckBox& box = page_->CheckBoxAt(c.box);
        if (c.onlyType3 && !IsType3()) {
            EXPECT_FALSE(box.IsVisible()) << c.name;
            continue;
        }
        ASSERT_TRUE(box.IsVisible()) << c.name;
        EXPECT_EQ(box.IsOn(), c.setting() != c.inverted) << c.name << " shows the unit's setting";
        for (int click = 0; click < 2; ++click) {
            const bool wasOn = box.IsOn();
            ClickCentre(box);
            EXPECT_NE(box.IsOn(), wasOn) << c.name;
            EXPECT_TRUE(RunUntil([&] { return c.setting() == (box.IsOn() != c.inverted); })) << c.name;
        }
    }
}

TEST_P(SyncViewRackTest, SlidersMenusAndNumberFieldsWriteTheirSettings)
{
    // The level slider's right end is level 7, code 8 in the unit.
    Velmo::Slider& level = page_->OutputSlider();
    Click(level, Velmo::Point{level.GetDimensions().width - 1, 15});
    EXPECT_TRUE(RunUntil([&] { return SmpteByte(kSmpteOutputLevel) == 8; }));

    Velmo::Slider& stillFrame = page_->StillFrameSlider();
    Click(stillFrame, Velmo::Point{76, 15});
    EXPECT_TRUE(RunUntil([&] { return SyncByte(kSyncStillFrame) == 64; }));
    EXPECT_EQ(stillFrame.GetLabel().utf8_str(), "Still frame sensitivity: 64");

    Choose(page_->FreewheelMenu(), 4); // "4 Frames"
    EXPECT_TRUE(RunUntil([&] { return (SmpteByte(kSmpteFormat) >> 3 & 0x07) == 3; }));

    Enter(page_->MMCIDField(), "5");
    EXPECT_TRUE(RunUntil([&] { return GlobalByte(kGlobalMmcID) == 5; }));

    EXPECT_EQ(page_->SampleRateMenu().IsVisible(), IsType3());
    EXPECT_EQ(page_->AdatChainField().IsVisible(), IsType3());
    EXPECT_EQ(page_->SignButton().IsVisible(), IsType3());
    if (!IsType3())
        return;
    Choose(page_->SampleRateMenu(), 4); // "48 kHz"
    EXPECT_TRUE(RunUntil([&] { return (SyncByte(kSyncWordClock) & 0x07) == 4; }));
    // The chain offset travels with the next sync message.
    Enter(page_->AdatChainField(), "2");
    ClickCentre(page_->CheckBoxAt(Box::kFrameLock));
    EXPECT_TRUE(RunUntil([&] { return SyncByte(kSyncAdatChain) == 2; }));
}

TEST_P(SyncViewRackTest, TheTimebaseOffsetIsWrittenWholeWithItsSign)
{
    if (!IsType3())
        GTEST_SKIP() << "only the rack sync interface offsets the external timebase";
    const auto unitOffset = [this] {
        std::array<uint8_t, 4> offset{};
        WithUnit([&](RackUnit& unit) { offset = unit.memory().machineControl().requestedOffset; });
        return offset;
    };
    // A refresh ends by reading the unit's offset, and its answer comes after
    // the refresh reports the data current (the engine writes what it gets
    // back to the unit): the set-up's answer goes first, then this one is in
    // before the edits.
    main_loop_pump::RunFor(0.5);
    WithUnit([](RackUnit& unit) { unit.memory().machineControl().requestedOffset = {0x60, 0, 0, 0x03}; });
    ASSERT_TRUE(Refresh());
    ASSERT_TRUE(RunUntil([&] { return root_->GetSMPTEEngine()->GetSmpteOffset() == 0x03u; }));
    Enter(page_->OffsetField(2), "1");
    Enter(page_->OffsetField(3), "5");
    EXPECT_TRUE(RunUntil([&] { return unitOffset()[2] == 1 && unitOffset()[3] == 0x05; })) << "plus";
    ASSERT_TRUE(page_->SignButton().IsOn());
    ClickCentre(page_->SignButton());
    EXPECT_FALSE(page_->SignButton().IsOn());
    EXPECT_TRUE(RunUntil([&] { return unitOffset()[3] == 0x45; })) << "minus sets bit 6 of the frames";
    EXPECT_EQ(unitOffset()[0] & 0x1F, 0);
    EXPECT_EQ(unitOffset()[1], 0);

    // Frames above the field's 30 are refused and nothing is written.
    Enter(page_->OffsetField(3), "31");
    EXPECT_EQ(page_->OffsetField(3).Get(), 5);
}

TEST_P(SyncViewRackTest, TheUnitsSyncStatusLightsTheLampsAndShowsItsSettings)
{
    WithUnit([](RackUnit& unit) {
        auto& status = unit.memory().syncStatus();
        status[kStatusFlags] = 0x5B; // bits 6, 4, 3, 1 and 0
        status[kStatusTimebase] = 2;
        status[kStatusTimebase + 1] = 9;
        status[kStatusTimebase + 2] = 9;
        status[kStatusTimebase + 3] = 7;
        unit.memory().active().sync[kSyncStillFrame] = 100;
    });
    ASSERT_TRUE(Refresh());
    attachment_->sendFromUnit(unit_, [](RackUnit& unit) { return unit.syncStatusReport(); });
    ASSERT_TRUE(RunUntil([&] { return page_->Lamp(0).IsOn(); }));
    // Lamps show bits 4, 3, 2, 1, 6 and, on a full page, 0.
    const bool expected[] = {true, true, false, true, true, true};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(page_->Lamp(i).IsOn(), expected[i]) << "lamp " << i;
    EXPECT_EQ(page_->Lamp(5).IsVisible(), IsType3());
    EXPECT_EQ(page_->StillFrameSlider().fValue, 100) << "a new status shows every setting again";
    if (IsType3()) {
        EXPECT_TRUE(page_->Lamp(5).IsOn());
        // Four 4-bit digits, most significant first, as one number.
        EXPECT_EQ(page_->TimebaseLabel().fText.utf8_str(), "Measured Timebase : " + std::to_string(0x2997));
    } else {
        EXPECT_FALSE(page_->TimebaseLabel().IsVisible());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRackType, SyncViewRackTest, ::testing::Values(3u, 5u, 6u));

} // namespace
