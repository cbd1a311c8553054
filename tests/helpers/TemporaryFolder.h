#pragma once

// A fresh folder under the test process's own home, which the test main makes
// and removes at exit: whatever a test writes there never reaches the user's
// own files, and goes when the test process ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_helpers {

// A new, empty folder named prefix and six random characters; empty (after
// a failure is recorded) when it cannot be made.
inline std::string MakeTemporaryFolder(const std::string& prefix)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        ADD_FAILURE() << "no HOME: tests run under the test main, which sets it";
        return std::string();
    }
    std::string pattern = std::string(home) + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder like " << pattern;
        return std::string();
    }
    return pattern;
}

} // namespace testing_helpers
