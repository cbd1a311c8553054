/*
 * Tests the tab control with bare pages in a root view that has no real window. The fixture owns
 * both the pages and the control, while the control gets plain pointers to the pages. A test adds
 * titles, selects a tab by index or by a click, and then compares page visibility, header
 * positions or recorded drawing. Because the control refers to its pages, it has to be destroyed
 * before them, and the fixture's member order, Rebuild and TearDown keep to that.
 */
#include "TabControl.h"

#include "ViewInput.h"
#include "WidgetFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace WidgetTesting;
using Velmo::Point;
using Velmo::TabControl;

// A bare page; the control places, sizes, shows and hides it.
class Page : public Velmo::View {};

// The control lies at (0, 100) in the root; 14-point titles are 7 points a
// character wide, so a header is 7 x length + 16.
class TabControlTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        Rebuild();
    }
    void TearDown() override
    {
        // The control goes first, while its pages and the root it sits in still exist.
        control_.reset();
        WidgetTest::TearDown();
    }

    // A fresh control without tabs; the old pages go with the old control.
    void Rebuild()
    {
        control_ = std::make_unique<TabControl>();
        control_->PlaceInView(&root_, 0, 100);
        control_->Init();
        // Cleared last: the assignment above has destroyed the old control, which needed these
        // pages until then.
        pages_.clear();
    }

    void Add(const std::vector<const char*>& titles)
    {
        for (const char* title : titles) {
            // The vector may move its pointers as it grows, but the pages themselves stay put, so
            // the address given to the control remains good.
            pages_.push_back(std::make_unique<Page>());
            control_->AddView(pages_.back().get(), U(title));
        }
    }

    std::vector<bool> Shown() const
    {
        std::vector<bool> shown;
        for (const auto& page : pages_)
            shown.push_back(page->IsVisible());
        return shown;
    }

    // Pages first: they must outlive the control.
    std::vector<std::unique_ptr<Page>> pages_;
    std::unique_ptr<TabControl> control_;
};

TEST_F(TabControlTest, TheControlTakesTheBackgroundsSizeAndPlacesPagesHidden)
{
    EXPECT_EQ(control_->GetRect().width, 477);
    EXPECT_EQ(control_->GetRect().height, 354);
    EXPECT_EQ(DrawSummary(*control_), std::vector<std::string>{"image tabwndbackground at 0,0"});
    Add({"Sync"});
    // The page keeps 5 points free at the left, right and bottom and starts below the header row
    // at 40: 477 - 2 x 5 = 467 wide and 354 - 40 - 5 = 309 high.
    const Velmo::Rect page = pages_[0]->GetRect();
    EXPECT_EQ(page.x, 5);
    EXPECT_EQ(page.y, 40);
    EXPECT_EQ(page.width, 467);
    EXPECT_EQ(page.height, 309);
    EXPECT_EQ(Shown(), std::vector<bool>{false});
    const TabControl::Tab* tab = control_->GetTab(0);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetRect().width, 7 * 4 + 16);
    EXPECT_EQ(tab->GetRect().height, 26);
    EXPECT_FALSE(tab->IsSelected());
}

TEST_F(TabControlTest, HeadersFormARowCentredAtTheTopOrStartAtZeroWhenTooWide)
{
    // One header: (477 - 44) / 2 = 216.5, rounded up to 217. Three headers: 72 + 65 + 44 = 181, so
    // the row starts at (477 - 181) / 2 = 148 and goes on at 148 + 72 = 220 and 220 + 65 = 285.
    // The long title has 38 characters, 38 x 7 + 16 = 282; two of them need 564, more than 477, so
    // the row starts at 0.
    struct Case {
        const char* name;
        std::vector<const char*> titles;
        std::vector<float> xs;
    };
    // Widths 72 ("Routings"), 65 ("Presets"), 44 ("Sync"); 477 wide.
    const Case cases[] = {
        {"one header", {"Sync"}, {217}},
        {"three headers, rounded up", {"Routings", "Presets", "Sync"}, {148, 220, 285}},
        {"wider than the control",
         {"Pedals/Knobs Pedals/Knobs Pedals/Knobs", "Pedals/Knobs Pedals/Knobs Pedals/Knobs"},
         {0, 282}},
    };
    for (const Case& c : cases) {
        Rebuild();
        Add(c.titles);
        ASSERT_EQ(control_->GetTabCount(), c.xs.size()) << c.name;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_EQ(control_->GetTab(i)->GetRect().x, c.xs[i]) << c.name << " header " << i;
            EXPECT_EQ(control_->GetTab(i)->GetRect().y, 8) << c.name << " header " << i;
        }
    }
}

TEST_F(TabControlTest, SetShowsOnePageAndAnIndexBeyondTheLastHidesThemAll)
{
    Add({"Routings", "Presets", "Sync"});
    control_->Set(1);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(control_->GetActive(), 1u);
    control_->Set(2);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
    // Beyond the last index, 2: the pages are hidden, but GetActive keeps the last valid choice.
    control_->Set(99);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(control_->GetActive(), 2u);
    control_->Set(0);
    EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false}));
    TakeInvalidations();
    control_->Set(0);
    EXPECT_EQ(TakeInvalidations(), 0) << "selecting the selected tab changes nothing on screen";
}

TEST_F(TabControlTest, HeadersUseEndCapsOutsideAndSeparatorsInside)
{
    // The middle is tiled in steps of 4 under a clip. With end caps the clip is 44 - 2 x 8 = 28
    // wide and ends at 36, so the tile starting at 36 is cut away and the right cap takes its
    // place. With separators it is 44 - 2 x 6 = 32 wide and ends at 38. The title starts at half
    // of the 16 points of padding.
    struct Case {
        const char* name;
        std::vector<const char*> titles;
        size_t select;
        size_t header;
        std::vector<std::string> look;
    };
    // "Sync" is 44 wide: caps 8 (ends) or 6 (separators), the middle between.
    const Case cases[] = {
        {"a lone tab is first and last",
         {"Sync"},
         0,
         0,
         {"image tabuponl at 0,0", "clip 8,0,28,26", "image tabuponc at 8,0", "image tabuponc at 12,0",
          "image tabuponc at 16,0", "image tabuponc at 20,0", "image tabuponc at 24,0", "image tabuponc at 28,0",
          "image tabuponc at 32,0", "image tabuponc at 36,0", "image tabuponr at 36,0",
          "text 'Sync' at 8 colour 0.12,0.12,0.12,1"}},
        {"an unselected middle tab has separators on both sides",
         {"Sync", "Sync", "Sync"},
         0,
         1,
         {"image tabupofflsep at 0,0", "clip 6,0,32,26", "image tabupoffc at 6,0", "image tabupoffc at 10,0",
          "image tabupoffc at 14,0", "image tabupoffc at 18,0", "image tabupoffc at 22,0",
          "image tabupoffc at 26,0", "image tabupoffc at 30,0", "image tabupoffc at 34,0",
          "image tabupoffc at 38,0", "image tabupoffrsep at 38,0", "text 'Sync' at 8 colour 0.12,0.12,0.12,1"}},
    };
    for (const Case& c : cases) {
        Rebuild();
        Add(c.titles);
        control_->Set(c.select);
        EXPECT_EQ(DrawSummary(*control_->GetTab(c.header)), c.look) << c.name;
    }
}

// The control lies at y 100, so the headers cover root y 108 .. 134, and (230, 115) falls in
// "Presets", which spans x 220 .. 285.
TEST_F(TabControlTest, AClickOnAHeaderSelectsItsTab)
{
    Add({"Routings", "Presets", "Sync"});
    control_->Set(0);
    // "Presets" lies at x 220, y 8 in the control.
    ASSERT_TRUE(Velmo::ViewInput::MouseDown(root_, Point{230, 115}, 0, 1));
    Up();
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(control_->GetActive(), 1u);
    EXPECT_TRUE(control_->GetTab(1)->IsSelected());
    EXPECT_FALSE(control_->GetTab(0)->IsSelected());
}

TEST_F(TabControlTest, DestroyingTheControlTakesThePagesOutButKeepsThem)
{
    Add({"Routings", "Sync"});
    control_->Set(1);
    // 100 is the control's place in the root and 40 the page's place in the control.
    EXPECT_EQ(pages_[1]->ViewToScreen(Point{0, 0}).y, 50 + 100 + 40);
    control_.reset();
    int thrown = 0;
    try {
        // Handlers match the exact arithmetic type, so this one must name long; an int handler
        // would let the exception through.
        pages_[1]->ViewToScreen(Point{0, 0});
    } catch (long status) {
        thrown = static_cast<int>(status);
    }
    EXPECT_EQ(thrown, -50) << "the page is in no window any more";
    // The page outlives the control with its size intact and can be placed elsewhere.
    pages_[1]->PlaceInView(&root_, 0, 0);
    EXPECT_EQ(pages_[1]->GetRect().width, 467);
}

} // namespace
