/*
 * Thin wrappers that let callers run the main loop without including MainLoopFixture.h themselves.
 */
#include "MainLoopPump.h"

#include "MainLoopFixture.h"

namespace main_loop_pump {

void RunFor(double seconds)
{
    RunCurrentEventLoop(seconds);
}

bool RunUntil(const std::function<bool()>& done)
{
    return MainLoopTesting::RunUntil(done);
}

} // namespace main_loop_pump
