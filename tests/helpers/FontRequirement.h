#pragma once

// A test that measures text in particular fonts checks first that they are
// installed (tools/install-deps.sh installs every font the tests name): with a
// font missing, fontconfig's fallback would be measured instead, and the test
// would pass or fail by chance.

#include "TextLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_helpers {

// Fonts by their full names ("Liberation Sans Bold").
inline ::testing::AssertionResult FontsInstalled(std::initializer_list<const char*> fullNames)
{
    for (const char* fullName : fullNames) {
        const std::string name(fullName);
        const std::vector<uint16_t> units(name.begin(), name.end());
        plat::TextLayout layout(plat::TextBackend::pango);
        if (!layout.SetFontByFullName(units.data(), units.size()))
            return ::testing::AssertionFailure()
                   << "the font \"" << name << "\" is not installed (tools/install-deps.sh installs it)";
    }
    return ::testing::AssertionSuccess();
}

} // namespace testing_helpers
