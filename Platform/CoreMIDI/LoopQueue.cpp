#include "LoopQueue.h"

#include <glib.h>

namespace MIDIServices {

struct LoopQueue::Shared {
    // Guards `pending` and `closed`; never held while a closure runs.
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    bool closed = false;

    bool hasWork()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !closed && !pending.empty();
    }
};

namespace {

// One source per queue, attached once. Posting only pushes under our own lock and
// wakes the context, so no GLib object is created on one thread and freed on
// another. The source may recurse: a closure that runs the context again lets the
// next closure run inside it.
struct QueueSource {
    GSource base;
    std::shared_ptr<LoopQueue::Shared>* shared;
};

gboolean Prepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return (*reinterpret_cast<QueueSource*>(source)->shared)->hasWork();
}

gboolean Check(GSource* source)
{
    return (*reinterpret_cast<QueueSource*>(source)->shared)->hasWork();
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer)
{
    const std::shared_ptr<LoopQueue::Shared> shared = *reinterpret_cast<QueueSource*>(source)->shared;
    std::function<void()> next;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || shared->pending.empty())
            return G_SOURCE_CONTINUE;
        next = std::move(shared->pending.front());
        shared->pending.pop_front();
    }
    next();
    return G_SOURCE_CONTINUE;
}

void Finalize(GSource* source)
{
    delete reinterpret_cast<QueueSource*>(source)->shared;
}

GSourceFuncs sQueueSourceFuncs = {Prepare, Check, Dispatch, Finalize, nullptr, nullptr};

} // namespace

LoopQueue::LoopQueue(_GMainContext* context)
    : shared_(std::make_shared<Shared>()),
      context_(g_main_context_ref(context != nullptr ? context : g_main_context_default()))
{
    GSource* source = g_source_new(&sQueueSourceFuncs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(source)->shared = new std::shared_ptr<Shared>(shared_);
    g_source_set_can_recurse(source, TRUE);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_attach(source, context_);
    source_ = source;
}

LoopQueue::~LoopQueue()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
        shared_->pending.clear();
    }
    g_source_destroy(source_);
    g_source_unref(source_);
    g_main_context_unref(context_);
}

void LoopQueue::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->closed)
            return;
        shared_->pending.push_back(std::move(work));
    }
    g_main_context_wakeup(context_);
}

} // namespace MIDIServices
