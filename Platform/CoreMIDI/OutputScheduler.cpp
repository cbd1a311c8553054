/*
 * Hands queued output items to a callback on one thread, each once its host time is reached.
 * Callers add items to a queue per destination, or to a separate flush queue, under mutex_ and
 * signal changed_. The run loop asks takeNext for the next item, which sleeps until something
 * falls due or changes, and releases the lock around the delivery. Destruction sets stopping_,
 * wakes the thread and joins it.
 */
#include "OutputScheduler.h"

#include <chrono>

namespace MIDIServices {

OutputScheduler::OutputScheduler(Deliver deliver) : deliver_(std::move(deliver)), thread_([this] { run(); }) {}

OutputScheduler::~OutputScheduler()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OutputScheduler::enqueue(OutputItem item)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (item.kind == OutputItem::Kind::Flush)
            flushes_.push_back(std::move(item));
        else
            queues_[item.destination].push_back(std::move(item));
    }
    changed_.notify_all();
}

void OutputScheduler::dropPackets(MIDIEndpointRef destination)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [queueDestination, queue] : queues_) {
        if (destination != 0 && queueDestination != destination)
            continue;
        // An item that takeNext has already removed is out of reach here, so its delivery can
        // still happen after this call returns.
        std::erase_if(queue, [](const OutputItem& item) { return item.kind == OutputItem::Kind::Packets; });
    }
}

bool OutputScheduler::takeNext(OutputItem& item, std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        // Tested before the flushes, so flush items still queued at stop are not delivered.
        if (stopping_)
            return false;
        if (!flushes_.empty()) {
            item = std::move(flushes_.front());
            flushes_.pop_front();
            return true;
        }
        const MIDITimeStamp now = AudioGetCurrentHostTime();
        MIDITimeStamp earliest = 0;
        for (auto& [destination, queue] : queues_) {
            if (queue.empty())
                continue;
            const MIDITimeStamp due = queue.front().dueTime;
            // Only the front of a queue is looked at, which keeps its order. With fronts due at
            // 500 and 200 and now at 100, nothing is taken, earliest ends as 200 and the wait is
            // 100 ns.
            if (due <= now) {
                item = std::move(queue.front());
                queue.pop_front();
                return true;
            }
            if (earliest == 0 || due < earliest)
                earliest = due;
        }
        if (earliest == 0)
            changed_.wait(lock);
        else
            changed_.wait_for(lock, std::chrono::nanoseconds(earliest - now));
    }
}

void OutputScheduler::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    OutputItem item;
    while (takeNext(item, lock)) {
        lock.unlock();
        deliver_(item, false);
        lock.lock();
    }
    std::vector<OutputItem> abandoned;
    for (auto& [destination, queue] : queues_) {
        for (auto& queued : queue) {
            if (queued.kind == OutputItem::Kind::SysEx)
                abandoned.push_back(std::move(queued));
        }
    }
    queues_.clear();
    lock.unlock();
    for (auto& request : abandoned)
        deliver_(request, true);
}

} // namespace MIDIServices
