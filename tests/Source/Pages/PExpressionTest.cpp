// The expression sub-page through the rack pedal page: every change rebuilds
// the pedal's control change and its range from all controls.

#include "RackPedalFixture.h"

#include <gtest/gtest.h>

namespace {

using PExpressionTest = page_fakes::RackPedalTest;

TEST_F(PExpressionTest, AnyChangeStoresAControlChangeOnTheChosenChannelAndCable)
{
    // Cable and channel are stored from 0 and shown from 1: cable 2 reads "In 3", and the low
    // nibble 3 of 0x93 reads channel 4.
    a_.channel = {2, 0x93, 0x40};
    // value0 is the maximum and value1 the minimum, so the 100 comes first.
    a_.common = {100, 10, 1, 0, 0};
    ShowA(kPedalKorg);
    Velmo::PExpression& page = page_->Expression();
    ASSERT_TRUE(page.IsVisible());
    EXPECT_EQ("In 3", page.CableMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("4", page.ChannelMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(0x40, page.ControllerField().Get());
    EXPECT_EQ(10, page.MinimumField().Get());
    EXPECT_EQ(100, page.MaximumField().Get());

    Choose(page.ChannelMenu(), 6);
    // The status is built anew as 0xB0 + (6 - 1). The high nibble of the stored 0x93 is dropped,
    // while cable and controller come back unchanged from their controls.
    EXPECT_EQ(0xB5, a_.channel.status) << "a note message becomes a control change";
    EXPECT_EQ(2, a_.channel.cable);
    EXPECT_EQ(0x40, a_.channel.data1);
    EXPECT_EQ("write", a_.calls.back());

    // Nothing keeps the minimum below the maximum.
    Enter(page.MinimumField(), "120");
    EXPECT_EQ(120, a_.common.value1);
    EXPECT_EQ(100, a_.common.value0);
    Enter(page.ControllerField(), "11");
    Choose(page.CableMenu(), 8);
    EXPECT_EQ(0xB5, a_.channel.status);
    EXPECT_EQ(7, a_.channel.cable);
    EXPECT_EQ(11, a_.channel.data1);
}

TEST_F(PExpressionTest, TheCurveFlagIsKeptAsOneAndAnyOtherValueBecomesZero)
{
    // Only a stored 1 survives an edit: 2 and 0x7F are written back as 0. The edit of the maximum
    // is there just to trigger the write.
    for (const auto& [stored, written] : {std::pair<uint8_t, uint8_t>{1, 1}, {2, 0}, {0, 0}, {0x7F, 0}}) {
        // Each round gets a new page, but calling these by hand does not construct the fixture's
        // members again. The pedal list is therefore emptied and the common record set afresh
        // before the pedal is shown.
        TearDown();
        SetUp();
        pedals_.pedals.clear();
        a_.common = {0x7F, 0, stored, 0, 0};
        ShowA(kPedalRoland);
        Enter(page_->Expression().MaximumField(), "90");
        EXPECT_EQ(written, a_.common.option) << int(stored);
        EXPECT_EQ(90, a_.common.value0);
    }
}

TEST_F(PExpressionTest, APedalHoldingASystemExclusiveIsShownAsItsDefaultChannelMessage)
{
    // Showing the page is enough to convert the pedal: no control is used, yet the stored data
    // type goes from 1 to 0 and the status becomes 0x80.
    a_.common.dataType = 1;
    ShowA(kPedalRoland);
    EXPECT_EQ(0U, a_.common.dataType);
    EXPECT_EQ(0x80, a_.channel.status);
    EXPECT_EQ("1", page_->Expression().ChannelMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ(0x40, page_->Expression().ControllerField().Get());
}

} // namespace
