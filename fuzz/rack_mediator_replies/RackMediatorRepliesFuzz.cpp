// The rack mediator fed hostile replies, as its port hands them on: whole SysEx
// messages from F0 to F7, with anything between. The first input byte puts the
// mediator in one of its refresh states (the refresh's steps are numbered 0 to
// 9), or starts a full read; the rest is cut into messages at each F7. Whatever
// the replies, everything the mediator sends back is whole MIDI messages.

#include "FuzzSupport.h"
#include "RecordingRack.h"
#include "ZervIdentifiers.h"

#include <vector>

namespace {

constexpr uint32_t kRefreshStateCount = 10;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::UseScratchHome();
    fuzz::RecordingRack::Instance(zerv::kDeviceTypeRack5);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::RecordingRack& rack = fuzz::RecordingRack::Instance(zerv::kDeviceTypeRack5);
    MIDIMediatorRZ& mediator = rack.mediator();
    const uint32_t mode = data[0] % (kRefreshStateCount + 1);
    if (mode < kRefreshStateCount) {
        mediator.refreshState = mode;
    } else {
        mediator.refreshState = 0;
        mediator.BeginGetAllData();
    }
    std::vector<uint8_t> message;
    for (size_t i = 1; i < size; ++i) {
        const uint8_t byte = data[i];
        // Real-time bytes never reach a SysEx handler: the port strips them.
        if (byte >= 0xF8)
            continue;
        if (message.empty() && byte != 0xF0 && byte != 0xF7)
            message.push_back(0xF0);
        message.push_back(byte);
        if (byte == 0xF7) {
            mediator.HandleSysExMsg(message.data(), static_cast<uint32_t>(message.size()));
            message.clear();
        }
    }
    FUZZ_CHECK(fuzz::AreWholeMessages(rack.TakeSent()));
    mediator.refreshState = 0;
    return 0;
}
