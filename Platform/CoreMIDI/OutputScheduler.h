#pragma once

// The server's output thread: one FIFO per destination, shared by short messages and
// SysEx requests, each handed on when its time comes; plus flush requests, which go
// ahead of everything. Items of one destination never overtake each other; a
// destination waiting for a time stamp does not hold up the others.

#include "CoreMIDI.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace MIDIServices {

struct OutputItem {
    enum class Kind { Packets, SysEx, Flush };
    Kind kind = Kind::Packets;
    MIDIEndpointRef destination = 0; // 0 only for a flush of every destination
    MIDITimeStamp dueTime = 0;       // host time; 0 = now
    std::vector<uint32_t> listStorage; // Packets: a packet list, 4-byte aligned
    MIDISysexSendRequest* request = nullptr;
};

class OutputScheduler {
public:
    // Thread of `deliver`: the output thread, no lock of the scheduler held.
    // `abandoned` is true for SysEx requests still queued at stop, which must
    // still be completed.
    using Deliver = std::function<void(OutputItem& item, bool abandoned)>;

    explicit OutputScheduler(Deliver deliver);
    // Stops the thread: queued packets are dropped, queued SysEx requests are handed
    // to `deliver` as abandoned, on the output thread.
    ~OutputScheduler();
    OutputScheduler(const OutputScheduler&) = delete;
    OutputScheduler& operator=(const OutputScheduler&) = delete;

    // Thread: any.
    void enqueue(OutputItem item);
    // Thread: any. Drops queued packet items of the destination (0: of all); SysEx
    // requests stay.
    void dropPackets(MIDIEndpointRef destination);
    bool isOutputThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    bool takeNext(OutputItem& item, std::unique_lock<std::mutex>& lock);

    Deliver deliver_;
    // Guards everything below it except thread_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<OutputItem> flushes_;
    std::map<MIDIEndpointRef, std::deque<OutputItem>> queues_;
    bool stopping_ = false;
    std::thread thread_; // started last
};

} // namespace MIDIServices
