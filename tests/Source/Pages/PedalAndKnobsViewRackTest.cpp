// The "Pedals/Knobs" tab against the emulated rack sync interface, through the
// device root and the real event path: the unit's knobs and pedals A and B
// shown after a refresh, and every edit in the unit's stored records.

#include "PedalAndKnobsView.h"

#include "DialogTesting.h"
#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;
using Record = std::vector<uint8_t>;

// A knob or pedal record: byte 6 the pedal's type code (bits 0-2), pedal B
// (bit 4); bytes 8-11 the knob's limits or the pedal's values; byte 12 the
// message's data type; the channel form cable and status low nibble in 13,
// status high nibble in 14, data byte in 15; the system-exclusive form its
// length in 14, cable in 15, body from 16.
constexpr size_t kPedalByte = 6;
constexpr size_t kTopLimit = 8;
constexpr size_t kDataType = 12;
constexpr size_t kCableStatus = 13;
constexpr size_t kStatusHigh = 14;
constexpr size_t kSysExLength = 14;
constexpr size_t kSysExBody = 16;
constexpr uint8_t kTypeCodeMask = 0x07;
constexpr uint8_t kTypeFootswitch = 3;
constexpr uint8_t kTypeClickOrJTM = 2;

class PedalAndKnobsViewRackTest : public RackPageTestOf<Velmo::PedalAndKnobsView> {
protected:
    Record Knob(size_t index)
    {
        Record record;
        WithUnit([&](RackUnit& unit) {
            const auto& stored = unit.memory().knobs()[index].record;
            record.assign(stored.bytes.begin(), stored.bytes.begin() + static_cast<long>(stored.length));
        });
        return record;
    }
    Record Pedal(size_t index)
    {
        Record record;
        WithUnit([&](RackUnit& unit) {
            const auto& stored = unit.memory().pedals()[index];
            record.assign(stored.bytes.begin(), stored.bytes.begin() + static_cast<long>(stored.length));
        });
        return record;
    }
    static uint8_t At(const Record& record, size_t at) { return at < record.size() ? record[at] : 0; }

    Velmo::KnobView& Knobs() { return page_->Knobs(); }
    Velmo::PedalView& Pedals() { return page_->Pedals(); }
};

TEST_P(PedalAndKnobsViewRackTest, TheUnitsKnobsAndPedalsAreListedAndTheFirstOfEachShown)
{
    Velmo::ComboMenu<KnobProvider*>& knobs = Knobs().KnobMenu();
    ASSERT_EQ(4, knobs.GetNumItems());
    EXPECT_EQ("Knob 1", knobs.GetCurrentItemText().utf8_str());
    EXPECT_EQ("Controller", Knobs().Editor().KindMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("b0 10 7f ", std::string(Knobs().Editor().GetCurrentMessage().GetString(false)));

    // Pedal B is the unit's pedal whose ID has bit 4 set (17).
    Velmo::ComboMenu<PedalQBRRZProvider*>& pedals = Pedals().PedalMenu();
    ASSERT_EQ(2, pedals.GetNumItems());
    EXPECT_EQ("Pedal A", pedals.GetCurrentItemText().utf8_str());
    EXPECT_EQ("Roland", Pedals().TypeMenu().GetCurrentItemText().utf8_str());
    EXPECT_TRUE(Pedals().Expression().IsVisible());
    Choose(pedals, 2);
    EXPECT_EQ("Pedal B", pedals.GetCurrentItemText().utf8_str());
    EXPECT_EQ((std::vector<unsigned long>{kPedalOff, kPedalRoland, kPedalKorg, kPedalJTM, kPedalFootswitch}),
              Pedals().TypeMenu().GetValues());
}

TEST_P(PedalAndKnobsViewRackTest, KnobEditsReachTheKnobsRecordAndRefusedMessagesDoNot)
{
    Enter(Knobs().FieldAt(Velmo::KnobView::kMaximum), "100");
    EXPECT_TRUE(RunUntil([&] { return At(Knob(0), kTopLimit) == 100; }));
    Choose(Knobs().Editor().ChannelMenu(), 5);
    EXPECT_TRUE(RunUntil([&] { return (At(Knob(0), kCableStatus) & 0x0F) == 4; }));
    EXPECT_EQ(0x0B, At(Knob(0), kStatusHigh));

    Choose(Knobs().Editor().KindMenu(), 7); // "System exclusive"
    Enter(Knobs().Editor().HexField(), "f0 7e 01 f7");
    EXPECT_TRUE(RunUntil([&] { return At(Knob(0), kDataType) == 1 && At(Knob(0), kSysExLength) == 2; }));
    EXPECT_EQ(0x7E, At(Knob(0), kSysExBody));
    EXPECT_EQ(0x01, At(Knob(0), kSysExBody + 1));
    EXPECT_EQ(0xF7, At(Knob(0), kSysExBody + 2));

    const Record stored = Knob(0);
    Enter(Knobs().Editor().HexField(), "f0 7e 90 f7");
    main_loop_pump::RunFor(0.2);
    EXPECT_EQ(stored, Knob(0)) << "a status byte inside is refused";
    EXPECT_EQ(1U, plat::ShownAlerts().size());

    // The other knobs keep theirs.
    EXPECT_EQ(0x11, At(Knob(1), 15));
}

TEST_P(PedalAndKnobsViewRackTest, PedalEditsReachThePedalsRecordForEachType)
{
    Velmo::PedalView& pedals = Pedals();
    Choose(pedals.Expression().ChannelMenu(), 3);
    EXPECT_TRUE(RunUntil([&] { return (At(Pedal(0), kCableStatus) & 0x0F) == 2; }));
    EXPECT_EQ(0x0B, At(Pedal(0), kStatusHigh));

    Choose(pedals.TypeMenu(), 5); // "Footswitch"
    EXPECT_TRUE(RunUntil([&] { return (At(Pedal(0), kPedalByte) & kTypeCodeMask) == kTypeFootswitch; }));
    ASSERT_TRUE(pedals.Switch().IsVisible());
    Enter(pedals.Switch().SysExField(), "f0 7d 01 02 f7");
    EXPECT_TRUE(RunUntil([&] { return At(Pedal(0), kDataType) == 1 && At(Pedal(0), kSysExLength) == 3; }));
    EXPECT_EQ(0x7D, At(Pedal(0), kSysExBody));

    Choose(pedals.TypeMenu(), 4); // "Click to MIDI"
    ASSERT_TRUE(pedals.ClickToMidi().IsVisible());
    Velmo::Slider& threshold = pedals.ClickToMidi().ThresholdSlider();
    Click(threshold, Velmo::Point{threshold.GetDimensions().width - 1, 15});
    EXPECT_TRUE(RunUntil([&] { return At(Pedal(0), 8) == 127; })) << "the click threshold";
    EXPECT_EQ(kTypeClickOrJTM, At(Pedal(0), kPedalByte) & kTypeCodeMask);

    // Pedal B as the remote control: its own record.
    Choose(pedals.PedalMenu(), 2);
    Choose(pedals.TypeMenu(), 4); // "JTM"
    EXPECT_TRUE(RunUntil([&] { return (At(Pedal(1), kPedalByte) & kTypeCodeMask) == kTypeClickOrJTM; }));
    EXPECT_NE(0, At(Pedal(1), kPedalByte) & Velmo::PedalView::kPedalBBit);
    EXPECT_EQ(kTypeClickOrJTM, At(Pedal(0), kPedalByte) & kTypeCodeMask) << "pedal A keeps its type";
}

INSTANTIATE_TEST_SUITE_P(RackSyncInterface, PedalAndKnobsViewRackTest, ::testing::Values(3u));

} // namespace
