/*
 * Passes packet lists between threads through a byte ring of fixed size. A push writes a small
 * header and then the list's bytes; a pop waits for data, reads the header to learn the length and
 * copies the list out. Both change head_ and used_ only under mutex_, so records stay whole and
 * leave in arrival order.
 */
#include "ReceiveQueue.h"

#include <algorithm>
#include <cstring>

namespace MIDIServices {

ReceiveQueue::ReceiveQueue(size_t capacityBytes) : ring_(capacityBytes) {}

void ReceiveQueue::copyIn(const void* bytes, size_t count)
{
    const auto* source = static_cast<const uint8_t*>(bytes);
    // With a ring of 100 bytes, head_ 90 and used_ 4, writing 10 bytes starts at 94, copies 6,
    // wraps and puts the other 4 at offset 0.
    size_t tail = (head_ + used_) % ring_.size();
    while (count > 0) {
        const size_t chunk = std::min(count, ring_.size() - tail);
        std::memcpy(ring_.data() + tail, source, chunk);
        source += chunk;
        count -= chunk;
        used_ += chunk;
        tail = (tail + chunk) % ring_.size();
    }
}

void ReceiveQueue::copyOut(void* bytes, size_t count)
{
    auto* target = static_cast<uint8_t*>(bytes);
    while (count > 0) {
        const size_t chunk = std::min(count, ring_.size() - head_);
        std::memcpy(target, ring_.data() + head_, chunk);
        target += chunk;
        count -= chunk;
        used_ -= chunk;
        head_ = (head_ + chunk) % ring_.size();
    }
}

bool ReceiveQueue::push(MIDIEndpointRef source, const MIDIPacketList* list, size_t listBytes)
{
    const RecordHeader header{source, static_cast<uint32_t>(listBytes)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Header and list are checked together, so a record goes in whole or not at all.
        if (stopped_ || ring_.size() - used_ < sizeof header + listBytes) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        copyIn(&header, sizeof header);
        copyIn(list, listBytes);
    }
    ready_.notify_one();
    return true;
}

bool ReceiveQueue::pop(MIDIEndpointRef& source, std::vector<uint32_t>& storage)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return stopped_ || used_ > 0; });
    // Stopping wins over queued data: lists still in the ring are not returned.
    if (stopped_)
        return false;
    RecordHeader header{};
    copyOut(&header, sizeof header);
    // Rounds up to whole words: 585 bytes need 147. The storage is never shrunk, so its size does
    // not tell the list's length.
    const size_t words = (header.listBytes + sizeof(uint32_t) - 1) / sizeof(uint32_t);
    if (storage.size() < words)
        storage.resize(words);
    copyOut(storage.data(), header.listBytes);
    source = header.source;
    return true;
}

void ReceiveQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    ready_.notify_all();
}

} // namespace MIDIServices
