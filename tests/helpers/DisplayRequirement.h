#pragma once

// Tests of the GTK backend need an X display. Without one, every one of them
// skips, all with the same reason; tools/test.sh gives them a virtual display.

#include "UserInterface.h"

#include <gtest/gtest.h>

namespace testing_helpers {

inline constexpr const char* kNoDisplayReason =
    "no X display to run GTK on (the GUI tests run under Xvfb: see tools/test.sh)";

} // namespace testing_helpers

// In a fixture's SetUp or a test's body: skips it when the chosen backend
// cannot start. The headless backend always starts.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (!plat::InitUserInterface())                                                                                    \
    GTEST_SKIP() << testing_helpers::kNoDisplayReason
