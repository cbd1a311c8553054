#include "MediatorRunLoop.h"

#include "ApplicationMac.h"
#include "EventLoop.h"

#include <utility>

void SleepAndRunLoop(uint32_t ms)
{
    // The pause runs the application's own loop, so that whatever it adds to a
    // nested run happens here too. A program without an application object (a
    // tool, a test) runs the current event loop directly.
    if (Velmo::Application::gApp != nullptr) {
        Velmo::Application::gApp->RunApplicationLoop(ms);
        return;
    }
    constexpr double kMillisecondsPerSecond = 1000.0;
    RunCurrentEventLoop(ms / kMillisecondsPerSecond);
}

void RunLaterOnMainLoop(std::function<void()> work)
{
    PostToMainEventLoop(std::move(work));
}
