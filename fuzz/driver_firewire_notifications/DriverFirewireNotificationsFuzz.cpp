// The FireWire engine's input pipe fed any notification, as its thread receives them:
// a message of exactly the input's size whose body the input gives (its kind first).
// The pipe takes the element count from the message's size, parses the time-stamped
// bytes oldest first and sets no latency on an output it does not have; whatever the
// message, it is taken without reading outside it.

#include "FuzzSupport.h"
#include "MachMessage.h"
#include "ZervOrbaPipes.h"

namespace {

RCPtr<ZervOrbaInputPipe>& ThePipe()
{
    // No connection: the pipe is fed by hand.
    static auto* sPipe = new RCPtr<ZervOrbaInputPipe>(new ZervOrbaInputPipe(0, RCPtr<ZervOrbaOutputPipe>()));
    return *sPipe;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseScratchHome();
    ThePipe();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    const std::vector<uint8_t> body = input.Rest();
    const auto message = fuzz::MakeMachMessage(0, body);
    ThePipe()->HandleMachMessage(reinterpret_cast<mach_msg_header_t*>(message.get()));
    return 0;
}
