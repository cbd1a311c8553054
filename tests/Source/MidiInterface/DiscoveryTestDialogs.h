#pragma once

// The alerts of the headless backend, as the discovery tests read them.

#include <string>
#include <vector>

namespace discovery_test {

void ForgetShownAlerts();
// "caption: text" of each alert shown since, oldest first.
std::vector<std::string> ShownAlertTexts();

} // namespace discovery_test
