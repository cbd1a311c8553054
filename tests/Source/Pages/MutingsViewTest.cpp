// The mutings page with stand-in cable lists: its busy flag and its rows when
// a write fails or the number of cables changes.

#include "MutingsView.h"

#include "PageFakes.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

class MutingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SelectTextBackend(plat::TextBackend::fake);
        page_ = std::make_unique<Velmo::MutingsView>();
    }

    page_fakes::FakeDevice device_;
    std::unique_ptr<Velmo::MutingsView> page_;
};

TEST_F(MutingsViewTest, AWriteThatThrowsLeavesThePageListeningToTheDevice)
{
    device_.SetPorts(5, 4, 4);
    page_->Init(&device_);
    device_.sources.settings.onWrite = [] { throw std::runtime_error("the port went away"); };
    Velmo::CheckRow& row = *page_->ShownRows()[1];
    row.EnableBit(2, true);
    EXPECT_THROW(page_->OnMatrixChanged(&row), std::runtime_error);
    EXPECT_EQ(device_.sources.settings.channelMutings[1][2], 0x03) << "notes muted before the write failed";
    EXPECT_FALSE(page_->IsBusy());

    // The device's own change still reaches the page.
    device_.sources.SetChannelMuting(0, 7, 0x01);
    EXPECT_TRUE(page_->ShownRows()[0]->IsBitOn(7));
}

TEST_F(MutingsViewTest, RowsBuiltAgainForOtherCableCountsStandWhereTheFirstOnesStood)
{
    device_.SetPorts(3, 16, 16);
    page_->Init(&device_);
    ASSERT_EQ(page_->ShownRows().size(), 16u);
    const Velmo::Rect first = page_->ShownRows()[9]->GetRect();
    EXPECT_GT(first.x, page_->ShownRows()[8]->GetRect().x) << "cable 10 opens the second column";
    EXPECT_EQ(first.y, page_->ShownRows()[0]->GetRect().y);

    // The page is sized by the tab control meanwhile; the columns stay.
    page_->SetDimensions(467, 309);
    device_.sources.numSources = 12;
    device_.sources.SetMuting(0, 0x04);
    ASSERT_EQ(page_->ShownRows().size(), 12u);
    EXPECT_EQ(page_->ShownRows()[9]->GetRect().x, first.x);

    // More cables than the lists keep give no rows past them.
    device_.sources.numSources = 40;
    device_.sources.SetMuting(0, 0x00);
    EXPECT_EQ(page_->ShownRows().size(), 16u);
}

} // namespace
