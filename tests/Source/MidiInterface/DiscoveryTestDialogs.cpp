/*
 * Turns the alerts recorded by the dialog backend into plain strings, so a test can clear the
 * record, act and compare texts.
 */
#include "DiscoveryTestDialogs.h"

#include "DialogTesting.h"

namespace discovery_test {

void ForgetShownAlerts() { plat::ResetDialogsForTesting(); }

std::vector<std::string> ShownAlertTexts()
{
    std::vector<std::string> texts;
    for (const plat::ShownAlert& alert : plat::ShownAlerts())
        texts.push_back(alert.headline + ": " + alert.explanation);
    return texts;
}

} // namespace discovery_test
