#pragma once

// Shared by the page tests: a window root that pages are placed in, on the
// headless backend with the fake text engine, and user input through the view
// system's own entry points: clicks, pop-up choices, typing into fields. The
// menus and dialogs start from their empty scripts in every test.

#include "ApplicationMac.h"
#include "ComboMenu.h"
#include "PageFakes.h"
#include "TextEditBox.h"
#include "ViewMacCarbon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace page_fakes {

class PageInputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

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
    // Puts page into the window's top-left corner at the size a tab or a
    // half of one gives it, and shows it.
    void Place(Velmo::View& page, const Velmo::Size& size);

    // The size of a tab's page and of each half of the "Pedals/Knobs" tab.
    static constexpr Velmo::Size kTabPage{467, 309};
    static constexpr Velmo::Size kHalfTabPage{233.5f, 309};

private:
    StillHost host_;
    // Made after the fake text engine is chosen, so that no font machinery
    // starts threads of its own.
    std::unique_ptr<Velmo::View> window_;
    // Carries a pop-up's chosen item to its menu, as in the console.
    std::unique_ptr<Velmo::Application> app_;
};

} // namespace page_fakes
