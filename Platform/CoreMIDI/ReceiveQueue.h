#pragma once

// The queue between MIDIReceived and the delivery thread: one block of bytes
// allocated at start and never grown, holding each received packet list whole with
// its source. Producers (driver threads, real-time ones among them) take one short
// lock and never allocate; when the block is full the list is dropped and counted.

#include "CoreMIDI.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace MIDIServices {

class ReceiveQueue {
public:
    explicit ReceiveQueue(size_t capacityBytes);

    // Thread: any. False (and counted) when the list does not fit now.
    bool push(MIDIEndpointRef source, const MIDIPacketList* list, size_t listBytes);
    // Thread: the one consumer. Waits for a list or for stop(); copies the list into
    // `storage` (4-byte aligned). False once stopped.
    bool pop(MIDIEndpointRef& source, std::vector<uint32_t>& storage);
    // Thread: any. Wakes the consumer; later pushes are refused.
    void stop();
    uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct RecordHeader {
        MIDIEndpointRef source;
        uint32_t listBytes;
    };

    void copyIn(const void* bytes, size_t count);
    void copyOut(void* bytes, size_t count);

    // Guards everything below it.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<uint8_t> ring_;
    size_t head_ = 0; // next byte to read
    size_t used_ = 0;
    bool stopped_ = false;
    std::atomic<uint64_t> dropped_{0};
};

} // namespace MIDIServices
