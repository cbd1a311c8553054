#pragma once

// Gathers the SysEx messages that reach an emulated unit out of a raw MIDI byte
// stream, however the stream was cut into packets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace hardware {

class SysExAssembler {
public:
    // Longest message the unit accepts; anything longer is dropped whole.
    static constexpr size_t kMaxMessageSize = 1024;

    using MessageHandler = std::function<void(const std::vector<uint8_t>& message)>;

    // Feeds bytes; calls handler with each complete message, F0 to F7.
    // Real-time bytes (F8-FF) may sit anywhere, also inside a message, and are
    // skipped without disturbing it. Another status byte inside a message ends
    // it unfinished: it is dropped and counted. Data bytes outside a message and
    // a lone F7 are ignored.
    // Thread: the caller's; one assembler is used by one thread at a time.
    void feed(const uint8_t* bytes, size_t length, const MessageHandler& handler);

    // Messages dropped because they were cut short or too long.
    size_t droppedMessages() const { return fDropped; }

private:
    enum class State { kIdle, kInSysEx, kSkippingOverlong };

    State fState = State::kIdle;
    std::vector<uint8_t> fMessage;
    size_t fDropped = 0;
};

} // namespace hardware
