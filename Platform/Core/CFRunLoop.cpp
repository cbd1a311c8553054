/*
 * Serves timers and signalled sources, grouped by mode, on the thread that owns the loop, either
 * from its own poll wait or from inside a GLib main context. Adding an item stores a reference in
 * the loop's mode and a matching place in the item, and both change together under one lock. A
 * pass collects the ready items under that lock, retains them, drops it and checks each again just
 * before its callout. Active runs form a stack per loop, on which stops and handled sources are
 * recorded. An eventfd wakes a waiting loop.
 */
#include "CFRunLoop.h"

#include "HostTime.h"

#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");

namespace {

// Guards every run loop's modes and runs, and every source's and timer's validity and
// the list of places it is scheduled in. Never held during a callout, a context
// callback or a release that may free an object.
std::mutex sLock;

// Must spell the same name as kCFRunLoopDefaultMode: modes are looked up by text, and the GLib
// bridge serves only the mode with this name.
const std::string kDefaultMode = "kCFRunLoopDefaultMode";

// One run of a run loop (CFRunLoopRunInMode, or a GLib dispatch of the default mode).
struct Run {
    std::string mode;
    // Never reset; each run starts with a fresh Run, so a stop cannot leak into a later one.
    bool stopped = false;
    bool handledSource = false;
};

using Place = std::pair<CFRunLoopRef, std::string>;

} // namespace

struct __CFRunLoopSource : __CFType {
    __CFRunLoopSource(CFIndex order, const CFRunLoopSourceContext& context)
        : __CFType(kCFRunLoopSourceTypeID), fOrder(order), fContext(context)
    {
    }
    // Balances the retain made in CFRunLoopSourceCreate. This calls foreign code, so the last
    // reference must not be dropped while sLock is held: the mutex is not recursive, and a
    // callback that used a run loop function would deadlock.
    ~__CFRunLoopSource() override
    {
        if (fContext.release != nullptr)
            fContext.release(fContext.info);
    }
    const CFIndex fOrder;
    const CFRunLoopSourceContext fContext;
    // Set without sLock by CFRunLoopSourceSignal and taken by an exchange in ServeMode, so three
    // signals before a pass lead to one perform.
    std::atomic<bool> fSignaled{false};
    bool fValid = true;           // sLock
    // Mirrors the mode lists: one entry for each loop and mode holding this source. The loop
    // pointers are not retained; the loop's destructor erases its own entries.
    std::vector<Place> fPlaces;   // sLock
};

struct __CFRunLoopTimer : __CFType {
    __CFRunLoopTimer(CFAbsoluteTime fireDate, CFTimeInterval interval, CFIndex order, CFRunLoopTimerCallBack callout,
                     const CFRunLoopTimerContext& context)
        : __CFType(kCFRunLoopTimerTypeID), fFireDate(fireDate), fInterval(interval), fOrder(order),
          fCallout(callout), fContext(context)
    {
    }
    ~__CFRunLoopTimer() override
    {
        if (fContext.release != nullptr)
            fContext.release(fContext.info);
    }
    // Atomic because CFRunLoopTimerSetNextFireDate stores it without sLock, possibly from another
    // thread while the callout runs.
    std::atomic<double> fFireDate;
    const CFTimeInterval fInterval;
    const CFIndex fOrder;
    const CFRunLoopTimerCallBack fCallout;
    const CFRunLoopTimerContext fContext;
    bool fValid = true;           // sLock
    std::vector<Place> fPlaces;   // sLock
};

struct __CFRunLoop : __CFType {
    // Both lists keep the order of adding and hold no duplicates, since Schedule refuses an item
    // that is already there.
    struct Mode {
        std::vector<CFRunLoopSourceRef> sources; // one reference each
        std::vector<CFRunLoopTimerRef> timers;   // one reference each
    };

    // Non-blocking, so draining a zero counter returns at once and a wake-up never stalls its
    // caller on a full one.
    __CFRunLoop() : __CFType(kCFRunLoopTypeID), fWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~__CFRunLoop() override;

    const int fWakeFd;
    // Schedule creates an entry on the first add and removals leave it behind empty, so an
    // existing entry does not mean that the mode has items.
    std::map<std::string, Mode> fModes; // sLock
    // Points to Run objects owned by the functions that pushed them; each must be popped before
    // its owner frees it.
    std::vector<Run*> fRuns;            // sLock; innermost last
    // The bound GLib context and the source that serves the default mode in it; set
    // once by the owning thread, cleared when that thread ends.
    GMainContext* fContext = nullptr;
    GSource* fBridge = nullptr;
};

namespace {

// The write adds to a counter that stays until read, so a wake-up sent just before the loop starts
// to poll still ends that poll at once.
void WakeUp(CFRunLoopRef loop)
{
    const uint64_t one = 1;
    // A bound context polls this descriptor through the bridge source, so the write
    // wakes it too; the context itself is left alone, as its thread may be ending.
    const ssize_t written = write(loop->fWakeFd, &one, sizeof one);
    static_cast<void>(written); // a full counter already wakes the loop
}

// One read takes the whole counter back to zero: after three wake-ups it yields 3 and the
// descriptor is no longer readable.
void DrainWakeUps(CFRunLoopRef loop)
{
    uint64_t count = 0;
    const ssize_t got = read(loop->fWakeFd, &count, sizeof count);
    static_cast<void>(got); // nothing to drain is no error
}

template <typename Item>
void ErasePlace(Item item, CFRunLoopRef loop, const std::string& mode)
{
    std::erase(item->fPlaces, Place(loop, mode));
}

// Takes the item out of the mode (sLock held); true when it was there. The caller
// releases the mode's reference once the lock is dropped.
template <typename Item>
bool Unschedule(std::vector<Item>& items, Item item, CFRunLoopRef loop, const std::string& mode)
{
    auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end())
        return false;
    items.erase(found);
    // The list and the item's places change under the same lock, so a pass that checks fPlaces
    // sees the removal at once.
    ErasePlace(item, loop, mode);
    return true;
}

// Chooses the list by item type, which lets scheduling, removal and lookup be written once for
// sources and timers.
template <typename Item>
std::vector<Item>& ItemsOf(__CFRunLoop::Mode& mode);
template <>
std::vector<CFRunLoopSourceRef>& ItemsOf(__CFRunLoop::Mode& mode)
{
    return mode.sources;
}
template <>
std::vector<CFRunLoopTimerRef>& ItemsOf(__CFRunLoop::Mode& mode)
{
    return mode.timers;
}

template <typename Item>
Item Retained(Item item)
{
    return static_cast<Item>(const_cast<void*>(CFRetain(item)));
}

// Puts the item into the mode (with a reference of its own); false when it is invalid
// or already there.
template <typename Item>
bool Schedule(CFRunLoopRef loop, Item item, const std::string& mode)
{
    std::lock_guard<std::mutex> lock(sLock);
    // Tested under the lock that Invalidate holds to clear the flag and copy the places, so no
    // item can slip into a mode after that copy was made.
    if (!item->fValid)
        return false;
    std::vector<Item>& items = ItemsOf<Item>(loop->fModes[mode]);
    if (std::find(items.begin(), items.end(), item) != items.end())
        return false;
    items.push_back(Retained(item));
    item->fPlaces.emplace_back(loop, mode);
    return true;
}

// Takes the item out of the mode; true when it was there (the caller then releases
// the mode's reference).
template <typename Item>
bool Unschedule(CFRunLoopRef loop, Item item, const std::string& mode)
{
    std::lock_guard<std::mutex> lock(sLock);
    // Uses find rather than the index operator, so asking to remove from an unknown mode does not
    // create it.
    auto found = loop->fModes.find(mode);
    return found != loop->fModes.end() && Unschedule(ItemsOf<Item>(found->second), item, loop, mode);
}

template <typename Item>
Boolean Contains(CFRunLoopRef loop, Item item, CFStringRef modeName)
{
    if (loop == nullptr || item == nullptr || modeName == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(sLock);
    auto found = loop->fModes.find(CFStringToUTF8(modeName));
    if (found == loop->fModes.end())
        return false;
    const std::vector<Item>& items = ItemsOf<Item>(found->second);
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Marks the item invalid and takes it out of every run loop and mode it is in.
template <typename Item>
void Invalidate(Item item, void (*remove)(CFRunLoopRef, Item, CFStringRef))
{
    if (item == nullptr)
        return;
    // Works on a copy because remove takes sLock itself and edits fPlaces. It also means the item
    // is not touched after the last removal, which may free it.
    std::vector<Place> places;
    {
        std::lock_guard<std::mutex> lock(sLock);
        item->fValid = false;
        places = item->fPlaces;
    }
    for (const auto& [loop, mode] : places) {
        CFHolder<CFStringRef> name(CFStringCreateWithCString(nullptr, mode.c_str(), kCFStringEncodingUTF8));
        // Goes through the public remove function, which also releases the mode's reference and,
        // for a source, calls cancel. If another thread removed the item first, that function
        // finds nothing and does nothing.
        remove(loop, item, name.get());
    }
}

// Expects sLock to be held. nextFire is both input and output: it is only ever lowered, so with a
// deadline of 105 and timers at 103 and 110 it ends as 103. The timer loop runs to the end even
// once something is ready, so that each date is considered.
bool HasWork(CFRunLoopRef loop, const std::string& mode, CFAbsoluteTime now, CFAbsoluteTime* nextFire)
{
    auto found = loop->fModes.find(mode);
    if (found == loop->fModes.end())
        return false;
    bool ready = false;
    for (CFRunLoopSourceRef source : found->second.sources)
        ready = ready || (source->fValid && source->fSignaled.load());
    for (CFRunLoopTimerRef timer : found->second.timers) {
        const CFAbsoluteTime date = timer->fFireDate.load();
        ready = ready || date <= now;
        if (nextFire != nullptr && date < *nextFire)
            *nextFire = date;
    }
    return ready;
}

void FireTimer(CFRunLoopRef loop, const std::string& mode, CFRunLoopTimerRef timer)
{
    // Remembered so that a change of date during the callout can be noticed afterwards.
    const CFAbsoluteTime before = timer->fFireDate.load();
    {
        std::lock_guard<std::mutex> lock(sLock);
        // An earlier callout of the same pass may have removed or invalidated this timer since it
        // was collected.
        if (!timer->fValid || std::find(timer->fPlaces.begin(), timer->fPlaces.end(), Place(loop, mode)) ==
                                  timer->fPlaces.end())
            return;
    }
    // An earlier callout may also have moved the date into the future; the timer then waits for a
    // later pass.
    if (before > CFAbsoluteTimeGetCurrent())
        return;
    timer->fCallout(timer, timer->fContext.info);
    if (timer->fFireDate.load() != before)
        return; // the callout set its own next date
    // An interval of zero or less means a single firing; invalidating takes the timer out of every
    // loop and mode.
    if (timer->fInterval <= 0) {
        CFRunLoopTimerInvalidate(timer);
        return;
    }
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // Counts from the planned date, not from now, so lateness does not shift the schedule. With
    // before 10, interval 2 and now 15.5, the first guess 12 has passed, so next becomes 10 + 2 *
    // (floor(2.75) + 1) = 16: the missed dates are skipped.
    double next = before + timer->fInterval;
    if (next <= now)
        next = before + timer->fInterval * (std::floor((now - before) / timer->fInterval) + 1);
    // Stores next only if the date is still the old one; a date set by another thread since the
    // check above wins.
    double expected = before;
    timer->fFireDate.compare_exchange_strong(expected, next);
}

// One pass over the mode: due timers, then signalled sources. True when a source was
// performed.
bool ServeMode(CFRunLoopRef loop, const std::string& mode)
{
    // The pass works on retained snapshots, because callouts may change the mode's lists. Items
    // added by a callout wait for the next pass.
    std::vector<CFRunLoopTimerRef> timers;
    std::vector<CFRunLoopSourceRef> sources;
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    {
        std::lock_guard<std::mutex> lock(sLock);
        auto found = loop->fModes.find(mode);
        if (found == loop->fModes.end())
            return false;
        for (CFRunLoopTimerRef timer : found->second.timers) {
            if (timer->fValid && timer->fFireDate.load() <= now)
                timers.push_back(Retained(timer));
        }
        for (CFRunLoopSourceRef source : found->second.sources) {
            if (source->fValid && source->fSignaled.load())
                sources.push_back(Retained(source));
        }
    }
    // Earliest date first, then lower order; the stable sort leaves remaining ties in the order of
    // adding.
    std::stable_sort(timers.begin(), timers.end(), [](CFRunLoopTimerRef a, CFRunLoopTimerRef b) {
        return a->fFireDate.load() < b->fFireDate.load() || (a->fFireDate.load() == b->fFireDate.load() && a->fOrder < b->fOrder);
    });
    std::stable_sort(sources.begin(), sources.end(),
                     [](CFRunLoopSourceRef a, CFRunLoopSourceRef b) { return a->fOrder < b->fOrder; });
    for (CFRunLoopTimerRef timer : timers) {
        FireTimer(loop, mode, timer);
        // Released outside the lock, since this may be the last reference and the destructor may
        // run a context callback.
        CFRelease(timer);
    }
    bool handled = false;
    // Sources come after the timers. One first signalled by a timer callout of this pass is not in
    // the snapshot and is left for the next pass.
    for (CFRunLoopSourceRef source : sources) {
        bool stillHere = false;
        {
            std::lock_guard<std::mutex> lock(sLock);
            stillHere = source->fValid && std::find(source->fPlaces.begin(), source->fPlaces.end(),
                                                    Place(loop, mode)) != source->fPlaces.end();
        }
        // The flag is cleared before perform, so a signal raised during perform survives for the
        // next pass. A source no longer in this mode keeps its signal, as the exchange is then not
        // reached.
        if (stillHere && source->fSignaled.exchange(false)) {
            source->fContext.perform(source->fContext.info);
            handled = true;
        }
        CFRelease(source);
    }
    return handled;
}

// The caller's holder owns the Run and must outlive the matching PopRun; the loop keeps only the
// plain pointer. The mode is filled in before the entry becomes visible to other threads.
Run* PushRun(CFRunLoopRef loop, const std::string& mode, std::unique_ptr<Run>& holder)
{
    holder = std::make_unique<Run>();
    holder->mode = mode;
    std::lock_guard<std::mutex> lock(sLock);
    loop->fRuns.push_back(holder.get());
    return holder.get();
}

void PopRun(CFRunLoopRef loop, Run* run)
{
    std::lock_guard<std::mutex> lock(sLock);
    std::erase(loop->fRuns, run);
}

// How the run ends now, or 0 while it goes on; one look under the lock, so a stop
// from another thread is never taken for a handled source.
SInt32 EndOfRun(const Run* run, bool returnAfterSource)
{
    // A stop is tested first and so wins over a handled source. Zero is free to mean "go on"
    // because the result codes start at 1.
    std::lock_guard<std::mutex> lock(sLock);
    if (run->stopped)
        return kCFRunLoopRunStopped;
    if (returnAfterSource && run->handledSource)
        return kCFRunLoopRunHandledSource;
    return 0;
}

void NoteHandled(Run* run)
{
    std::lock_guard<std::mutex> lock(sLock);
    run->handledSource = true;
}

// --- The GLib binding -------------------------------------------------------------

struct BridgeSource {
    // Must stay the first member: GLib allocates sizeof(BridgeSource) but hands out GSource
    // pointers, which the callbacks cast back.
    GSource base;
    CFRunLoopRef loop;
    gpointer wakeTag;
};

gboolean BridgePrepare(GSource* base, gint* timeout)
{
    CFRunLoopRef loop = reinterpret_cast<BridgeSource*>(base)->loop;
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // Stays infinite when the mode has no timer, which becomes a timeout of -1, a wait without
    // limit. Otherwise the wait is rounded up to whole milliseconds: 0.4 ms gives 1, where
    // rounding down would give 0 and make the context spin until the date. A date already past
    // gives 0.
    CFAbsoluteTime nextFire = HUGE_VAL;
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(sLock);
        ready = HasWork(loop, kDefaultMode, now, &nextFire);
    }
    *timeout = nextFire == HUGE_VAL ? -1 : static_cast<gint>(std::ceil(std::max(0.0, nextFire - now) * 1000));
    return ready;
}

gboolean BridgeCheck(GSource* base)
{
    auto* bridge = reinterpret_cast<BridgeSource*>(base);
    // A wake-up alone counts as ready, because the dispatch is what drains the descriptor; left
    // readable, it would end each following poll at once.
    if ((g_source_query_unix_fd(base, bridge->wakeTag) & G_IO_IN) != 0)
        return TRUE;
    std::lock_guard<std::mutex> lock(sLock);
    return HasWork(bridge->loop, kDefaultMode, CFAbsoluteTimeGetCurrent(), nullptr);
}

gboolean BridgeDispatch(GSource* base, GSourceFunc, gpointer)
{
    CFRunLoopRef loop = reinterpret_cast<BridgeSource*>(base)->loop;
    // Drained before serving, so a wake-up that arrives during the pass is kept for the next
    // iteration.
    DrainWakeUps(loop);
    // Inside a CFRunLoopRunInMode of the default mode the pass belongs to that run;
    // otherwise (the plain GLib loop) it is a run of its own for the pass.
    Run* run = nullptr;
    std::unique_ptr<Run> own;
    {
        std::lock_guard<std::mutex> lock(sLock);
        // Only the innermost run counts. If that one is in another mode, this pass pushes its own
        // run, so that CFRunLoopStop and CFRunLoopCopyCurrentMode see the default mode while it
        // lasts.
        if (!loop->fRuns.empty() && loop->fRuns.back()->mode == kDefaultMode)
            run = loop->fRuns.back();
    }
    if (run == nullptr)
        run = PushRun(loop, kDefaultMode, own);
    // When the run belongs to RunBound, this mark is how that function learns that a source was
    // performed.
    if (ServeMode(loop, kDefaultMode))
        NoteHandled(run);
    if (own != nullptr)
        PopRun(loop, run);
    return G_SOURCE_CONTINUE;
}

// No finalize function: the bridge owns nothing, and its loop pointer is not retained. Unbind must
// therefore destroy the source before the loop goes away.
GSourceFuncs sBridgeFuncs = {BridgePrepare, BridgeCheck, BridgeDispatch, nullptr, nullptr, nullptr};

void Bind(CFRunLoopRef loop, GMainContext* context)
{
    loop->fContext = g_main_context_ref(context);
    GSource* source = g_source_new(&sBridgeFuncs, sizeof(BridgeSource));
    auto* bridge = reinterpret_cast<BridgeSource*>(source);
    bridge->loop = loop;
    bridge->wakeTag = g_source_add_unix_fd(source, loop->fWakeFd, G_IO_IN);
    // A callout may run the default mode again, inside this dispatch.
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, context);
    // Keeps the reference from g_source_new; attaching gave the context one of its own. Hence
    // Unbind both destroys and unrefs the source.
    loop->fBridge = source;
}

void Unbind(CFRunLoopRef loop)
{
    // Makes a second call harmless: the thread's end unbinds first, and the loop's destructor
    // calls this again.
    if (loop->fBridge == nullptr)
        return;
    g_source_destroy(loop->fBridge);
    g_source_unref(loop->fBridge);
    loop->fBridge = nullptr;
    g_main_context_unref(loop->fContext);
    loop->fContext = nullptr;
}

// Runs the default mode by iterating the bound context, where BridgeDispatch does the serving.
// Unlike RunOwn it never reports kCFRunLoopRunFinished: the context may have sources of its own,
// so an empty mode just waits for a stop or the time limit.
SInt32 RunBound(CFRunLoopRef loop, Run* run, CFTimeInterval seconds, bool returnAfterSource)
{
    struct Deadline {
        bool passed = false;
    } deadline;
    GSource* timeout = nullptr;
    if (seconds > 0) {
        // Milliseconds: 0.25 seconds gives 250. The cap of 4.0e9, about 46 days, keeps the value
        // within a 32-bit guint.
        timeout = g_timeout_source_new(static_cast<guint>(std::min(seconds * 1000.0, 4.0e9)));
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                static_cast<Deadline*>(data)->passed = true;
                return G_SOURCE_REMOVE;
            },
            &deadline, nullptr);
        g_source_attach(timeout, loop->fContext);
    }
    SInt32 result = kCFRunLoopRunTimedOut;
    for (;;) {
        // Blocks only when there is a time limit to wait for. One iteration may have dispatched
        // nothing but foreign GLib sources, so the loop goes on until an end condition holds.
        g_main_context_iteration(loop->fContext, seconds > 0 ? TRUE : FALSE);
        // Looked at before the deadline, so a stop in the same iteration as the timeout is
        // reported as a stop.
        if (const SInt32 end = EndOfRun(run, returnAfterSource); end != 0) {
            result = end;
            break;
        }
        if (seconds <= 0 || deadline.passed)
            break;
    }
    if (timeout != nullptr) {
        // Must happen before returning, because the callback's data is the local deadline on this
        // stack frame.
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }
    return result;
}

// --- Runs of the loop's own --------------------------------------------------------

void WaitForWork(CFRunLoopRef loop, const std::string& mode, CFAbsoluteTime deadline)
{
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // Starts at the run's deadline and is lowered by HasWork to the earliest timer date, so the
    // wait ends at whichever comes first.
    CFAbsoluteTime until = deadline;
    {
        std::lock_guard<std::mutex> lock(sLock);
        if (HasWork(loop, mode, now, &until))
            return;
    }
    // Split into whole seconds and the rest: 1.25 becomes 1 second and 250000000 nanoseconds.
    const double wait = std::max(0.0, until - now);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(wait);
    timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
    pollfd descriptor{loop->fWakeFd, POLLIN, 0};
    // The result is not needed: after a wake-up, a timeout or an interrupting signal alike, RunOwn
    // takes another pass and checks its conditions again.
    ppoll(&descriptor, 1, &timeout, nullptr);
    DrainWakeUps(loop);
}

SInt32 RunOwn(CFRunLoopRef loop, Run* run, const std::string& mode, CFTimeInterval seconds, bool returnAfterSource)
{
    // Negative seconds count as 0, which still gives one full pass, because the deadline is tested
    // after serving.
    const CFAbsoluteTime deadline = CFAbsoluteTimeGetCurrent() + std::max(0.0, seconds);
    for (;;) {
        {
            // Checked on each turn, since callouts and other threads can empty the mode. A run
            // whose only item is a one-shot timer fires it, finds the mode empty on the next turn
            // and finishes, unless it was stopped or timed out first.
            std::lock_guard<std::mutex> lock(sLock);
            auto found = loop->fModes.find(mode);
            if (found == loop->fModes.end() || (found->second.sources.empty() && found->second.timers.empty()))
                return kCFRunLoopRunFinished;
        }
        if (ServeMode(loop, mode))
            NoteHandled(run);
        if (const SInt32 end = EndOfRun(run, returnAfterSource); end != 0)
            return end;
        if (CFAbsoluteTimeGetCurrent() >= deadline)
            return kCFRunLoopRunTimedOut;
        WaitForWork(loop, mode, deadline);
    }
}

// The calling thread's run loop; unbound and released when the thread ends.
struct ThreadRunLoop {
    CFRunLoopRef loop = nullptr;
    ~ThreadRunLoop()
    {
        if (loop == nullptr)
            return;
        // Unbinds explicitly, as a loop retained elsewhere survives this release and must not stay
        // attached to the ended thread's context.
        Unbind(loop);
        CFRelease(loop);
    }
};

thread_local ThreadRunLoop tCurrent;

} // namespace

__CFRunLoop::~__CFRunLoop()
{
    // Nothing else holds the loop, so no other thread can reach its modes.
    Unbind(this);
    // References are collected here and dropped after the lock, because freeing an item may call
    // its context's release.
    std::vector<CFTypeRef> held;
    {
        std::lock_guard<std::mutex> lock(sLock);
        for (auto& [name, mode] : fModes) {
            for (CFRunLoopSourceRef source : mode.sources) {
                ErasePlace(source, this, name);
                held.push_back(source);
            }
            for (CFRunLoopTimerRef timer : mode.timers) {
                ErasePlace(timer, this, name);
                held.push_back(timer);
            }
        }
        fModes.clear();
    }
    for (CFTypeRef item : held)
        CFRelease(item);
    close(fWakeFd);
}

// Converts host nanoseconds to seconds: 1500000000 gives 1.5.
CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    return static_cast<double>(AudioGetCurrentHostTime()) / 1e9;
}

CFRunLoopRef CFRunLoopGetCurrent()
{
    if (tCurrent.loop == nullptr) {
        tCurrent.loop = new __CFRunLoop;
        // The choice is made once, on the thread's first call. A context pushed as thread default
        // after that does not get bound, so it has to be in place before the loop is first used.
        if (GMainContext* context = g_main_context_get_thread_default(); context != nullptr)
            Bind(tCurrent.loop, context);
    }
    return tCurrent.loop;
}

SInt32 CFRunLoopRunInMode(CFStringRef modeName, CFTimeInterval seconds, Boolean returnAfterSourceHandled)
{
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    const std::string mode = CFStringToUTF8(modeName);
    std::unique_ptr<Run> holder;
    Run* run = PushRun(loop, mode, holder);
    // Only the default mode of a bound loop goes through GLib; other modes use the loop's own wait
    // even on a bound thread.
    const SInt32 result = loop->fContext != nullptr && mode == kDefaultMode
                              ? RunBound(loop, run, seconds, returnAfterSourceHandled != 0)
                              : RunOwn(loop, run, mode, seconds, returnAfterSourceHandled != 0);
    PopRun(loop, run);
    return result;
}

void CFRunLoopStop(CFRunLoopRef loop)
{
    if (loop == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(sLock);
        // A stop without an active run is dropped, not remembered for the next one.
        if (loop->fRuns.empty())
            return;
        loop->fRuns.back()->stopped = true;
        // The run may end, and its thread with it, before the wake-up below.
        CFRetain(loop);
    }
    WakeUp(loop);
    CFRelease(loop);
}

void CFRunLoopWakeUp(CFRunLoopRef loop)
{
    if (loop != nullptr)
        WakeUp(loop);
}

CFStringRef CFRunLoopCopyCurrentMode(CFRunLoopRef loop)
{
    if (loop == nullptr)
        return nullptr;
    // Copied under the lock, since the Run may be popped and freed as soon as the lock is dropped.
    std::string mode;
    {
        std::lock_guard<std::mutex> lock(sLock);
        if (loop->fRuns.empty())
            return nullptr;
        mode = loop->fRuns.back()->mode;
    }
    return CFStringCreateWithCString(nullptr, mode.c_str(), kCFStringEncodingUTF8);
}

CFTypeID CFRunLoopGetTypeID()
{
    return kCFRunLoopTypeID;
}

// --- Sources ----------------------------------------------------------------------

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context)
{
    if (context == nullptr || context->version != 0 || context->perform == nullptr)
        return nullptr;
    // info is replaced by what retain returns, and that pointer is the one later passed to perform
    // and release.
    CFRunLoopSourceContext copy = *context;
    if (copy.retain != nullptr)
        copy.info = const_cast<void*>(copy.retain(copy.info));
    return new __CFRunLoopSource(order, copy);
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source)
{
    // Only sets the flag. A loop already waiting stays asleep until something else wakes it, so
    // callers on other threads follow this with CFRunLoopWakeUp.
    if (source != nullptr)
        source->fSignaled.store(true);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source)
{
    Invalidate(source, CFRunLoopRemoveSource);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source)
{
    if (source == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(sLock);
    return source->fValid;
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef modeName)
{
    // A repeated add ends here, so schedule is called once per actual placement. It runs after the
    // lock is dropped and may call run loop functions.
    if (loop == nullptr || source == nullptr || modeName == nullptr || !Schedule(loop, source, CFStringToUTF8(modeName)))
        return;
    if (source->fContext.schedule != nullptr)
        source->fContext.schedule(source->fContext.info, loop, modeName);
    // The source may have been signalled before it was added; the wake-up makes a waiting run
    // notice it.
    WakeUp(loop);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef modeName)
{
    if (loop == nullptr || source == nullptr || modeName == nullptr || !Unschedule(loop, source, CFStringToUTF8(modeName)))
        return;
    // cancel comes before the release, which may free the source together with its context.
    if (source->fContext.cancel != nullptr)
        source->fContext.cancel(source->fContext.info, loop, modeName);
    CFRelease(source);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef modeName)
{
    return Contains(loop, source, modeName);
}

CFTypeID CFRunLoopSourceGetTypeID()
{
    return kCFRunLoopSourceTypeID;
}

// --- Timers -----------------------------------------------------------------------

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex order, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context)
{
    if (callout == nullptr)
        return nullptr;
    // Stays zeroed for a null context, so the callout gets a null info and the destructor has no
    // release to call.
    CFRunLoopTimerContext copy{};
    if (context != nullptr) {
        copy = *context;
        if (copy.retain != nullptr)
            copy.info = const_cast<void*>(copy.retain(copy.info));
    }
    return new __CFRunLoopTimer(fireDate, interval, order, callout, copy);
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate)
{
    if (timer == nullptr)
        return;
    // Stored before the wake-ups below, so a woken run computes its wait from the new date.
    timer->fFireDate.store(fireDate);
    std::vector<CFRunLoopRef> loops;
    {
        std::lock_guard<std::mutex> lock(sLock);
        for (const auto& [loop, mode] : timer->fPlaces)
            loops.push_back(loop);
    }
    // A waiting run computed its wait from the old date.
    for (CFRunLoopRef loop : loops)
        WakeUp(loop);
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer)
{
    return timer != nullptr ? timer->fFireDate.load() : 0.0;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer)
{
    Invalidate(timer, CFRunLoopRemoveTimer);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer)
{
    if (timer == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(sLock);
    return timer->fValid;
}

void CFRunLoopAddTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef modeName)
{
    if (loop == nullptr || timer == nullptr || modeName == nullptr || !Schedule(loop, timer, CFStringToUTF8(modeName)))
        return;
    // A waiting run computed its wait without this timer and could otherwise sleep past its date.
    WakeUp(loop);
}

void CFRunLoopRemoveTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef modeName)
{
    if (loop == nullptr || timer == nullptr || modeName == nullptr || !Unschedule(loop, timer, CFStringToUTF8(modeName)))
        return;
    // Drops the reference the mode held. The timer may be freed here unless the caller has one of
    // its own, as ServeMode does during a callout.
    CFRelease(timer);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef loop, CFRunLoopTimerRef timer, CFStringRef modeName)
{
    return Contains(loop, timer, modeName);
}

CFTypeID CFRunLoopTimerGetTypeID()
{
    return kCFRunLoopTimerTypeID;
}
