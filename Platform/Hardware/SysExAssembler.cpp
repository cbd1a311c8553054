/*
 * Cuts SysEx messages out of a byte stream with a small state machine. The state and the partial
 * message stay in the object between feed calls, so a message may span several of them.
 */
#include "SysExAssembler.h"

#include "RackProtocol.h"

namespace hardware {

namespace {

constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint8_t kStatusBit = 0x80;

} // namespace

void SysExAssembler::feed(const uint8_t* bytes, size_t length, const MessageHandler& handler)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = bytes[i];
        // Tested first because these bytes also carry the status bit and would otherwise end the
        // message below.
        if (byte >= kFirstRealTime)
            continue;
        if (byte == rack::kSysExStart) {
            if (fState != State::kIdle)
                ++fDropped;
            fMessage.clear();
            fMessage.push_back(byte);
            fState = State::kInSysEx;
            continue;
        }
        if (byte == rack::kSysExEnd) {
            if (fState == State::kInSysEx) {
                fMessage.push_back(byte);
                handler(fMessage);
            }
            fState = State::kIdle;
            continue;
        }
        if ((byte & kStatusBit) != 0) {
            if (fState != State::kIdle)
                ++fDropped;
            fState = State::kIdle;
            continue;
        }
        if (fState == State::kInSysEx) {
            // The + 1 keeps room for F7: with 1023 bytes held, another data byte would fill all
            // 1024.
            if (fMessage.size() + 1 >= kMaxMessageSize) {
                ++fDropped;
                fState = State::kSkippingOverlong;
                continue;
            }
            fMessage.push_back(byte);
        }
    }
}

} // namespace hardware
