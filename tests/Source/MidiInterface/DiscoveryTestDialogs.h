#pragma once

// The alerts of the headless backend, for tests that also include CoreMIDI.h,
// whose basic types clash with the dialogs' header.

#include <string>
#include <vector>

namespace discovery_test {

void ForgetShownAlerts();
// "caption: text" of each alert shown since, oldest first.
std::vector<std::string> ShownAlertTexts();

} // namespace discovery_test
