#pragma once

// Runs the headless main loop from the MIDI layer's tests.

#include <functional>

namespace main_loop_pump {

// Runs the loop for seconds.
void RunFor(double seconds);
// Runs the loop in short steps until done answers true; false after 10 s.
bool RunUntil(const std::function<bool()>& done);

} // namespace main_loop_pump
