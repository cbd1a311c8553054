/*
 * Checks single route items, first as ends of a link and then as views. Links are symmetric:
 * whichever end adds or removes one, both items' lists change, and destroying an item takes it out
 * of its partners' lists. Init puts an item and its label into the fixture's page, and the tests
 * then look at it through hit tests, tool tips and recorded drawing calls. The fake text engine
 * and the routing images must be in place before the page and items are made, which SetUp sees to.
 */
#include "RouteItem.h"

#include "PageFakes.h"
#include "Gc.h"
#include "PngImageMacCarbon.h"
#include "TextLayout.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Velmo::DrawRouteInfo;
using Velmo::Rect;
using Velmo::RouteItem;

constexpr char kIcon[] = "porticon";

class RouteItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SelectTextBackend(plat::TextBackend::fake);
        page_fakes::InstallRoutingImages();
        page_ = std::make_unique<Velmo::View>();
        page_->SetDimensions(467, 309);
        page_->ShowHide(true);
    }

    std::unique_ptr<RouteItem> Make(uint8_t id)
    {
        return std::make_unique<RouteItem>(id, Velmo::PngImage::GetPngImage(kIcon));
    }

    // Made after the fake text engine is chosen.
    std::unique_ptr<Velmo::View> page_;
};

bool SameRect(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The third call repeats the same link from its other end and still adds no second entry. The
// lists keep the order of adding, so the source holds first, then second.
TEST_F(RouteItemTest, ALinkIsRecordedOnBothSidesOnceAndRemovedFromBoth)
{
    auto source = Make(16);
    auto first = Make(0);
    auto second = Make(1);
    source->AddRouting(first.get());
    source->AddRouting(first.get());
    first->AddRouting(source.get());
    second->AddRouting(source.get());
    EXPECT_EQ(source->GetRoutings(), (std::vector<RouteItem*>{first.get(), second.get()}));
    EXPECT_EQ(first->GetRoutings(), (std::vector<RouteItem*>{source.get()}));

    // The link was first made from the source and is removed from the destination's side; the
    // repeated removal finds nothing and must do no harm.
    first->RemoveRouting(source.get());
    first->RemoveRouting(source.get());
    EXPECT_EQ(source->GetRoutings(), (std::vector<RouteItem*>{second.get()}));
    EXPECT_TRUE(first->GetRoutings().empty());

    source->AddRouting(first.get());
    source->ClearRoutings();
    EXPECT_TRUE(source->GetRoutings().empty());
    EXPECT_TRUE(first->GetRoutings().empty());
    EXPECT_TRUE(second->GetRoutings().empty());
}

TEST_F(RouteItemTest, ADestroyedItemLeavesNoPointerToItselfAndTakesItsLabelAlong)
{
    auto source = Make(16);
    auto survivor = Make(0);
    auto doomed = Make(1);
    DrawRouteInfo where{150, 128, 12, false};
    doomed->Init(page_.get(), where, UString("Out 2", UString::kASCII));
    source->AddRouting(doomed.get());
    survivor->AddRouting(doomed.get());
    // Draws the whole page into a recorder and counts the lines of text. The label is the only
    // text here, so the count tells whether the page still holds it.
    auto textLines = [&] {
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        Velmo::ViewInput::Draw(*page_, gc, Rect{-1000, -1000, 3000, 3000});
        size_t count = 0;
        for (const plat::GcCall& call : recorder.Calls())
            count += call.op == plat::GcOp::drawTextLine ? 1 : 0;
        return count;
    };
    // Both checks must hold while the item lives, or the empty results after its destruction would
    // prove nothing. The icon covers x 132 to 148 and y 12 to 28, so the probe at (134, 14) hits
    // it.
    ASSERT_EQ(textLines(), 1u);
    ASSERT_FALSE(Velmo::ViewInput::ToolTipAt(*page_, Velmo::Point{where.anchorX + 6.0f, 14}).text.empty());

    doomed.reset();
    EXPECT_TRUE(source->GetRoutings().empty());
    EXPECT_TRUE(survivor->GetRoutings().empty());
    // Nothing of the item, label included, is left in the page.
    EXPECT_TRUE(Velmo::ViewInput::ToolTipAt(*page_, Velmo::Point{where.anchorX + 6.0f, 14}).text.empty());
    EXPECT_EQ(textLines(), 0u);
}

TEST_F(RouteItemTest, InitPlacesIconAndLabelBesideTheAnchorOnTheSideOfItsColumn)
{
    struct Case {
        const char* what;
        bool isSource;
        int32_t anchorX;
        int32_t top;
        Rect icon;
        Rect label;
        Velmo::TextAlignment alignment;
        int32_t centre;
        const char* toolTip;
    };
    // Gaps are 4 and icons 16 wide. For the source, 128 - 4 - 16 puts the icon at 108, and 108 - 4
    // - 96 the label at 8. For the destination, 339 + 4 gives 343, and 343 + 16 + 4 gives 363.
    const Case cases[] = {
        {"source: icon left of the anchor, label right-aligned left of it", true, 128, 35, Rect{108, 35, 16, 16},
         Rect{8, 35, 96, 16}, Velmo::kTextAlignEnd, 43, "Route In 1, use SHIFT drag to route to multiple outputs"},
        {"destination: icon right of the anchor, label left-aligned right of it", false, 339, 17,
         Rect{343, 17, 16, 16}, Rect{363, 17, 96, 16}, Velmo::kTextAlignStart, 25,
         "Route In 1, use SHIFT drag to route multiple inputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = Make(0);
        DrawRouteInfo where{152, c.anchorX, c.top, c.isSource};
        item->Init(page_.get(), where, UString("In 1", UString::kASCII));
        EXPECT_TRUE(SameRect(item->GetRect(), c.icon));
        EXPECT_TRUE(SameRect(item->GetLabel().GetRect(), c.label));
        EXPECT_EQ(item->GetLabel().fAlignment, c.alignment);
        EXPECT_EQ(item->GetLabel().fText.utf8_str(), "In 1");
        EXPECT_FLOAT_EQ(item->GetLabel().fTextColor.green, 1.0f);
        EXPECT_FLOAT_EQ(item->GetLabel().fTextColor.red, 0.13f);
        // Init takes y as the icon's top and writes the centre back into the caller's struct: 35 +
        // 8 is 43, and 17 + 8 is 25.
        EXPECT_EQ(where.y, c.centre);
        EXPECT_EQ(item->GetDrawInfo().y, c.centre);
        EXPECT_EQ(item->GetDrawInfo().laneX, 152);
        EXPECT_TRUE(item->IsVisible());
        EXPECT_EQ(Velmo::ViewInput::ToolTipAt(*page_, Velmo::Point{c.icon.x + 8, c.icon.y + 8}).text.utf8_str(),
                  c.toolTip);
    }
}

TEST_F(RouteItemTest, ItTakesNoClicksAndFramesItselfOnlyWhileHighlighted)
{
    auto item = Make(0);
    DrawRouteInfo where{152, 128, 12, true};
    item->Init(page_.get(), where, UString("In 1", UString::kASCII));
    // The point is the centre of the icon, yet the hit test answers with the page, so presses on
    // an item reach the page behind it.
    EXPECT_EQ(Velmo::ViewInput::HitTest(*page_, Velmo::Point{116, 20}), page_.get());

    auto frames = [&] {
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        Velmo::ViewInput::Draw(*item, gc, Rect{-1000, -1000, 3000, 3000});
        size_t count = 0;
        for (const plat::GcCall& call : recorder.Calls())
            count += call.op == plat::GcOp::strokeRect && call.lineWidth == 2 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(frames(), 0u);
    item->SetHighlighted(true);
    EXPECT_EQ(frames(), 1u);
    item->SetHighlighted(false);
    EXPECT_EQ(frames(), 0u);
}

} // namespace
