// The progress overlay: showing and hiding, the stepping dot, and what it
// draws into a window.

#include "ProgressView.h"

#include "MacWindows.h"
#include "AppTestWindows.h"
#include "ViewWindowMacCarbon.h"
#include "WindowSurface.h"

#include <gtest/gtest.h>

using AppTesting::NoEvents;
using AppTesting::Text;

// Enabling does not nest: the second call only replaces the text, and a single Disable stops the
// stepping.
TEST(ProgressViewTest, EnablingTwiceAndDisablingOnceLeavesItHiddenAndStopped)
{
    Velmo::ProgressView overlay;
    EXPECT_FALSE(overlay.IsStepping());
    overlay.Enable(Text("Loading configuration"));
    overlay.Enable(Text("Saving configuration"));
    EXPECT_EQ("Saving configuration", overlay.GetText().utf8_str());
    EXPECT_TRUE(overlay.IsStepping());
    overlay.Disable();
    EXPECT_FALSE(overlay.IsStepping());
}

TEST(ProgressViewTest, TheDotStepsThroughFivePlacesAndIsNotResetByEnable)
{
    Velmo::ProgressView overlay;
    overlay.SetDimensions(200, 100);
    // Five places 20 apart, centred on half the width of 200; the sixth entry is the wrap back to
    // the first.
    const float expectedX[] = {60, 80, 100, 120, 140, 60};
    for (float x : expectedX) {
        EXPECT_EQ(x, overlay.DotCentre().x);
        EXPECT_EQ(70, overlay.DotCentre().y);
        overlay.DoTimerCallback();
    }
    // Six callbacks have run, so the position went 1, 2, 3, 4, 0, 1. Being off zero, it would
    // reveal a reset by Enable.
    ASSERT_EQ(1U, overlay.GetDotPosition());
    overlay.Enable(Text("again"));
    EXPECT_EQ(1U, overlay.GetDotPosition());
}

TEST(ProgressViewTest, DrawsADimmingShadeWithTheDotAtItsPlace)
{
    NoEvents events;
    Velmo::Window* window = Velmo::Window::Create(events, UString(), 200, 100, 0);
    ASSERT_NE(nullptr, window);
    Velmo::ProgressView overlay;
    overlay.PlaceInView(window->GetRootView(), 0, 0);
    overlay.SetDimensions(200, 100);
    window->ShowHide(true);
    window->Activate();
    overlay.Enable(Text(""));

    for (int step = 0; step < 5; ++step) {
        const auto bitmap = plat::RenderWindowContent(FrontWindow());
        ASSERT_NE(nullptr, bitmap);
        const int dotX = 60 + 20 * step;
        const plat::Pixel dot = bitmap->PixelAt(dotX, 70);
        // The tolerance of 3 allows for blending and rounding in the drawing.
        EXPECT_NEAR(204, dot.red, 3) << "step " << step;
        EXPECT_EQ(dot.red, dot.blue);
        // The other places are shaded only: dark, but not fully black over the
        // window's own background.
        const plat::Pixel empty = bitmap->PixelAt(dotX == 140 ? 60 : dotX + 20, 70);
        // The sampled neighbour is one place to the right, or the first place when the dot is at
        // the last: in step 1 the dot is at 80 and 100 is sampled.
        EXPECT_LT(empty.red, 80) << "step " << step;
        EXPECT_EQ(255, empty.alpha);
        overlay.DoTimerCallback();
    }

    // The same point that held the dot in step 0 must now show the light window background,
    // neither dot nor shade.
    overlay.Disable();
    const auto hidden = plat::RenderWindowContent(FrontWindow());
    EXPECT_GT(hidden->PixelAt(60, 70).red, 150) << "the overlay still covers the window";
    // The overlay is a local object, so it leaves the root view before the window and its views
    // are destroyed.
    overlay.RemoveFromSuperview();
    Velmo::Window::DestroyWindow(window);
}
