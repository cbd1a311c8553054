#pragma once

// Shared by the page tests against emulated rack units: the default set of
// units (types 3, 5 and 6) behind the in-process MIDI services, the device
// root the application builds for one of them with its port open, a window
// root that pages are placed in, and user input through the view system's own
// entry points: clicks, pop-up choices, typing into fields.

#include "ComboMenu.h"
#include "ApplicationMac.h"
#include "MainLoopPump.h"
#include "MidiMgr.h"
#include "PageFakes.h"
#include "RackAttachment.h"
#include "RackDeviceRoots.h"
#include "TextEditBox.h"
#include "TransportPg.h"
#include "ViewMacCarbon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace rack_pages {

class QuietMgr : public MidiMgr {
public:
    QuietMgr() : MidiMgr(RackDeviceRoots()) {}
    void InterfaceListChanged() override {}
};

// Waits, as the device window does, for the root to report its data current.
class DataCurrentListener : public MidiInterfaceProvider::Listener {
public:
    void SaveComplete(CStream*) override {}
    void MidiInterfaceMsg(uint32_t code) override { current = current || code == kInterfaceDataCurrent; }
    void MemoryRemainingChanged(uint16_t) override {}
    void PanicHit(bool) override {}
    bool current = false;
};

// The unit of the default set that has the type.
size_t UnitOfType(uint32_t type);

class RackPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root of the unit of that type, with its port open; null on failure.
    MidiInterfaceProvider* OpenDevice(uint32_t type);
    // Reads the whole device again; false when it never becomes current.
    bool Refresh();
    // Runs action on the open device's unit under its lock.
    void WithUnit(const std::function<void(hardware::RackUnit&)>& action);
    // Runs until done answers true, 10 s at most.
    static bool RunUntil(const std::function<bool()>& done) { return main_loop_pump::RunUntil(done); }

    // A click at point p of view (its own coordinates).
    void Click(const Velmo::View& view, const Velmo::Point& p, uint32_t modifiers = 0, uint32_t clicks = 1);
    // A click in the middle of view.
    void ClickCentre(const Velmo::View& view, uint32_t modifiers = 0);
    // Pops the menu up with a click and chooses item (1-based), or with 0
    // dismisses it.
    void Choose(Velmo::ComboMenuView& menu, unsigned short item);
    // Clicks into the field, replaces its text by typing text, and leaves it
    // with Return.
    void Enter(Velmo::TextEditBox& field, const std::string& text);

    // Where the pages go; 480 x 360.
    Velmo::View& Window() { return *window_; }

    hardware::RackAttachment* attachment_ = nullptr;
    std::unique_ptr<QuietMgr> manager_;
    MidiInterfaceProvider* root_ = nullptr;
    size_t unit_ = 0;
    DataCurrentListener listener_;

private:
    page_fakes::StillHost host_;
    // Made after the fake text engine is chosen, so that no font machinery
    // starts threads of its own.
    std::unique_ptr<Velmo::View> window_;
    // Carries a pop-up's chosen item to its menu, as in the console.
    std::unique_ptr<Velmo::Application> app_;
};

// The same with one page of type Page set up for the unit of the test's
// parameter (a device type), in a page's place of the tab control, once the
// device has been read.
template <class Page>
class RackPageTestOf : public RackPageTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override
    {
        RackPageTest::SetUp();
        ASSERT_NE(OpenDevice(GetParam()), nullptr);
        page_ = std::make_unique<Page>();
        page_->PlaceInView(&Window(), 0, 0);
        page_->SetDimensions(467, 309);
        page_->ShowHide(true);
        InitPage(*page_);
        ASSERT_TRUE(Refresh());
    }

    void TearDown() override
    {
        page_.reset();
        RackPageTest::TearDown();
    }

    bool IsType3() const { return GetParam() == 3; }

    std::unique_ptr<Page> page_;

private:
    template <class P>
    void InitPage(P& page)
    {
        page.Init(root_);
    }
    void InitPage(Velmo::TransportPg& page) { page.Init(root_, nullptr); }
};

} // namespace rack_pages
