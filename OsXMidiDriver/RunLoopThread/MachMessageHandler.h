#pragma once

// Something a RunLoopThread serves: one Mach port and what to do with each message
// that arrives on it. Shared between its owner and the serving thread (RCObject).

#include "MachPorts.h"
#include "RCObject.h"

class MachMessageHandler : public RCObject {
public:
    // The port whose messages this handler takes.
    virtual mach_port_t GetPort() const = 0;
    // Thread: the serving RunLoopThread. `message` is valid during the call only.
    virtual void HandleMachMessage(mach_msg_header_t* message) = 0;
};
