// The rack input pipe fed any notification of the USB MIDI kernel service, as its
// thread receives them: a message of exactly the input's size (so that reading past
// it is an error the address sanitizer reports), whose id and body the input gives.
// The pipe checks every count and size against the message before using them, parses
// the frames' bytes per cable and runs cable 0's SysEx through the recognizers of the
// driver's own replies; it delivers nothing to sources it does not have. Whatever the
// message, it is taken without reading outside it.

#include "CountingRootHub.h"
#include "FuzzSupport.h"
#include "MachMessage.h"
#include "RackmountPipes.h"

namespace {

struct Rig {
    Rig()
    {
        // No connection: the pipe is fed by hand, and its recognizers run.
        pipe = RCPtr<RackmountInputPipe>(new RackmountInputPipe(nullptr, 0, hub.calibrator(), 128));
        pipe->StartRecognizingSysex();
    }
    fuzz::CountingRootHub hub;
    RCPtr<RackmountInputPipe> pipe;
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
    const auto id = static_cast<mach_msg_id_t>(input.Byte() % 3);
    const std::vector<uint8_t> body = input.Rest();
    const auto message = fuzz::MakeMachMessage(id, body);
    TheRig().pipe->HandleMachMessage(reinterpret_cast<mach_msg_header_t*>(message.get()));
    return 0;
}
