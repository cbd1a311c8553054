#pragma once

// Shared by the tests that run on the GTK backend under a real (virtual)
// display: the backend chosen for the whole test process, a fixture that skips
// without a display, and a helper that acts on a modal pop-up or dialog once it
// is up, as a user would.

#include "DisplayRequirement.h"
#include "EventLoopTimer.h"
#include "MainLoopFixture.h"
#include "UserInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace GtkTesting {

// Chosen before the test main picks its headless default, which never overrides.
// No session bus under the virtual display: no accessibility bridge, and the
// file chooser keeps its settings in memory.
inline const bool kOnGtk = setenv("TEMPOLARIS_UI", "gtk", 1) == 0 && setenv("NO_AT_BRIDGE", "1", 1) == 0 &&
    setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

// Acts on a modal pop-up or alert from a timer, as a user would once it is up:
// act answers whether there was something to act on.
class WhenUp {
public:
    explicit WhenUp(std::function<bool()> act) : fAct(std::move(act))
    {
        InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0.1, OnTimer, this, &fTimer);
    }
    ~WhenUp() { RemoveEventLoopTimer(fTimer); }
    WhenUp(const WhenUp&) = delete;
    WhenUp& operator=(const WhenUp&) = delete;

    bool done = false;

private:
    static void OnTimer(EventLoopTimerRef, void* data)
    {
        auto* self = static_cast<WhenUp*>(data);
        if (!self->done) {
            self->done = self->fAct();
        }
    }

    std::function<bool()> fAct;
    EventLoopTimerRef fTimer = nullptr;
};

} // namespace GtkTesting

class GtkFixture : public MainLoopFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GtkTesting::kOnGtk);
        if (!plat::InitUserInterface()) {
            GTEST_SKIP() << testing_helpers::kNoDisplayReason;
        }
        ASSERT_EQ(plat::UIBackendKind::gtk, plat::CurrentUIBackend());
    }
};
