/*
 * Drives the routing page with simulated mouse and key input against a fake device, and judges it
 * by the routing calls it makes, the strokes it draws and the items it exposes. An announcement
 * from the source list makes the page build its two columns of items; the links between them are
 * read at the next drawing. Tests that need current links therefore draw first, even when they
 * ignore the strokes. Several tests run a table of cases and call SetUp and TearDown themselves
 * around each one. The fake device lives through all the cases of a test, so routes and hooks left
 * by one case have to be reset before the next.
 */
#include "RoutingsView.h"

#include "Gc.h"
#include "PageFakes.h"
#include "TextLayout.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velmo::Point;
using Velmo::Rect;
using Velmo::RouteItem;
using Velmo::RoutingsView;
namespace ViewInput = Velmo::ViewInput;

// Reaches from -1000 to 2000 both ways, well past the 480 by 320 root, so no stroke is missing
// because it lay outside the drawn area.
constexpr Rect kEverywhere{-1000, -1000, 3000, 3000};
constexpr uint32_t kShift = 0x200;

// One stroked path as drawn: its colour, width and points.
struct Stroke {
    plat::Color colour;
    float width = 0;
    std::vector<plat::Point> points;
};

// Blue is for plain links, green for the links of the selected item, and yellow for the rubber
// band of a running drag.
constexpr plat::Color kBlue{0.29f, 0.72f, 1.0f, 1.0f};
constexpr plat::Color kGreen{0.13f, 1.0f, 0.13f, 1.0f};
constexpr plat::Color kYellow{1.0f, 1.0f, 0.31f, 1.0f};

// Which item: column and position in it, top to bottom.
struct ItemAt {
    bool source;
    size_t index;
};

// SetUp and TearDown must bear being called twice in a row: the test framework calls them around
// the test body, and the table tests call them again inside it.
class RoutingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SelectTextBackend(plat::TextBackend::fake);
        page_fakes::InstallRoutingImages();
        // On a repeated SetUp the old page still sits in the old root, so it has to go before the
        // root is replaced.
        page_.reset();
        root_ = std::make_unique<Velmo::View>();
        root_->SetDimensions(480, 320);
        root_->ShowHide(true);
        page_ = std::make_unique<RoutingsView>();
        // At the origin of the root, page and root coordinates are the same, so item rectangles
        // can be used directly as mouse positions in the root.
        page_->PlaceInView(root_.get(), 0, 0);
        page_->SetDimensions(467, 309);
        page_->ShowHide(true);
    }

    void TearDown() override
    {
        // A failed assertion can leave a test in the middle of a drag. The drag is ended while the
        // page that tracks it still exists.
        if (ViewInput::IsTracking())
            ViewInput::MouseUp(0);
        page_.reset();
    }

    // The device with its ports, bound to the page and announced once.
    void Open(uint32_t type, uint32_t inputs, uint32_t outputs)
    {
        // The ports must be set before the announcement, because that is when the page builds its
        // items; after Init alone both columns are empty.
        device_.SetPorts(type, inputs, outputs);
        page_->Init(&device_);
        device_.sources.AnnounceRoutings();
    }

    // Looks the item up afresh each time, since a change of ports replaces the items and leaves
    // older pointers dangling. An index past the end gives null.
    RouteItem* Item(const ItemAt& at) const
    {
        const std::vector<RouteItem*> items = at.source ? page_->SourceItems() : page_->DestinationItems();
        return at.index < items.size() ? items[at.index] : nullptr;
    }

    Point Centre(const ItemAt& at) const
    {
        const RouteItem* item = Item(at);
        EXPECT_NE(item, nullptr);
        if (item == nullptr)
            return Point{};
        const Rect r = item->GetRect();
        return Point{r.x + r.width / 2, r.y + r.height / 2};
    }

    // Press at the first point, move through the others, release at the last.
    void Drag(const std::vector<Point>& path, uint32_t modifiers = 0)
    {
        // A path of one point is a plain click. The release carries no position of its own, so it
        // counts at the last point moved to.
        ViewInput::MouseDown(*root_, path.front(), modifiers, 1);
        for (size_t i = 1; i < path.size(); ++i)
            ViewInput::MouseDragged(path[i], modifiers);
        ViewInput::MouseUp(modifiers);
    }

    void Select(const ItemAt& at) { Drag({Centre(at)}); }

    bool Key(unsigned char code) { return ViewInput::TextInput(UString(), 0, code); }

    // Draws the root and returns its stroked paths in drawing order. Drawing is also what makes
    // the page read its links after an announcement, so some tests call this only for that effect.
    std::vector<Stroke> Strokes()
    {
        plat::GcRecorder recorder;
        plat::Gc gc(recorder);
        ViewInput::Draw(*root_, gc, kEverywhere);
        std::vector<Stroke> strokes;
        plat::Color colour;
        // A stroke call does not bring its colour along, so the last colour set is remembered and
        // given to each path that follows.
        for (const plat::GcCall& call : recorder.Calls()) {
            if (call.op == plat::GcOp::setStrokeColor)
                colour = call.color;
            if (call.op == plat::GcOp::strokePath) {
                Stroke stroke{colour, call.lineWidth, {}};
                for (const plat::PathOp& op : call.path)
                    stroke.points.push_back(op.point);
                strokes.push_back(stroke);
            }
        }
        return strokes;
    }

    page_fakes::FakeDevice device_;
    // Made after the fake text engine is chosen.
    std::unique_ptr<Velmo::View> root_;
    // Declared after the device and the root, so it is destroyed before them and can still let go
    // of both.
    std::unique_ptr<RoutingsView> page_;
};

std::vector<int> IdsOf(const std::vector<RouteItem*>& items)
{
    std::vector<int> ids;
    for (const RouteItem* item : items)
        ids.push_back(item->GetID());
    return ids;
}

std::vector<std::string> LabelsOf(const std::vector<RouteItem*>& items)
{
    std::vector<std::string> labels;
    for (const RouteItem* item : items)
        labels.push_back(item->GetLabel().fText.utf8_str());
    return labels;
}

// The expected path of a link: level to 2 short of the lane, a slanted corner, along the lane,
// another corner, level to the destination. The corners turn upward only if the source is lower.
// From (128, 20) by lane 173 to (339, 72) it runs through (171, 20), (173, 22), (173, 70) and
// (175, 72); from height 114 by lane 233 the corners are (233, 112) and (233, 74).
std::vector<plat::Point> LanePath(float xs, float ys, float lane, float xd, float yd)
{
    const float d = ys > yd ? -2.0f : 2.0f;
    return {{xs, ys}, {lane - 2, ys}, {lane, ys + d}, {lane, yd - d}, {lane + 2, yd}, {xd, yd}};
}

TEST_F(RoutingsViewTest, ItemsFollowTheDeviceTypeAndPortsInColumnOrderOnTheirRowsAndLanes)
{
    struct Case {
        const char* what;
        uint32_t type, inputs, outputs;
        std::vector<int> sourceIds, destinationIds;
        std::vector<std::string> sourceLabels;
        float sourceStep, destinationStep, laneStep, firstLane;
    };
    // Identifiers 0 to 15 are ports and 16 is the computer, so a seventeenth port would share the
    // computer's identifier. The first lane lies one and a half lane steps right of the source
    // anchor: 128 + 16 + 8 is 152, 128 + 30 + 15 is 173, and 128 + 10 + 5 is 143. In the second
    // case both columns have six items, but the destinations are 40 apart and the sources 47, as
    // if the destination column had one row more.
    const Case cases[] = {
        {"rack sync interface: ADAT on both sides, no pedal", 3, 8, 8,
         {16, 0, 1, 2, 3, 4, 5, 6, 7, 17, 19, 18},
         {16, 0, 1, 2, 3, 4, 5, 6, 7, 17, 19, 18},
         {"Computer", "In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7", "In 8", "ADAT", "MMC", "MTC"},
         23, 23, 16, 152},
        {"rack MIDI interface: a pedal source, no ADAT", 5, 2, 3, {16, 0, 1, 19, 18, 20}, {16, 0, 1, 2, 19, 18},
         {"Computer", "In 1", "In 2", "MMC", "MTC", "Pedal"}, 47, 40, 30, 173},
        {"more than sixteen ports are cut to sixteen, so no port aliases the computer", 6, 20, 17,
         {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 18, 20},
         {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 18},
         {"Computer", "In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7", "In 8", "In 9", "In 10", "In 11",
          "In 12", "In 13", "In 14", "In 15", "In 16", "MMC", "MTC", "Pedal"},
         14, 14, 10, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Open(c.type, c.inputs, c.outputs);
        const std::vector<RouteItem*> sources = page_->SourceItems();
        const std::vector<RouteItem*> destinations = page_->DestinationItems();
        EXPECT_EQ(IdsOf(sources), c.sourceIds);
        EXPECT_EQ(IdsOf(destinations), c.destinationIds);
        EXPECT_EQ(LabelsOf(sources), c.sourceLabels);
        EXPECT_EQ(destinations[1]->GetLabel().fText.utf8_str(), "Out 1");

        const Rect band = page_->GetLinkBand();
        EXPECT_EQ(band.x, 128);
        EXPECT_EQ(band.y, 12);
        EXPECT_EQ(band.width, page_fakes::kWellWidth - 240);
        EXPECT_EQ(band.height, page_fakes::kWellHeight - 8);
        for (size_t k = 0; k < sources.size(); ++k) {
            // Icons are 16 high, so a source with its top at 12 has its centre, where its links
            // start, at 20. The destination column begins 5 lower, at 17.
            const Rect r = sources[k]->GetRect();
            EXPECT_EQ(r.x, 108) << k;
            EXPECT_EQ(r.y, 12 + k * c.sourceStep) << k;
            EXPECT_EQ(sources[k]->GetDrawInfo().y, 20 + k * c.sourceStep) << k;
            EXPECT_EQ(sources[k]->GetDrawInfo().anchorX, 128);
            EXPECT_EQ(sources[k]->GetDrawInfo().laneX, c.firstLane + k * c.laneStep) << k;
            EXPECT_TRUE(sources[k]->GetDrawInfo().isSource);
        }
        for (size_t k = 0; k < destinations.size(); ++k) {
            const Rect r = destinations[k]->GetRect();
            EXPECT_EQ(r.x, 343) << k;
            EXPECT_EQ(r.y, 17 + k * c.destinationStep) << k;
            EXPECT_EQ(destinations[k]->GetDrawInfo().anchorX, 339);
            EXPECT_FALSE(destinations[k]->GetDrawInfo().isSource);
        }
        TearDown();
    }
}

TEST_F(RoutingsViewTest, BeforeTheFirstAnnouncementOnlyTheWellIsDrawnAndLinksAreReadOnlyWhenDrawing)
{
    device_.SetPorts(5, 2, 2);
    // The route exists before Init, so the missing strokes below show that the page waits for the
    // announcement and not that there was nothing to draw.
    device_.sources.routes = {{16, 0}};
    page_->Init(&device_);
    EXPECT_TRUE(page_->SourceItems().empty());
    plat::GcRecorder recorder;
    plat::Gc gc(recorder);
    ViewInput::Draw(*root_, gc, kEverywhere);
    size_t images = 0;
    for (const plat::GcCall& call : recorder.Calls()) {
        if (call.op == plat::GcOp::drawImageAtPoint) {
            ++images;
            EXPECT_EQ(call.point, (plat::Point{8, 8}));
        }
        EXPECT_NE(call.op, plat::GcOp::strokePath);
    }
    EXPECT_EQ(images, 1u);

    device_.sources.AnnounceRoutings();
    const RouteItem* computer = page_->SourceItems().front();
    // The announcement builds the items but asks for no link. The first drawing asks for each pair
    // once: six sources (computer, two inputs, MMC, MTC, pedal) times five destinations, which
    // have no pedal. The second drawing asks nothing.
    EXPECT_EQ(device_.sources.routeQueries, 0u);
    EXPECT_EQ(Strokes().size(), 1u);
    EXPECT_EQ(device_.sources.routeQueries, 6u * 5u);
    Strokes();
    EXPECT_EQ(device_.sources.routeQueries, 6u * 5u);

    // Same port counts: the items stay, only the links are read again.
    device_.sources.routes.clear();
    device_.sources.AnnounceRoutings();
    device_.sources.AnnounceRoutings();
    // The same pointer shows that the items were kept. Two announcements before one drawing cost
    // one reading, so the total is 60 queries, and the reading also drops links that the source
    // list no longer has.
    EXPECT_EQ(page_->SourceItems().front(), computer);
    EXPECT_TRUE(Strokes().empty());
    EXPECT_EQ(device_.sources.routeQueries, 2u * 6u * 5u);
    EXPECT_TRUE(computer->GetRoutings().empty());
}

TEST_F(RoutingsViewTest, LinksAreDrawnAlongTheSourceLaneInBlueAndTheSelectedItemsInGreen)
{
    device_.sources.routes = {{16, 0}, {1, 0}};
    Open(5, 2, 2);
    // Computer (centre 20, lane 173) and input 2 (centre 114, lane 233) to
    // output 1 (centre 72); the bend follows the direction of the lane.
    const auto fromComputer = LanePath(128, 20, 173, 339, 72);
    const auto fromInput2 = LanePath(128, 114, 233, 339, 72);
    std::vector<Stroke> strokes = Strokes();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].points, fromComputer);
    EXPECT_EQ(strokes[1].points, fromInput2);
    for (const Stroke& s : strokes) {
        EXPECT_EQ(s.colour, kBlue);
        EXPECT_EQ(s.width, 2);
    }

    // A selected source leaves the plain pass and comes last, in green.
    Select({true, 0});
    strokes = Strokes();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].points, fromInput2);
    EXPECT_EQ(strokes[0].colour, kBlue);
    EXPECT_EQ(strokes[1].points, fromComputer);
    EXPECT_EQ(strokes[1].colour, kGreen);

    // A selected destination shows every one of its links in green.
    Select({false, 1});
    strokes = Strokes();
    // Unlike a selected source, a selected destination does not take its links out of the plain
    // pass: two are drawn there and the same two again on top in green, which makes four.
    ASSERT_EQ(strokes.size(), 4u);
    EXPECT_EQ(strokes[2].points, fromComputer);
    EXPECT_EQ(strokes[3].points, fromInput2);
    EXPECT_EQ(strokes[3].colour, kGreen);
}

TEST_F(RoutingsViewTest, ARubberBandInYellowFollowsTheDragOnlyInsideTheBand)
{
    Open(5, 2, 2);
    const Point input1 = Centre({true, 1});
    ViewInput::MouseDown(*root_, input1, 0, 1);
    EXPECT_TRUE(Item({true, 1})->IsHighlighted());

    ViewInput::MouseDragged(Point{230, 150}, 0);
    std::vector<Stroke> strokes = Strokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].colour, kYellow);
    EXPECT_EQ(strokes[0].width, 2);
    // The band starts at the item's anchor, x 128, and not where the button went down, at x 116.
    // Input 1 is one row below the computer, so its height is 20 + 47.
    EXPECT_EQ(strokes[0].points, (std::vector<plat::Point>{{128, 67}, {230, 150}}));

    // Over a target the band ends at the target's anchor, which is framed.
    ViewInput::MouseDragged(Centre({false, 2}), 0);
    strokes = Strokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].points, (std::vector<plat::Point>{{128, 67}, {339, 119}}));
    EXPECT_TRUE(Item({false, 2})->IsHighlighted());

    // This point lies left of the band, which begins at x 128: the target loses its frame and the
    // yellow line goes. A release out here routes nothing.
    ViewInput::MouseDragged(Point{60, 300}, 0);
    EXPECT_FALSE(Item({false, 2})->IsHighlighted());
    EXPECT_TRUE(Strokes().empty());
    ViewInput::MouseUp(0);
    EXPECT_FALSE(Item({true, 1})->IsHighlighted());
    EXPECT_TRUE(device_.sources.TakeCalls().empty());
}

TEST_F(RoutingsViewTest, ADragRoutesTheItemUnderThePointerAtReleaseAndSelectsTheDragStart)
{
    struct Case {
        const char* what;
        std::vector<ItemAt> through; // item centres; a null index is a point of the band
        std::vector<std::string> calls;
        ItemAt selected;
    };
    constexpr size_t kBand = 99;
    // Calls are recorded as source identifier, then destination identifier, whichever way the drag
    // went. Indexes are not identifiers: source 4 is MTC with 18, and destination 3 is MMC with
    // 19. The start stays selected even when the drag ends without a route.
    const Case cases[] = {
        {"computer to output 1", {{true, 0}, {true, kBand}, {false, 1}}, {"route 16 0 on", "write"}, {true, 0}},
        {"output 2 back to input 1, identifiers in source order", {{false, 2}, {false, kBand}, {true, 1}},
         {"route 0 1 on", "write"}, {false, 2}},
        {"MTC to MMC", {{true, 4}, {false, 3}}, {"route 18 19 on", "write"}, {true, 4}},
        {"released over the empty band", {{true, 1}, {false, 1}, {false, kBand}}, {}, {true, 1}},
        {"released over the start's own column", {{true, 1}, {true, kBand}, {true, 0}}, {}, {true, 1}},
        {"jumping from a target straight into the own column", {{true, 1}, {false, 1}, {true, 0}}, {}, {true, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The source list keeps the routes made by earlier cases, so they are cleared before the
        // page opens again.
        device_.sources.routes.clear();
        Open(5, 2, 2);
        std::vector<Point> path;
        for (const ItemAt& at : c.through)
            path.push_back(at.index == kBand ? Point{230, 150} : Centre(at));
        Drag(path);
        EXPECT_EQ(device_.sources.TakeCalls(), c.calls);
        EXPECT_EQ(page_->GetSelected(), Item(c.selected));
        for (const RouteItem* item : page_->SourceItems())
            EXPECT_FALSE(item->IsHighlighted());
        for (const RouteItem* item : page_->DestinationItems())
            EXPECT_FALSE(item->IsHighlighted());
        TearDown();
    }
}

// What counts is where the button went down. Ending on an item makes no route, though the press
// still gives the page the focus.
TEST_F(RoutingsViewTest, ADragStartedOffTheItemsRoutesAndSelectsNothing)
{
    Open(5, 2, 2);
    Drag({Point{230, 150}, Centre({false, 1})});
    EXPECT_TRUE(device_.sources.TakeCalls().empty());
    EXPECT_EQ(page_->GetSelected(), nullptr);
    EXPECT_EQ(ViewInput::FocusedView(), page_.get());
}

TEST_F(RoutingsViewTest, AShiftDragRoutesEachItemAsThePointerEntersItAndOnceMoreAtRelease)
{
    Open(5, 2, 2);
    const Point band{230, 150};
    Drag({Centre({true, 1}), Centre({false, 1}), band, Centre({false, 2}), band, Centre({false, 0})}, kShift);
    // Three items are entered and the last is also the one released on, so identifier 16 is routed
    // twice. Each routing is followed by its own write.
    EXPECT_EQ(device_.sources.TakeCalls(),
              (std::vector<std::string>{"route 0 0 on", "write", "route 0 1 on", "write", "route 0 16 on", "write",
                                        "route 0 16 on", "write"}));
    // The links come from the source list, not from the page's own edits.
    Strokes();
    // Four routings gave three links, as the repeated one adds nothing.
    EXPECT_EQ(Item({true, 1})->GetRoutings().size(), 3u);
}

TEST_F(RoutingsViewTest, DeleteAndBackspaceUnrouteTheSelectionAndEveryAnsweredKeyGivesUpTheFocus)
{
    struct Case {
        const char* what;
        ItemAt selected; // index 99: nothing selected
        unsigned char key;
        bool handled;
        std::vector<std::string> calls;
    };
    // Delete clears all links of the selection one by one and then writes once. With no selection
    // it sends nothing but still counts as answered, so the focus goes as well.
    const Case cases[] = {
        {"Delete on a source", {true, 0}, 127, true, {"route 16 0 off", "route 16 1 off", "write"}},
        {"Backspace on a destination", {false, 1}, 8, true, {"route 16 0 off", "route 1 0 off", "write"}},
        {"Delete with nothing selected", {true, 99}, 127, true, {}},
        {"Return", {true, 0}, 13, true, {}},
        {"Escape", {true, 0}, 27, true, {}},
        {"any other key", {true, 0}, 'a', false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        device_.sources.routes = {{16, 0}, {16, 1}, {1, 0}};
        Open(5, 2, 2);
        // Drawing fills the items with the links of the source list; an announcement alone leaves
        // them unread.
        Strokes();
        // A click on the empty band gives the page the focus without a selection, so the key still
        // reaches it.
        if (c.selected.index == 99) {
            ViewInput::MouseDown(*root_, Point{230, 150}, 0, 1);
            ViewInput::MouseUp(0);
        } else {
            Select(c.selected);
        }
        ASSERT_EQ(ViewInput::FocusedView(), page_.get());
        device_.sources.TakeCalls();

        EXPECT_EQ(Key(c.key), c.handled);
        EXPECT_EQ(device_.sources.TakeCalls(), c.calls);
        EXPECT_EQ(ViewInput::FocusedView() == page_.get(), !c.handled);
        if (c.handled) {
            EXPECT_EQ(page_->GetSelected(), nullptr);
        }
        TearDown();
    }
}

TEST_F(RoutingsViewTest, NoPointerToAnItemSurvivesItsRebuild)
{
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> calls;
    };
    // Going from two ports to four each way changes the item counts, which forces a rebuild; with
    // equal counts the items would stay.
    auto newPorts = [this] {
        device_.SetPorts(5, 4, 4);
        device_.sources.AnnounceRoutings();
    };
    const Case cases[] = {
        {"announced while an item is selected, then Delete",
         [&] {
             Select({true, 0});
             newPorts();
             Key(127);
         },
         {}},
        {"announced in the middle of a drag over a target",
         [&] {
             // The rebuild takes away both the start of the drag and the framed target. The drag
             // is dead from then on: entering a new item with Shift held and releasing over it
             // route nothing.
             ViewInput::MouseDown(*root_, Centre({true, 1}), 0, 1);
             ViewInput::MouseDragged(Centre({false, 1}), 0);
             newPorts();
             ViewInput::MouseDragged(Point{230, 150}, 0);
             ViewInput::MouseDragged(Centre({false, 2}), kShift);
             ViewInput::MouseUp(0);
         },
         {}},
        {"announced from inside the routing made at release",
         [&] {
             device_.sources.onSetRouting = [&] { device_.SetPorts(5, 4, 4); };
             Drag({Centre({true, 0}), Centre({false, 1})});
         },
         {"route 16 0 on", "write"}},
        {"announced from inside each unrouting of Delete",
         [&] {
             Select({true, 0});
             // The count changes on every call, from 2 to 3 to 4, so the items are replaced while
             // Delete is still at work. Both links must be unrouted all the same, followed by the
             // single write.
             device_.sources.onSetRouting = [&] {
                 device_.SetPorts(5, device_.info.numSources + 1, 2);
             };
             Key(127);
         },
         {"route 16 0 off", "route 16 1 off", "write"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The hook of the case before would otherwise change the ports during this one.
        device_.sources.onSetRouting = nullptr;
        device_.sources.routes = {{16, 0}, {16, 1}};
        Open(5, 2, 2);
        Strokes();
        device_.sources.TakeCalls();
        c.act();
        EXPECT_EQ(device_.sources.TakeCalls(), c.calls);
        EXPECT_EQ(page_->GetSelected(), nullptr);
        EXPECT_EQ(page_->SourceItems().size(), device_.info.numSources + 4);
        // Drawing reads the links into the new items; the old ones are gone.
        device_.sources.onSetRouting = nullptr;
        device_.sources.routes = {{16, 0}};
        device_.sources.AnnounceRoutings();
        const std::vector<Stroke> strokes = Strokes();
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].colour, kBlue);
        // No selection has survived, so a late Delete has nothing to unroute and sends no call.
        Key(127);
        EXPECT_TRUE(device_.sources.TakeCalls().empty());
        TearDown();
    }
}

TEST_F(RoutingsViewTest, PortNamesComeFromTheDeviceAndTheToolTipShowsTheirNonAsciiAsBlanks)
{
    // The name has one non-ASCII byte, which becomes one blank, so with the space after it the
    // tool tip shows two. The percent signs come out unchanged, which shows that the name is not
    // taken as a format string.
    device_.portNames[{0, true}] = "Caf\xE9 %s%n";
    device_.portNames[{1, false}] = std::string(300, 'x');
    Open(5, 2, 2);
    EXPECT_EQ(ViewInput::ToolTipAt(*root_, Centre({true, 1})).text.utf8_str(),
              "Route Caf  %s%n, use SHIFT drag to route to multiple outputs");
    EXPECT_EQ(ViewInput::ToolTipAt(*root_, Centre({false, 0})).text.utf8_str(),
              "Route Computer, use SHIFT drag to route multiple inputs");
    // A name is cut at the buffer the page hands the device.
    EXPECT_EQ(Item({false, 2})->GetLabel().fText.length(), 254u);
}

TEST_F(RoutingsViewTest, ThePageHoldsOneReferenceOnEachProviderAndReleasesBothWithItsLinks)
{
    Open(3, 8, 8);
    // One reference is the fake's own and the other the page's. Destroying the page must bring
    // both counts back to 1 and end both registrations, or the providers would go on notifying a
    // page that no longer exists.
    EXPECT_EQ(device_.ReferenceCount(), 2u);
    EXPECT_EQ(device_.sources.ReferenceCount(), 2u);
    EXPECT_TRUE(device_.HasDependent(page_.get()));
    EXPECT_TRUE(device_.sources.HasDependent(page_.get()));
    page_.reset();
    EXPECT_EQ(device_.ReferenceCount(), 1u);
    EXPECT_EQ(device_.sources.ReferenceCount(), 1u);
    EXPECT_EQ(device_.DependentCount(), 0u);
    EXPECT_EQ(device_.sources.DependentCount(), 0u);
}

} // namespace
