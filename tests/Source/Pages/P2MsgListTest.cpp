// The type-2 pedal's message list: adding and removing rows and where the
// selection goes, clicks that select rows, clear the selection or flip a
// row's direction, and the header band that is not the list's.

#include "P2MsgList.h"

#include "PageInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Velmo::P2MsgItem;
using Velmo::P2MsgList;

class ReportLog : public Velmo::SimpleMessageListener {
public:
    void ListenToMessage(const void* sender, unsigned long value) override { reports.emplace_back(sender, value); }
    std::vector<std::pair<const void*, unsigned long>> reports;
};

P2MsgItem Row(uint8_t status, int up)
{
    P2MsgItem item;
    const uint8_t bytes[] = {status, 0x3C, 0x40};
    item.message.SetData(bytes, sizeof bytes);
    item.up = up;
    return item;
}

uint8_t StatusAt(const P2MsgList& list, long row)
{
    P2MsgItem item;
    return list.GetMsgAtRow(row, item) ? item.message.GetDataAt(0) : 0;
}

class P2MsgListTest : public page_fakes::PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        list_ = std::make_unique<P2MsgList>();
        list_->Init(&Window(), Velmo::Point{0, 0});
        list_->ShowHide(true);
        log_.DependUpon(list_.get());
    }
    void TearDown() override
    {
        list_.reset();
        PageInputTest::TearDown();
    }
    void Fill(int rows)
    {
        for (int i = 0; i < rows; ++i)
            list_->AddMsg(Row(static_cast<uint8_t>(0x90 + i), 0));
    }

    std::unique_ptr<P2MsgList> list_;
    ReportLog log_;
};

TEST_F(P2MsgListTest, TheListTakesTheSizeOfItsWell)
{
    EXPECT_EQ(228, list_->GetDimensions().width);
    EXPECT_EQ(264, list_->GetDimensions().height);
}

TEST_F(P2MsgListTest, AddingSelectsTheNewRowAndRemovingKeepsTheSelectionInTheList)
{
    list_->AddMsg(Row(0x90, 0));
    EXPECT_TRUE(list_->HasSelection());
    EXPECT_EQ(0U, list_->GetSelected());
    list_->AddMsg(Row(0x91, 1));
    list_->AddMsg(Row(0x92, 0));
    EXPECT_EQ(2U, list_->GetSelected());

    // The last of three, selected: the new last row is selected.
    list_->RemoveMsg();
    EXPECT_EQ(2, list_->GetNumRows());
    EXPECT_EQ(1U, list_->GetSelected());
    // A middle row: the same index, now the following row.
    list_->AddMsg(Row(0x93, 0));
    Click(*list_, Velmo::Point{100, 50}); // row 1
    list_->RemoveMsg();
    EXPECT_EQ(1U, list_->GetSelected());
    EXPECT_EQ(0x93, StatusAt(*list_, 1));
    list_->RemoveMsg();
    list_->RemoveMsg();
    EXPECT_FALSE(list_->HasSelection()) << "the only row removed";
    EXPECT_EQ(0, list_->GetNumRows());
    list_->RemoveMsg();
    EXPECT_EQ(0, list_->GetNumRows());
}

TEST_F(P2MsgListTest, ClicksSelectRowsBelowTheHeaderAndFlipOnTheIcon)
{
    Fill(3);
    log_.reports.clear();
    Click(*list_, Velmo::Point{100, 10});
    EXPECT_TRUE(log_.reports.empty()) << "the header band is the owner's";
    EXPECT_EQ(2U, list_->GetSelected());

    Click(*list_, Velmo::Point{100, 65});
    EXPECT_TRUE(list_->HasSelection());
    EXPECT_EQ(2U, list_->GetSelected());
    ASSERT_EQ(1U, log_.reports.size());
    EXPECT_EQ(list_.get(), log_.reports[0].first);
    EXPECT_EQ(0U, log_.reports[0].second);

    // x from 16 up to 16 + the icon's width flips the row it selects.
    P2MsgItem item;
    Click(*list_, Velmo::Point{20, 25});
    ASSERT_TRUE(list_->GetMsg(item));
    EXPECT_EQ(1, item.up);
    Click(*list_, Velmo::Point{20, 25});
    ASSERT_TRUE(list_->GetMsg(item));
    EXPECT_EQ(0, item.up);
    Click(*list_, Velmo::Point{26, 25}); // just past the 10-wide icon
    ASSERT_TRUE(list_->GetMsg(item));
    EXPECT_EQ(0, item.up);

    // Below the last row the selection goes; the click still reports.
    list_->RemoveMsg();
    log_.reports.clear();
    Click(*list_, Velmo::Point{100, 65});
    EXPECT_FALSE(list_->HasSelection());
    EXPECT_EQ(1U, log_.reports.size());
}

TEST_F(P2MsgListTest, WithoutASelectionTheSelectedRowIsNeitherReadNorReplaced)
{
    P2MsgItem untouched = Row(0xC0, 1);
    EXPECT_FALSE(list_->GetMsg(untouched));
    EXPECT_EQ(0xC0, untouched.message.GetDataAt(0));
    list_->SetMsg(Row(0x80, 0));
    EXPECT_EQ(0, list_->GetNumRows());

    Fill(2);
    list_->SetMsg(Row(0x85, 1));
    P2MsgItem item;
    ASSERT_TRUE(list_->GetMsgAtRow(1, item));
    EXPECT_EQ(0x85, item.message.GetDataAt(0));
    EXPECT_EQ(1, item.up);
    EXPECT_FALSE(list_->GetMsgAtRow(2, item));
    EXPECT_FALSE(list_->GetMsgAtRow(-1, item));
}

} // namespace
