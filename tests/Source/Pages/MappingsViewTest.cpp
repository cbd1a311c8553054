// The mappings page with stand-in cable lists: its busy flag when a write
// fails, and a side without cables.

#include "MappingsView.h"

#include "ApplicationMac.h"
#include "MenuTesting.h"
#include "PageFakes.h"
#include "TextLayout.h"
#include "ViewInput.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

class MappingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend and the menu state are set before the page is built, so its constructor
        // already runs against them.
        plat::SelectTextBackend(plat::TextBackend::fake);
        plat::ResetMenusForTesting();
        page_ = std::make_unique<Velmo::MappingsView>();
    }
    void TearDown() override { plat::ResetMenusForTesting(); }

    page_fakes::FakeDevice device_;
    std::unique_ptr<Velmo::MappingsView> page_;
};

TEST_F(MappingsViewTest, AWriteThatThrowsLeavesThePageListeningToTheDevice)
{
    device_.SetPorts(5, 4, 4);
    page_->Init(&device_);
    // The hook throws in the middle of a write, yet the 6 expected below is already in the fake's
    // map. The test therefore covers a failure after the value was stored.
    device_.sources.settings.onWrite = [] { throw std::runtime_error("the port went away"); };
    // Setting the bit changes the row alone. The handler is then called by hand, so the exception
    // comes straight back to EXPECT_THROW instead of passing through the event path.
    page_->Row(0).SetBit(6);
    EXPECT_THROW(page_->OnMatrixChanged(&page_->Row(0)), std::runtime_error);
    EXPECT_EQ(device_.sources.settings.channelMaps[0][0], 6);
    EXPECT_FALSE(page_->IsBusy());

    // Row 3 can show target 9 only if the page still handles the device's notice, so this checks
    // the effect of the busy flag as well as its value.
    device_.sources.SetChannelMap(0, 3, 9);
    EXPECT_TRUE(page_->Row(3).IsBitOn(9)) << "the device's own change still reaches the page";
}

TEST_F(MappingsViewTest, ASideWithoutCablesShowsAndStoresNothing)
{
    const Velmo::Application app(Velmo::Application::PlatformParameters{}, UString("Tempolaris", UString::kASCII));
    device_.SetPorts(5, 0, 0);
    page_fakes::StillHost host;
    Velmo::View window;
    window.PlaceInWindowRootView(&host);
    window.ShowHide(true);
    page_->PlaceInView(&window, 0, 0);
    page_->Init(&device_);
    EXPECT_EQ(page_->CableMenu().GetNumItems(), 0);
    EXPECT_EQ(page_->CableMenu().GetCurrentValue(), std::nullopt);

    // This has to come before the click, because it applies to the next popup only.
    plat::CancelNextPopup();
    page_->CableMenu().DoClick(Velmo::Point{5, 5}, 0, false);
    page_->DefaultButton().DoClick(Velmo::Point{5, 5}, 0, false);
    page_->DefaultButton().DoMouseUp(0);
    // The handler is called directly with a row although no cable is selected, so it must cope
    // with an empty menu value before it picks a cable to write to.
    page_->OnMatrixChanged(&page_->Row(2));
    EXPECT_TRUE(device_.sources.settings.writes.empty());
    EXPECT_TRUE(device_.dests.settings.writes.empty());
    EXPECT_FALSE(page_->IsBusy());
}

} // namespace
