// The machine-control panel against the emulated rack sync interface and the
// tape machines chained behind it, through the device root and the real
// event path: the strips follow the machines the unit reports, and each
// strip's edits reach the machine or the unit.

#include "MMCDevicesPg.h"

#include "RackPageFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using rack_pages::RackPageTestOf;
using hardware::RackUnit;

constexpr size_t kGlobalMachineCount = 11;
constexpr size_t kGlobalFlags0 = 14;

class MMCDevicesPgRackTest : public RackPageTestOf<Velmo::MMCDevicesPg> {
protected:
    hardware::RackMachine Machine(size_t index)
    {
        hardware::RackMachine machine;
        WithUnit([&](RackUnit& unit) { machine = unit.memory().machineControl().machines.at(index); });
        return machine;
    }
    uint8_t GlobalByte(size_t at)
    {
        uint8_t byte = 0;
        WithUnit([&](RackUnit& unit) { byte = unit.memory().globalParameters()[at]; });
        return byte;
    }
    // The unit now controls count machines; the transport believes a new
    // count once it has seen it twice.
    bool ReportMachines(uint8_t count)
    {
        WithUnit([&](RackUnit& unit) {
            auto message = unit.memory().globalParameters();
            message[kGlobalMachineCount] = count;
            unit.memory().writeGlobalParameters(message.data());
        });
        for (int read = 0; read < 3 && page_->GetNumStrips() != count; ++read) {
            if (!Refresh())
                return false;
        }
        return page_->GetNumStrips() == count;
    }
};

TEST_P(MMCDevicesPgRackTest, TheUnitsMachinesGetAStripEach)
{
    ASSERT_EQ(2U, page_->GetNumStrips());
    EXPECT_TRUE(page_->IsVisible());
    EXPECT_EQ("ADAT (32)", page_->Strip(0).NameLabel().fText.utf8_str());
    EXPECT_EQ("ADAT (33)", page_->Strip(1).NameLabel().fText.utf8_str());
    EXPECT_EQ(page_->Strip(0).GetRect().height, page_->Strip(1).GetRect().y);

    ASSERT_TRUE(ReportMachines(3));
    EXPECT_EQ("ADAT (34)", page_->Strip(2).NameLabel().fText.utf8_str());
    EXPECT_EQ(3 * page_->Strip(0).GetRect().height, page_->GetRect().height);
    ASSERT_TRUE(ReportMachines(0));
    EXPECT_FALSE(page_->IsVisible());
    EXPECT_EQ(0, page_->GetRect().height);
}

TEST_P(MMCDevicesPgRackTest, TrackArmsAndOffsetsReachTheMachinesAndFlagsTheUnit)
{
    // A new machine list puts the transport into Record mode: no question.
    ClickCentre(page_->Strip(1).RecordEnable(2));
    EXPECT_TRUE(RunUntil([&] { return Machine(1).recordReady != std::array<uint8_t, 2>{}; }));
    EXPECT_EQ((std::array<uint8_t, 2>{}), Machine(0).recordReady);
    EXPECT_TRUE(page_->Strip(1).RecordEnable(2).IsOn());

    Velmo::OffsetFields& offset = page_->Strip(0).Offset();
    Enter(offset.Field(1), "2");
    EXPECT_TRUE(RunUntil([&] { return Machine(0).requestedOffset[1] == 2; }));
    ClickCentre(offset.Sign());
    EXPECT_TRUE(RunUntil([&] { return (Machine(0).requestedOffset[3] & 0x40) != 0; })) << "a negative offset";
    EXPECT_EQ(0, Machine(1).requestedOffset[1]);

    ClickCentre(page_->Strip(0).WaitFlag());
    EXPECT_TRUE(RunUntil([&] { return (GlobalByte(kGlobalFlags0) & Velmo::MMCDevicePg::kWaitFlag) != 0; }));
    EXPECT_TRUE(page_->Strip(0).WaitFlag().IsOn());
}

INSTANTIATE_TEST_SUITE_P(RackSyncInterface, MMCDevicesPgRackTest, ::testing::Values(3u));

} // namespace
