// The presets page with stand-in presets: patch numbers the device holds out
// of range never turn into programs outside 0-127.

#include "PresetsView.h"

#include "ApplicationMac.h"
#include "MenuTesting.h"
#include "PageFakes.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(PresetsViewTest, PatchNumbersOutOfRangeNeverBecomeProgramsOutside0To127)
{
    // The fake text engine is chosen before the application and any view exist.
    plat::SelectTextBackend(plat::TextBackend::fake);
    plat::ResetMenusForTesting();
    const Velmo::Application app(Velmo::Application::PlatformParameters{}, UString("Tempolaris", UString::kASCII));
    page_fakes::FakeDevice device;
    device.SetPorts(5, 8, 8);
    page_fakes::StillHost host;
    Velmo::View window;
    window.PlaceInWindowRootView(&host);
    window.ShowHide(true);
    auto page = std::make_unique<Velmo::PresetsView>();
    page->PlaceInView(&window, 0, 0);
    page->Init(&device);
    // Presets 3 and 12, shown by User(2) and Factory(3), get program 200, which would be patch
    // 201; the rest get 7, shown as 8.
    for (uint8_t preset = 1; preset <= 16; ++preset)
        device.setups.triggers[preset] = {0x01, 0x00, static_cast<uint8_t>(preset == 3 || preset == 12 ? 200 : 7)};
    device.setups.AnnounceTriggers();
    EXPECT_EQ(page->User(0).patch.Get(), 8);
    EXPECT_EQ(page->User(2).patch.Get(), 1) << "a patch the field cannot show leaves it as it was";
    EXPECT_EQ(page->Factory(3).patch.Get(), 1);

    // The answer is queued before the click, because the click itself opens the pop-up.
    plat::ChooseInNextPopup(2); // "Computer"
    page->SourceMenu().DoClick(Velmo::Point{5, 5}, 0, false);
    EXPECT_EQ(device.setups.calls.back(), "save triggers");
    // Choosing a source saves all 16 triggers from the fields. The two fields left at 1 therefore
    // replace 200 with program 0, while preset 1 goes back as 7.
    for (uint8_t preset = 1; preset <= 16; ++preset) {
        EXPECT_EQ(device.setups.triggers[preset].source, 0x30) << int(preset);
        EXPECT_LE(device.setups.triggers[preset].patch, 127) << int(preset);
    }
    EXPECT_EQ(device.setups.triggers[3].patch, 0);
    EXPECT_EQ(device.setups.triggers[12].patch, 0);
    EXPECT_EQ(device.setups.triggers[1].patch, 7);
    // The page goes before the window it is placed in and the device it was given.
    page.reset();
    plat::ResetMenusForTesting();
}

} // namespace
