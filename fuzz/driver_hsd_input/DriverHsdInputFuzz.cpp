// The input pipe of the USB interfaces that describe themselves, fed any notification
// of the USB MIDI kernel service as its thread receives them: a message of exactly the
// input's size, whose id and body the input gives, for a unit of 1 to 8 inputs (the
// first byte). The pipe checks every count and size against the message, walks the
// frames' chunks (which may run on into later frames) and parses each port's bytes;
// whatever the message, it is taken without reading outside it, and a chunk going on
// never reaches a port the unit does not have.

#include "CountingRootHub.h"
#include "FuzzSupport.h"
#include "HsdPipes.h"
#include "MachMessage.h"

namespace {

struct Rig {
    Rig()
    {
        // No connection and no power registration: the pipes are fed by hand.
        for (int inputs = 1; inputs <= 8; ++inputs)
            pipes[inputs - 1] = RCPtr<HsdInputPipe>(
                new HsdInputPipe(0, hub.calibrator(), inputs, RCPtr<HsdOutputPipe>(), CFRunLoopGetCurrent()));
    }
    fuzz::CountingRootHub hub;
    RCPtr<HsdInputPipe> pipes[8];
};

Rig& TheRig()
{
    static Rig* sRig = new Rig;
    return *sRig;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseScratchHome();
    TheRig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    HsdInputPipe& pipe = *TheRig().pipes[input.Byte() % 8];
    const auto id = static_cast<mach_msg_id_t>(input.Byte() % 3);
    const std::vector<uint8_t> body = input.Rest();
    const auto message = fuzz::MakeMachMessage(id, body);
    pipe.HandleMachMessage(reinterpret_cast<mach_msg_header_t*>(message.get()));
    return 0;
}
