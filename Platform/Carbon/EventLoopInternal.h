#pragma once

// Shared by the event-loop units of this folder only.

#include <glib.h>

#include <memory>

// The default action of the application's quit event: every run of the loop
// in progress ends, and new nested runs return at once until the outermost
// one has returned. Thread: main.
void EndAllEventLoopRuns();

// True on the thread that runs the main event loop (the thread that started
// the program). Thread: any.
bool IsMainEventLoopThread();

// The context that stands for the main event loop.
GMainContext* MainEventLoopContext();

// Owns one reference to a source attached to a context: dropping it detaches
// the source and releases the reference. Safe while the source is being
// dispatched; GLib holds its own reference until the dispatch returns.
struct GSourceDetacher {
    void operator()(GSource* source) const
    {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using GSourceHolder = std::unique_ptr<GSource, GSourceDetacher>;
