// The routing page against an emulated rack unit behind the in-process MIDI
// services, through the device root the application builds: a route dragged on
// the page reaches the unit's memory, a fresh read of the unit shows it on the
// page, and Delete takes it away again.

#include "RoutingsView.h"

#include "Gc.h"
#include "MainLoopPump.h"
#include "MediatorRunLoop.h"
#include "MidiInterfaceRZ.h"
#include "MidiMgr.h"
#include "RackDeviceRoots.h"
#include "PageFakes.h"
#include "RackAttachment.h"
#include "TextLayout.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using main_loop_pump::RunUntil;
using Velmo::Point;
using Velmo::Rect;
namespace ViewInput = Velmo::ViewInput;

class QuietMgr : public MidiMgr {
public:
    QuietMgr() : MidiMgr(RackDeviceRoots()) {}
    void InterfaceListChanged() override {}
};

// Waits, as the device window does, for the root to report its data current.
class DataCurrentListener : public MidiInterfaceProvider::Listener {
public:
    void SaveComplete(CStream*) override {}
    void MidiInterfaceMsg(uint32_t code) override { current = current || code == kInterfaceMsgDataCurrent; }
    void MemoryRemainingChanged(uint16_t) override {}
    void PanicHit(bool) override {}
    bool current = false;
};

using Routing = std::array<uint8_t, 3>;

class RoutingsViewRackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SelectTextBackend(plat::TextBackend::fake);
        page_fakes::InstallRoutingImages();
        hardware::HardwareDescription description = hardware::DefaultHardwareDescription();
        description.paced = false;
        attachment_ = new hardware::RackAttachment(description);
        ASSERT_EQ(MIDIServerRegisterDriver("routing-page-units", attachment_->Reference()), noErr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (attachment_->device(0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(attachment_->device(0), 0u);

        manager_ = std::make_unique<QuietMgr>();
        bool opened = false;
        RunLaterOnMainLoop([&] {
            manager_->Open();
            opened = true;
        });
        ASSERT_TRUE(RunUntil([&] { return opened; }));
        root_ = manager_->GetInterfaceList()->GetNthMidiInterface(kUnit);
        ASSERT_NE(root_, nullptr);
        root_->AddReference();
        listener_.DependUpon(root_);
        root_->GetMidiPort()->Open(manager_->GetMidiPortOpenParams());

        window_ = std::make_unique<Velmo::View>();
        window_->SetDimensions(480, 320);
        window_->ShowHide(true);
        page_ = std::make_unique<Velmo::RoutingsView>();
        page_->PlaceInView(window_.get(), 0, 0);
        page_->SetDimensions(467, 309);
        page_->ShowHide(true);
        page_->Init(root_);
        ASSERT_TRUE(Refresh());
    }

    void TearDown() override
    {
        page_.reset();
        if (root_ != nullptr) {
            listener_.CancelDepandancy(root_);
            root_->RemoveReference();
        }
        manager_.reset();
        main_loop_pump::RunFor(0);
        if (attachment_ != nullptr) {
            MIDIServerUnregisterDriver("routing-page-units");
            attachment_->Release();
        }
    }

    bool Refresh()
    {
        listener_.current = false;
        root_->Init();
        return RunUntil([&] { return listener_.current; });
    }

    Routing UnitRoutingOfInput1()
    {
        Routing routing{};
        attachment_->withUnit(kUnit, [&](hardware::RackUnit& unit) {
            routing = unit.memory().active().cables[0].inputRouting;
        });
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
        ViewInput::Draw(*window_, gc, Rect{-1000, -1000, 3000, 3000});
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

    static constexpr size_t kUnit = 0; // the rack sync interface of the default set

    hardware::RackAttachment* attachment_ = nullptr;
    std::unique_ptr<QuietMgr> manager_;
    MidiInterfaceProvider* root_ = nullptr;
    DataCurrentListener listener_;
    // Made after the fake text engine is chosen, so that no font machinery
    // starts threads of its own.
    std::unique_ptr<Velmo::View> window_;
    std::unique_ptr<Velmo::RoutingsView> page_;
};

TEST_F(RoutingsViewRackTest, ADraggedRouteReachesTheUnitAndDeleteTakesItAway)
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

    ViewInput::MouseDown(*window_, Centre(input1), 0, 1);
    ViewInput::MouseDragged(Point{230, 150}, 0);
    ViewInput::MouseDragged(Centre(output2), 0);
    ViewInput::MouseUp(0);
    ASSERT_TRUE(RunUntil([&] { return UnitRoutingOfInput1() != before; }));

    // What the page shows now comes from a new read of the unit.
    ASSERT_TRUE(Refresh());
    EXPECT_TRUE(root_->GetSourceList()->IsInputRoutedToOutput(0, 1));
    EXPECT_TRUE(ShowsLink(page_->SourceItems()[1], page_->DestinationItems()[2]));

    ViewInput::MouseDown(*window_, Centre(page_->DestinationItems()[2]), 0, 1);
    ViewInput::MouseUp(0);
    ASSERT_TRUE(ViewInput::TextInput(UString(), 0, 127));
    ASSERT_TRUE(RunUntil([&] { return UnitRoutingOfInput1() == before; }));
    ASSERT_TRUE(Refresh());
    EXPECT_FALSE(root_->GetSourceList()->IsInputRoutedToOutput(0, 1));
    EXPECT_FALSE(ShowsLink(page_->SourceItems()[1], page_->DestinationItems()[2]));
}

} // namespace
