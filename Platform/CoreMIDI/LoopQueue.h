#pragma once

// Runs closures on a GLib main context, in the order they were posted, one per
// dispatch of the context. A closure that runs the context again (a nested run) lets
// the following closures run inside it. Used for notifications (the default context: the client's main loop) and for
// the calls the server makes on a driver's thread.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct _GMainContext;
struct _GSource;

namespace MIDIServices {

class LoopQueue {
public:
    // `context` null means the default main context. The queue keeps a reference.
    explicit LoopQueue(_GMainContext* context);
    // Closures not yet run are dropped, never run.
    ~LoopQueue();
    LoopQueue(const LoopQueue&) = delete;
    LoopQueue& operator=(const LoopQueue&) = delete;

    // Thread: any. Never runs the closure before returning, even on the context's own
    // thread.
    void post(std::function<void()> work);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    _GMainContext* context_;
    _GSource* source_;
};

} // namespace MIDIServices
