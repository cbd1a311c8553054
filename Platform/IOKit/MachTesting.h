#pragma once

// Fault switches of the simulated Mach ports, for tests of the code that serves
// ports: the next `count` receives (on any port or set of the process) fail at once
// with `result` without taking a message. A count of 0 switches it off. The number of
// failures still to come tells a test how often its code tried.
//
// Thread: any.

#include "MachPorts.h"

void MachTestFailReceives(mach_msg_return_t result, int count);
int MachTestReceiveFailuresLeft();
