#pragma once

// Shared by the page tests against emulated rack units: the default set of
// units (types 3, 5 and 6) behind the in-process MIDI services, the device
// root the application builds for one of them with its port open, and the
// window root and user input of every page test.

#include "MainLoopPump.h"
#include "MidiMgr.h"
#include "PageInput.h"
#include "RackAttachment.h"
#include "RackDeviceRoots.h"
#include "TransportPg.h"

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

class RackPageTest : public page_fakes::PageInputTest {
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

    hardware::RackAttachment* attachment_ = nullptr;
    std::unique_ptr<QuietMgr> manager_;
    MidiInterfaceProvider* root_ = nullptr;
    size_t unit_ = 0;
    DataCurrentListener listener_;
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
        PrepareUnit();
        page_ = std::make_unique<Page>();
        Place(*page_, kTabPage);
        InitPage(*page_);
        ASSERT_TRUE(Refresh());
    }

    void TearDown() override
    {
        page_.reset();
        RackPageTest::TearDown();
    }

    bool IsType3() const { return GetParam() == 3; }
    // Before the page reads the unit: what the unit holds.
    virtual void PrepareUnit() {}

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
