// The routing page against an emulated rack unit behind the in-process MIDI
// services, through the device root the application builds: a route dragged on
// the page reaches the unit's memory, a fresh read of the unit shows it on the
// page, and Delete takes it away again.

#include "RoutingsView.h"

#include "Gc.h"
#include "PageFakes.h"
#include "RackPageFixture.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using main_loop_pump::RunUntil;
using Velmo::Point;
using Velmo::Rect;
namespace ViewInput = Velmo::ViewInput;

using Routing = std::array<uint8_t, 3>;

class RoutingsViewRackTest : public rack_pages::RackPageTestOf<Velmo::RoutingsView> {
protected:
    void SetUp() override
    {
        page_fakes::InstallRoutingImages();
        RackPageTestOf::SetUp();
    }

    Routing UnitRoutingOfInput1()
    {
        Routing routing{};
        WithUnit([&](hardware::RackUnit& unit) { routing = unit.memory().active().cables[0].inputRouting; });
        return routing;
    }

    Point Centre(const Velmo::RouteItem* item)
    {
        const Rect r = item->GetRect();
        return Point{r.x + r.width / 2, r.y + r.height / 2};
    }

    // Whether a line runs from the source's anchor to the destination's.
    bool ShowsLink(const Velmo::RouteItem* source, const Velmo::RouteItem* destination)
    {
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        ViewInput::Draw(Window(), gc, Rect{-1000, -1000, 3000, 3000});
        const plat::Point from{static_cast<float>(source->GetDrawInfo().anchorX),
                               static_cast<float>(source->GetDrawInfo().y)};
        const plat::Point to{static_cast<float>(destination->GetDrawInfo().anchorX),
                             static_cast<float>(destination->GetDrawInfo().y)};
        for (const plat::GcCall& call : recorder.Calls()) {
            if (call.op == plat::GcOp::strokePath && call.path.size() == 6 && call.path.front().point == from &&
                call.path.back().point == to)
                return true;
        }
        return false;
    }

};

TEST_P(RoutingsViewRackTest, ADraggedRouteReachesTheUnitAndDeleteTakesItAway)
{
    ASSERT_EQ(root_->GetDeviceInfo()->type, 3u);
    const std::vector<Velmo::RouteItem*> sources = page_->SourceItems();
    const std::vector<Velmo::RouteItem*> destinations = page_->DestinationItems();
    ASSERT_EQ(sources.size(), root_->GetDeviceInfo()->numSources + 4);
    ASSERT_EQ(destinations.size(), root_->GetDeviceInfo()->numDests + 4);
    const Velmo::RouteItem* input1 = sources[1];
    const Velmo::RouteItem* output2 = destinations[2];
    ASSERT_FALSE(root_->GetSourceList()->IsInputRoutedToOutput(0, 1));
    ASSERT_FALSE(ShowsLink(input1, output2));
    const Routing before = UnitRoutingOfInput1();

    ViewInput::MouseDown(Window(), Centre(input1), 0, 1);
    ViewInput::MouseDragged(Point{230, 150}, 0);
    ViewInput::MouseDragged(Centre(output2), 0);
    ViewInput::MouseUp(0);
    ASSERT_TRUE(RunUntil([&] { return UnitRoutingOfInput1() != before; }));

    // What the page shows now comes from a new read of the unit.
    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(root_->GetSourceList()->IsInputRoutedToOutput(0, 1));
    EXPECT_TRUE(ShowsLink(page_->SourceItems()[1], page_->DestinationItems()[2]));

    ViewInput::MouseDown(Window(), Centre(page_->DestinationItems()[2]), 0, 1);
    ViewInput::MouseUp(0);
    ASSERT_TRUE(ViewInput::TextInput(UString(), 0, 127));
    ASSERT_TRUE(RunUntil([&] { return UnitRoutingOfInput1() == before; }));
    ASSERT_TRUE(Refresh());
    EXPECT_FALSE(root_->GetSourceList()->IsInputRoutedToOutput(0, 1));
    EXPECT_FALSE(ShowsLink(page_->SourceItems()[1], page_->DestinationItems()[2]));
}

// The rack sync interface: the one with every kind of route item.
INSTANTIATE_TEST_SUITE_P(RackSyncInterface, RoutingsViewRackTest, ::testing::Values(3u));

} // namespace
