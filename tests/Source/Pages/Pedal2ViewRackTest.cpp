// The type-2 pedal page against the emulated rack MIDI interfaces (types 5
// and 6), through the device root and the real event path: the unit's pedal
// shown after a refresh, and every edit in the unit's stored pedal message.

#include "Pedal2View.h"

#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;
using Bytes = std::vector<uint8_t>;
using Lists = std::vector<Bytes>;

// The unit's type-2 pedal message: type, polarity (bit 0 set: normally
// open), threshold, then each list as its MIDI byte count and its bytes as
// pairs of nibbles, high first, bit 4 of the first nibble marking the start
// of every message after the first.
constexpr size_t kType = 8;
constexpr size_t kPolarity = 9;
constexpr size_t kThreshold = 13;
constexpr size_t kStatusHigh = 15;
constexpr size_t kDownCount = 19;
constexpr size_t kDownList = 21;
constexpr size_t kUpCount = 115;
constexpr size_t kUpList = 117;
constexpr uint8_t kMessageStart = 0x10;

class Pedal2ViewRackTest : public RackPageTestOf<Velmo::Pedal2View> {
protected:
    // The version the console reads from the unit's identity reply has the
    // high nibble of byte 12 as its major number (bits 8-15), which the
    // emulated unit fills from the field it calls the bug-fix number: 3 by
    // default, so a default unit offers no click conversion.
    static void SetMajorVersion(RackUnit& unit, uint8_t major) { unit.memory().identity().firmwareBugFix = major; }
    // The type menu once the version has come with the unit's global
    // parameters (which a refresh stores without announcing them).
    bool TypesShown(unsigned short count)
    {
        return RunUntil([&] {
            if (page_->TypeMenu().GetNumItems() == count)
                return true;
            root_->GetSMPTEEngine()->RequestGlobalParms();
            main_loop_pump::RunFor(0.05);
            return false;
        });
    }

    std::array<uint8_t, 212> Stored()
    {
        std::array<uint8_t, 212> message{};
        WithUnit([&](RackUnit& unit) { message = unit.memory().active().pedalType2; });
        return message;
    }

    static Lists Decode(const std::array<uint8_t, 212>& message, size_t count, size_t list)
    {
        Lists messages;
        for (size_t i = 0; i < message[count]; ++i) {
            const uint8_t high = message[list + 2 * i];
            if (i == 0 || (high & kMessageStart) != 0)
                messages.emplace_back();
            messages.back().push_back(static_cast<uint8_t>((high & 0x0F) << 4 | (message[list + 2 * i + 1] & 0x0F)));
        }
        return messages;
    }
    Lists Down() { return Decode(Stored(), kDownCount, kDownList); }
    Lists Up() { return Decode(Stored(), kUpCount, kUpList); }
};

TEST_P(Pedal2ViewRackTest, TheUnitsPedalIsShownWithEveryTypeItsFirmwareOffers)
{
    ASSERT_TRUE(TypesShown(2)) << "firmware 3 converts no clicks";
    EXPECT_EQ((std::vector<unsigned long>{0, 2}), page_->TypeMenu().GetValues());
    EXPECT_EQ("Normal", page_->TypeMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Open", page_->PolarityMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(0, page_->MessageList().GetNumRows());
    EXPECT_EQ("Bytes remaining: 47 down, 47 up", page_->RemainingLabel().fText.utf8_str());
}

TEST_P(Pedal2ViewRackTest, RowsReachTheUnitAsAlignedDownAndUpLists)
{
    ClickCentre(page_->AddButton()); // the editor's 80 3C 40, down
    ClickCentre(page_->AddButton()); // the same again
    EXPECT_TRUE(RunUntil([&] { return Down() == Lists{{0x80, 0x3C, 0x40}, {0x80, 0x3C, 0x40}}; }));
    EXPECT_EQ((Lists{{0xFE}, {0xFE}}), Up());

    // The second row goes up and becomes a controller: one pair.
    Click(page_->MessageList(), Velmo::Point{20, 45});
    Choose(page_->Editor().KindMenu(), 4); // "Controller"
    EXPECT_TRUE(RunUntil([&] { return Up() == Lists{{0xB0, 0x00, 0x7F}}; }));
    EXPECT_EQ((Lists{{0x80, 0x3C, 0x40}}), Down());
    EXPECT_EQ("Bytes remaining: 44 down, 44 up", page_->RemainingLabel().fText.utf8_str());

    Choose(page_->PolarityMenu(), 2); // "Closed"
    EXPECT_TRUE(RunUntil([&] { return (Stored()[kPolarity] & 1) == 0; }));
}

// A unit of firmware 2 offers click conversion.
class Pedal2ViewFirmware2RackTest : public Pedal2ViewRackTest {
protected:
    void PrepareUnit() override
    {
        WithUnit([](RackUnit& unit) { SetMajorVersion(unit, 2); });
    }
};

TEST_P(Pedal2ViewFirmware2RackTest, ClickToMidiAndOffAreStoredWithTheClickMessage)
{
    ASSERT_TRUE(TypesShown(3));
    Choose(page_->TypeMenu(), 2); // "Click to MIDI"
    EXPECT_TRUE(RunUntil([&] { return Stored()[kType] == 1; }));
    Velmo::Slider& threshold = page_->ThresholdSlider();
    Click(threshold, Velmo::Point{threshold.GetDimensions().width - 1, 15});
    EXPECT_TRUE(RunUntil([&] { return Stored()[kThreshold] == 127; }));
    Choose(page_->Editor().KindMenu(), 4); // "Controller"
    EXPECT_TRUE(RunUntil([&] { return Stored()[kStatusHigh] == 0x0B; }));
    Choose(page_->TypeMenu(), 1); // "Off"
    EXPECT_TRUE(RunUntil([&] { return Stored()[kType] == 0; }));
    EXPECT_FALSE(page_->Editor().IsVisible());
}

INSTANTIATE_TEST_SUITE_P(RackMidiInterfaces, Pedal2ViewFirmware2RackTest, ::testing::Values(5u, 6u));

INSTANTIATE_TEST_SUITE_P(RackMidiInterfaces, Pedal2ViewRackTest, ::testing::Values(5u, 6u));

// The same with lists the unit already holds when the page first reads it.
class Pedal2ViewStoredListsRackTest : public Pedal2ViewRackTest {
protected:
    void PrepareUnit() override
    {
        WithUnit([](RackUnit& unit) {
            auto& message = unit.memory().active().pedalType2;
            Encode(message, kDownCount, kDownList, {{0x90, 0x3C, 0x40}, {0xC0, 0x05}});
            Encode(message, kUpCount, kUpList, {{0xFE}, {0x80, 0x3C, 0x00}});
            message[kPolarity] = 0;
        });
    }

    static void Encode(std::array<uint8_t, 212>& message, size_t count, size_t list, const Lists& messages)
    {
        size_t at = 0;
        for (const Bytes& bytes : messages) {
            for (size_t i = 0; i < bytes.size(); ++i, ++at) {
                const bool start = i == 0 && at != 0;
                message[list + 2 * at] = static_cast<uint8_t>(bytes[i] >> 4 | (start ? kMessageStart : 0));
                message[list + 2 * at + 1] = static_cast<uint8_t>(bytes[i] & 0x0F);
            }
        }
        message[count] = static_cast<uint8_t>(at);
    }
};

TEST_P(Pedal2ViewStoredListsRackTest, TheUnitsListsAreReadAsRowsWithoutTheirFillers)
{
    ASSERT_EQ(3, page_->MessageList().GetNumRows());
    const struct {
        uint8_t status;
        int up;
    } rows[] = {{0x90, 0}, {0xC0, 0}, {0x80, 1}};
    for (long i = 0; i < 3; ++i) {
        Velmo::P2MsgItem item;
        page_->MessageList().GetMsgAtRow(i, item);
        EXPECT_EQ(rows[i].status, item.message.GetDataAt(0)) << i;
        EXPECT_EQ(rows[i].up, item.up) << i;
    }
    EXPECT_EQ("Closed", page_->PolarityMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(0x80, page_->Editor().GetCurrentMessage().GetDataAt(0)) << "the editor holds the last row";
    EXPECT_EQ("Bytes remaining: 42 down, 43 up", page_->RemainingLabel().fText.utf8_str());
}

INSTANTIATE_TEST_SUITE_P(RackMidiInterfaces, Pedal2ViewStoredListsRackTest, ::testing::Values(5u, 6u));

} // namespace
