#pragma once

// The rack pedal page set up with stand-in pedals A and B, for the tests of
// the page and of its three sub-pages: each sub-page is driven through the
// page, so the page's own refresh runs inside every write as it does on the
// device.

#include "AccessoryFakes.h"
#include "PageInput.h"
#include "PedalView.h"

#include <gtest/gtest.h>

#include <memory>

namespace page_fakes {

class RackPedalTest : public PageInputTest {
protected:
    void SetUp() override
    {
        PageInputTest::SetUp();
        device_.pedals = &pedals_;
        page_ = std::make_unique<Velmo::PedalView>();
        Place(*page_, kHalfTabPage);
        page_->Init(&device_);
    }
    void TearDown() override
    {
        page_.reset();
        PageInputTest::TearDown();
    }

    // Pedal A of that type, found (and so shown); its calls start afresh.
    void ShowA(PEDAL_TYPE type)
    {
        a_.type = type;
        pedals_.Found(&a_);
        a_.calls.clear();
    }

    FakeDevice device_;
    FakePedalList pedals_;
    FakeRackPedal a_{pedals_, 1};
    FakeRackPedal b_{pedals_, 17};
    std::unique_ptr<Velmo::PedalView> page_;
};

} // namespace page_fakes
