// The video overlay page and its display list with a stand-in overlay: what
// each cell shows for each code, assignments through the cells' pop-ups, user
// text typed in place, and the page's controls -> what reaches the box.

#include "VideoView.h"

#include "AccessoryFakes.h"
#include "MenuTesting.h"
#include "PageInput.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using page_fakes::FakeVideo;
using Velmo::DisplayListItem;
using Velmo::UserTextLine;
using Calls = std::vector<std::string>;

constexpr unsigned char kReturn = 13;

using XY = std::pair<float, float>;
// Turns a Point into a pair, which GoogleTest can compare and print.
XY At(const Velmo::Point& p) { return {p.x, p.y}; }

// The pop-up's items: 1 "Empty", 2-11 the status displays 00-09, 12-23 the
// user text lines 0-11.
constexpr unsigned short kFrameRateItem = 5;
constexpr unsigned short ItemOfUserText(unsigned short line) { return static_cast<unsigned short>(12 + line); }

class VideoDisplayListTest : public page_fakes::PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        video_.lines[3] = "Take 12";
        video_.lines[7] = "Scene 4";
        video_.cells[0] = 0x03;
        video_.cells[1] = 0x47;
        video_.cells[2] = 0xFF;
        list_ = std::make_unique<Velmo::VideoDisplayList>();
        list_->PlaceInView(&Window(), Velmo::Point{0, 0});
        list_->Init(&video_);
        list_->Reset();
        // Drops what setting up the list logged, so the tests compare only their own calls.
        video_.TakeCalls();
    }
    void TearDown() override
    {
        // The list sits in the fixture's window, so it goes before the base class takes its own
        // set-up down.
        list_.reset();
        PageInputTest::TearDown();
    }

    DisplayListItem& Cell(uint8_t index) { return list_->Cell(index); }
    // A click in the part of the cell that pops up its assignment, choosing
    // item (1-based) or, with 0, closing the pop-up without a choice.
    void Assign(uint8_t cell, unsigned short item)
    {
        // The answer has to be queued before the click, because the click itself opens the pop-up
        // and uses it.
        if (item == 0)
            plat::CancelNextPopup();
        else
            plat::ChooseInNextPopup(item);
        // In a cell 198 wide this clicks at x 194, in the pop-up's part. ClickText clicks at x 20,
        // in the text.
        const Velmo::Size size = Cell(cell).GetDimensions();
        Click(Cell(cell), Velmo::Point{size.width - 4, size.height / 2});
    }
    void ClickText(uint8_t cell) { Click(Cell(cell), Velmo::Point{20, 7}); }
    // Types into the open editor, replacing its text, and leaves it with Return.
    void Type(const UString& text)
    {
        // Finds the cell whose editor is open. Cell 1's editor is only the fallback when no cell
        // is being edited.
        Velmo::OSTextEdit* editor = Cell(1).GetEditor();
        for (uint8_t i = 0; i < Velmo::VideoDisplayList::kCells; ++i) {
            if (Cell(i).IsEditing())
                editor = Cell(i).GetEditor();
        }
        // Selects the editor's old text, so that the input replaces it. The whole text then goes
        // in as one input, and Return follows as a key code without text.
        editor->SelectAll();
        Velmo::ViewInput::TextInput(text, 0, 0);
        Velmo::ViewInput::TextInput(UString(), 0, kReturn);
    }
    // This is what the cell displays, while CurrentItem is the item marked in its menu. For code
    // 0x43 they differ: "Take 12" and "<User text 4>".
    std::string Text(uint8_t cell) { return Cell(cell).GetText().utf8_str(); }
    std::string CurrentItem(uint8_t cell) { return Cell(cell).GetMenu().GetCurrentItemStr().utf8_str(); }
    // The expected read order after a write: each cell once, from top to bottom.
    std::vector<uint8_t> AllCells() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; }

    FakeVideo video_;
    std::unique_ptr<Velmo::VideoDisplayList> list_;
};

TEST_F(VideoDisplayListTest, TheCellsStandOneUnderTheOtherOverTheWell)
{
    EXPECT_EQ(200, list_->GetDimensions().width);
    EXPECT_EQ(184, list_->GetDimensions().height);
    for (uint8_t i = 0; i < Velmo::VideoDisplayList::kCells; ++i) {
        // Cell 11 starts at 2 + 15 * 11 = 167 and ends at 182, within the list's height of 184.
        EXPECT_EQ(XY(0, 2 + 15.0f * i), At(Cell(i).GetOrigin())) << int{i};
        EXPECT_EQ(198, Cell(i).GetDimensions().width);
        EXPECT_EQ(15, Cell(i).GetDimensions().height);
    }
    ASSERT_EQ(23, Cell(0).GetMenu().GetNumItems());
    EXPECT_EQ("MMC status", Cell(0).GetMenu().GetMenu().GetMenuItemText(2).utf8_str());
    EXPECT_EQ("<User text 12>", Cell(0).GetMenu().GetMenu().GetMenuItemText(23).utf8_str());
}

TEST_F(VideoDisplayListTest, EachCodeShowsItsTextAndMarksItsMenuItem)
{
    struct Case {
        uint8_t code;
        const char* text;
        const char* item;      // marked when the pop-up opens
        const char* dismissed; // written when it closes without a choice
    };
    // The rows include both ends of each range: 0x00 and 0x09 for the status displays, and 0x4B
    // for the last user text line. 0x0A and 0x4C are the first codes past them.
    const Case cases[] = {
        {0xFF, "", "Empty", "cell 4 FF"},
        {0x00, "MMC status", "MMC status", "cell 4 0"},
        {0x09, "Debug status", "Debug status", "cell 4 9"},
        {0x43, "Take 12", "<User text 4>", "cell 4 43"},
        {0x4B, "", "<User text 12>", "cell 4 4B"},
        // Codes no item offers: nothing shown, nothing marked, nothing written.
        {0x0A, "", "", nullptr},
        {0x20, "", "", nullptr},
        {0x4C, "", "", nullptr},
        {0x90, "", "", nullptr},
        {0xC3, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.code});
        // The code is changed in the overlay directly, so the cell shows it only after its Reset
        // has read it.
        video_.cells[4] = c.code;
        Cell(4).Reset();
        EXPECT_EQ(c.text, Text(4));
        video_.TakeCalls();
        // Closing the pop-up without a choice writes the marked item's code again. If no item is
        // marked, nothing is written.
        Assign(4, 0);
        EXPECT_EQ(c.item, CurrentItem(4));
        EXPECT_EQ(c.dismissed != nullptr ? Calls{c.dismissed} : Calls{}, video_.TakeCalls());
        // The editor opens exactly when the code names a user text line.
        EXPECT_EQ(UserTextLine(c.code).has_value(), Cell(4).IsEditing());
        // Leaves the editor by typing its own text back, so the next row starts with no cell being
        // edited. The text call this causes is dropped just below.
        if (Cell(4).IsEditing())
            Type(Cell(4).GetText());
        video_.TakeCalls();
    }
}

TEST_F(VideoDisplayListTest, ChoosingAStatusDisplayWritesItsCodeAndEveryCellReadsTheBoxAgain)
{
    // Item 5 stands for code 3, as the status displays start at item 2 with code 0.
    Assign(5, kFrameRateItem);
    EXPECT_EQ(Calls{"cell 5 3"}, video_.TakeCalls());
    EXPECT_EQ("Frame rate", Text(5));
    EXPECT_EQ("", Text(0)) << "the box moved frame rate away from cell 0";
    // Cell 0 held frame rate from SetUp. It was not touched here, so it can only show empty
    // because it was read again after the write.
    EXPECT_EQ(0xFF, Cell(0).GetCode());
    EXPECT_FALSE(Cell(5).IsEditing());

    // Changes cell 9 without telling the list. The write that closing cell 2's pop-up causes is
    // what makes the new code show.
    video_.cells[9] = 0x05;
    Assign(2, 0);
    EXPECT_EQ(AllCells(), video_.cellReads) << "a write re-reads all twelve cells, top to bottom";
    EXPECT_EQ("Large SMPTE time", Text(9));
}

TEST_F(VideoDisplayListTest, ChoosingAUserTextShowsItsLineAndOpensTheEditorOnIt)
{
    Assign(6, ItemOfUserText(3));
    EXPECT_EQ(Calls{"cell 6 43"}, video_.TakeCalls());
    EXPECT_EQ(0x43, Cell(6).GetCode());
    EXPECT_EQ("Take 12", Text(6));
    ASSERT_TRUE(Cell(6).IsEditing());
    EXPECT_TRUE(Cell(6).GetEditor()->IsVisible());
    EXPECT_EQ("Take 12", Cell(6).GetEditor()->GetText().utf8_str());

    Type(UString("Take 13", UString::kASCII));
    // The code was written when the item was chosen, so leaving the editor sends only the text,
    // addressed by line number and not by cell.
    EXPECT_EQ(Calls{"text 3 \"Take 13\""}, video_.TakeCalls());
    EXPECT_FALSE(Cell(6).IsEditing());
    EXPECT_FALSE(Cell(6).GetEditor()->IsVisible());
    EXPECT_EQ("Take 13", Text(6));
}

TEST_F(VideoDisplayListTest, AUserTextCellKeepsItsTextWhenThePopUpIsClosedWithoutAChoice)
{
    // Closing the pop-up acts like choosing the current item again, so the editor opens here too.
    Assign(1, 0);
    EXPECT_EQ(Calls{"cell 1 47"}, video_.TakeCalls()) << "the same code again";
    EXPECT_EQ("Scene 4", Text(1));
    EXPECT_TRUE(Cell(1).IsEditing());
}

TEST_F(VideoDisplayListTest, OnlyAUserTextCellTakesAClickInItsText)
{
    // Cell 0 shows a status display and cell 2 is empty, so neither has a text of its own to edit.
    ClickText(0);
    ClickText(2);
    EXPECT_TRUE(video_.TakeCalls().empty());
    EXPECT_FALSE(Cell(0).IsEditing());
    EXPECT_FALSE(Cell(2).IsEditing());

    ClickText(1);
    EXPECT_TRUE(video_.TakeCalls().empty()) << "no pop-up, nothing written yet";
    ASSERT_TRUE(Cell(1).IsEditing());
    EXPECT_EQ("Scene 4", Cell(1).GetEditor()->GetText().utf8_str());
}

TEST_F(VideoDisplayListTest, TypedTextGoesToTheBoxAsASCIIWithBlanksForOtherCharacters)
{
    ClickText(1);
    // Each character outside ASCII becomes one blank, however many bytes it takes in UTF-8. The
    // snowman stood between two blanks, so three blanks come before the 5.
    Type(UString("Sc\u00e8ne \u2603 5", UString::kUTF8));
    EXPECT_EQ(AllCells(), video_.cellReads) << "the box keeps what fits: every cell reads it again";
    EXPECT_EQ(Calls{"text 7 \"Sc ne   5\""}, video_.TakeCalls());

    // A line beyond 16 characters is what the box keeps of it; the longest
    // text sent is 254 characters.
    ClickText(1);
    // Two limits apply in turn: the cell cuts 300 characters to 254 before sending, and the box
    // keeps 16. The cell shows 16 because it reads the line back after the write.
    Type(UString(std::string(300, 'x'), UString::kASCII));
    EXPECT_EQ(Calls{"text 7 \"" + std::string(254, 'x') + "\""}, video_.TakeCalls());
    EXPECT_EQ(std::string(16, 'x'), Text(1));
}

TEST_F(VideoDisplayListTest, ACellShowsAtMost23CharactersOfItsLine)
{
    // Puts the line into the overlay directly, past the limit of 16 that applies to text sent to
    // it, so the cell's own limit of 23 is what cuts it.
    video_.lines[7] = std::string(40, 'y');
    Cell(1).Reset();
    EXPECT_EQ(std::string(23, 'y'), Text(1));
}

TEST_F(VideoDisplayListTest, TheTextGoesToTheLineThatWasOpenedEvenWhenTheBoxReassignsTheCellMeanwhile)
{
    ClickText(1);
    video_.cells[1] = 0x42;
    list_->Reset();
    Type(UString("late", UString::kASCII));
    EXPECT_EQ(Calls{"text 7 \"late\""}, video_.TakeCalls());
}

TEST_F(VideoDisplayListTest, AListTakenDownWhileEditingSendsNothing)
{
    ClickText(1);
    Cell(1).GetEditor()->InsertText(UString("unfinished", UString::kASCII));
    // Destroying the list does not count as leaving the cell, so the unfinished text is dropped.
    list_.reset();
    EXPECT_TRUE(video_.TakeCalls().empty());
    EXPECT_EQ(1U, video_.ReferenceCount()) << "every reference the list and cells took is back";
}

// ---------------------------------------------------------------------------

class VideoViewTest : public page_fakes::PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        device_.video = &video_;
    }
    void TearDown() override
    {
        page_.reset();
        PageInputTest::TearDown();
    }

    void Open()
    {
        page_ = std::make_unique<Velmo::VideoView>();
        Place(*page_, kTabPage);
        page_->Init(&device_);
        video_.TakeCalls();
    }
    Velmo::Point ListAt() { return page_->DisplayList().GetOrigin(); }
    // A click at the slider's right end: its highest value.
    void ClickHighest(Velmo::Slider& slider)
    {
        Click(slider, Velmo::Point{slider.GetDimensions().width - 1, slider.GetDimensions().height / 2});
    }

    page_fakes::FakeDevice device_;
    FakeVideo video_;
    std::unique_ptr<Velmo::VideoView> page_;
};

TEST_F(VideoViewTest, ThePageShowsTheBoxsSettings)
{
    video_.source = 255;
    video_.format = 1;
    video_.style = 2;
    video_.flags = 0x03;
    video_.x = 5;
    video_.y = 7;
    video_.cells[0] = 0x01;
    Open();
    EXPECT_EQ("Auto", page_->SourceMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("PAL", page_->FormatMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Block outline", page_->AttributesMenu().GetCurrentItemText().utf8_str());
    EXPECT_TRUE(page_->OverlayBox().IsOn());
    EXPECT_EQ(5, page_->HorizontalSlider().fValue);
    EXPECT_EQ(7, page_->VerticalSlider().fValue);
    EXPECT_EQ(XY(30, 55), At(ListAt()));
    EXPECT_TRUE(page_->DisplayList().IsVisible());
    EXPECT_EQ("Timebase / Address", page_->DisplayList().Cell(0).GetText().utf8_str());
    EXPECT_EQ(3U, page_->SourceMenu().GetNumItems());
    EXPECT_EQ(4U, page_->AttributesMenu().GetNumItems());
    EXPECT_TRUE(video_.TakeCalls().empty()) << "showing writes nothing";
}

TEST_F(VideoViewTest, WithBothOffsetsZeroTheListStandsAt25By48)
{
    Open();
    EXPECT_EQ(At(Velmo::VideoView::kListOrigin), At(ListAt()));
}

TEST_F(VideoViewTest, TheOverlayBoxWritesTheWholeFlagsByteAndShowsOrHidesTheList)
{
    video_.flags = 0x01;
    Open();
    ClickCentre(page_->OverlayBox());
    EXPECT_EQ(Calls{"flags 0"}, video_.TakeCalls());
    EXPECT_FALSE(page_->OverlayBox().IsOn());
    EXPECT_FALSE(page_->DisplayList().IsVisible());
    ClickCentre(page_->OverlayBox());
    EXPECT_EQ(Calls{"flags 1"}, video_.TakeCalls());
    EXPECT_TRUE(page_->OverlayBox().IsOn());
    EXPECT_TRUE(page_->DisplayList().IsVisible());
}

TEST_F(VideoViewTest, ABoxWithTheOverlayOffShowsTheBoxOffButTheListStaysVisible)
{
    video_.flags = 0x02;
    Open();
    EXPECT_FALSE(page_->OverlayBox().IsOn());
    EXPECT_TRUE(page_->DisplayList().IsVisible());
    video_.flags = 0x01;
    video_.Announce();
    EXPECT_TRUE(page_->OverlayBox().IsOn());
}

TEST_F(VideoViewTest, EachMenuWritesTheValueChosenAndNothingWhenClosedWithoutAChoice)
{
    Open();
    struct Case {
        Velmo::ComboMenu<unsigned long>& menu;
        unsigned short item;
        Calls expected;
    };
    const Case cases[] = {
        {page_->SourceMenu(), 3, {"source 255"}}, {page_->SourceMenu(), 2, {"source 1"}},
        {page_->SourceMenu(), 0, {}},             {page_->FormatMenu(), 3, {"format 255"}},
        {page_->FormatMenu(), 1, {"format 0"}},   {page_->AttributesMenu(), 4, {"style 3"}},
        {page_->AttributesMenu(), 2, {"style 1"}}, {page_->AttributesMenu(), 0, {}},
    };
    for (const Case& c : cases) {
        Choose(c.menu, c.item);
        EXPECT_EQ(c.expected, video_.TakeCalls()) << "item " << c.item;
    }
}

TEST_F(VideoViewTest, EitherSliderWritesBothOffsetsAndMovesTheList)
{
    video_.x = 3;
    Open();
    ClickHighest(page_->VerticalSlider());
    EXPECT_EQ(Calls{"position 3 31"}, video_.TakeCalls());
    EXPECT_EQ(XY(28, 79), At(ListAt()));
    ClickHighest(page_->HorizontalSlider());
    EXPECT_EQ(Calls{"position 31 31"}, video_.TakeCalls());
    EXPECT_EQ(XY(56, 79), At(ListAt()));
}

TEST_F(VideoViewTest, ValuesWithoutAControlLeaveTheControlAsItWas)
{
    video_.x = 4;
    video_.source = 1;
    video_.format = 0;
    video_.style = 3;
    Open();
    video_.x = 40;
    video_.y = 2;
    video_.source = 7;
    video_.format = 0x80;
    video_.style = 9;
    video_.Announce();
    EXPECT_EQ(4, page_->HorizontalSlider().fValue) << "40 lies beyond the slider";
    EXPECT_EQ(2, page_->VerticalSlider().fValue);
    EXPECT_EQ(XY(29, 50), At(ListAt())) << "placed by the sliders";
    EXPECT_EQ("External", page_->SourceMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("NTSC", page_->FormatMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Full screen", page_->AttributesMenu().GetCurrentItemText().utf8_str());
    EXPECT_TRUE(video_.TakeCalls().empty());
}

TEST_F(VideoViewTest, TheBoxsAnnouncementRefreshesThePageAndItsCells)
{
    Open();
    video_.style = 1;
    video_.cells[11] = 0x06;
    video_.Announce();
    EXPECT_EQ("Outline", page_->AttributesMenu().GetCurrentItemText().utf8_str());
    EXPECT_EQ("Detected devices", page_->DisplayList().Cell(11).GetText().utf8_str());
}

TEST_F(VideoViewTest, TheCellsOfThePageWriteThroughTheSameOverlay)
{
    Open();
    DisplayListItem& cell = page_->DisplayList().Cell(3);
    plat::ChooseInNextPopup(kFrameRateItem);
    Click(cell, Velmo::Point{cell.GetDimensions().width - 4, 7});
    EXPECT_EQ(Calls{"cell 3 3"}, video_.TakeCalls());
    EXPECT_EQ("Frame rate", cell.GetText().utf8_str());
}

TEST_F(VideoViewTest, ThePageHoldsTheOverlayWhileItLivesAndLetsGoAfter)
{
    Open();
    EXPECT_EQ(1U + 1 + 1 + Velmo::VideoDisplayList::kCells, video_.ReferenceCount())
        << "the page, the list and each cell hold one";
    EXPECT_TRUE(video_.HasDependent(page_.get()));
    page_.reset();
    EXPECT_EQ(1U, video_.ReferenceCount());
    EXPECT_EQ(0U, video_.DependentCount());
}

TEST_F(VideoViewTest, ADeviceWithoutAnOverlayLeavesThePageEmpty)
{
    device_.video = nullptr;
    Open();
    EXPECT_EQ(0U, page_->SourceMenu().GetNumItems());
    EXPECT_FALSE(page_->DisplayList().IsVisible());
}

} // namespace
