#include "EventLoop.h"

#include "CarbonEvents.h"
#include "EventLoopInternal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct OpaqueEventLoop {};

namespace {

// Beyond this a timed run is as good as a run without limit, and the
// microsecond deadline would overflow.
constexpr double kLongestTimedRunSeconds = 1.0e9;

struct RunFrame {
    bool endedByQuit = false;
    bool timedOut = false;
};

// The runs in progress, outermost first. Main thread only.
std::vector<RunFrame*>& ActiveRuns()
{
    static auto* const sRuns = new std::vector<RunFrame*>;
    return *sRuns;
}

OSStatus RunLoop(EventTimeout seconds, bool modal);

unsigned long sModalRunsStarted = 0;
int sModalRunDepth = 0;

// Set by the quit event while runs are still unwinding, so that a nested run
// started on the way out returns at once; cleared when the outermost ends.
bool sQuitUnwinding = false;

class ActiveRunScope {
public:
    explicit ActiveRunScope(RunFrame& frame) { ActiveRuns().push_back(&frame); }
    ~ActiveRunScope()
    {
        ActiveRuns().pop_back();
        if (ActiveRuns().empty()) {
            sQuitUnwinding = false;
        }
    }
    ActiveRunScope(const ActiveRunScope&) = delete;
    ActiveRunScope& operator=(const ActiveRunScope&) = delete;
};

gboolean DispatchDeadline(GSource*, GSourceFunc callback, gpointer data)
{
    return callback(data);
}

GSourceFuncs sDeadlineFuncs = {nullptr, nullptr, DispatchDeadline, nullptr, nullptr, nullptr};

gboolean MarkTimedOut(gpointer data)
{
    static_cast<RunFrame*>(data)->timedOut = true;
    return G_SOURCE_REMOVE;
}

GSourceHolder AttachDeadline(RunFrame& frame, double seconds)
{
    GSourceHolder deadline(g_source_new(&sDeadlineFuncs, sizeof(GSource)));
    g_source_set_callback(deadline.get(), MarkTimedOut, &frame, nullptr);
    // Above every timer, so a run ends on time even while timers are due.
    g_source_set_priority(deadline.get(), G_PRIORITY_HIGH);
    g_source_set_ready_time(deadline.get(), g_get_monotonic_time() + static_cast<gint64>(seconds * 1.0e6));
    g_source_attach(deadline.get(), MainEventLoopContext());
    return deadline;
}

// Work posted from any thread. The posting thread touches only this queue,
// under its own mutex, and the wake-up descriptor: never GLib, whose internal
// locks the thread sanitizer cannot see. The main loop watches the descriptor
// through one source that runs one piece of work per dispatch; it may recurse,
// so work posted while other posted work runs the loop runs inside that run.
struct PostedWork {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    int wakeUpDescriptor = -1;
};

bool HasPostedWork(PostedWork& posted)
{
    const std::lock_guard<std::mutex> lock(posted.mutex);
    return !posted.queue.empty();
}

struct PostedWorkSource {
    GSource source;
    PostedWork* posted;
};

PostedWork& PostedOf(GSource* source)
{
    return *reinterpret_cast<PostedWorkSource*>(source)->posted;
}

gboolean PreparePostedWork(GSource* source, gint* timeout)
{
    *timeout = -1;
    return HasPostedWork(PostedOf(source));
}

gboolean CheckPostedWork(GSource* source)
{
    PostedWork& posted = PostedOf(source);
    eventfd_t wakeUps = 0;
    // Non-blocking: nothing to read just means no new wake-up.
    eventfd_read(posted.wakeUpDescriptor, &wakeUps);
    return HasPostedWork(posted);
}

gboolean DispatchPostedWork(GSource* source, GSourceFunc, gpointer)
{
    PostedWork& posted = PostedOf(source);
    std::function<void()> work;
    {
        const std::lock_guard<std::mutex> lock(posted.mutex);
        if (posted.queue.empty()) {
            return G_SOURCE_CONTINUE;
        }
        work = std::move(posted.queue.front());
        posted.queue.pop_front();
    }
    try {
        work();
    } catch (...) {
        // Nothing may unwind into the loop; the poster has no one to tell.
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs sPostedWorkFuncs = {PreparePostedWork, CheckPostedWork, DispatchPostedWork, nullptr, nullptr, nullptr};

// Lives for the whole run, as does its source on the main context.
PostedWork* CreatePostedWork()
{
    auto* posted = new PostedWork;
    posted->wakeUpDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (posted->wakeUpDescriptor < 0) {
        // Only a process already out of descriptors at start-up gets here;
        // without the descriptor no thread could ever reach the main loop.
        std::abort();
    }
    GSource* source = g_source_new(&sPostedWorkFuncs, sizeof(PostedWorkSource));
    reinterpret_cast<PostedWorkSource*>(source)->posted = posted;
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(source, TRUE);
    g_source_add_unix_fd(source, posted->wakeUpDescriptor, G_IO_IN);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return posted;
}

PostedWork& Posted()
{
    static PostedWork* const sPosted = CreatePostedWork();
    return *sPosted;
}

// Made during static initialisation, on the main thread, so that no other
// thread is the first to create GLib's default context.
[[maybe_unused]] const PostedWork& sPostedAtStart = Posted();

} // namespace

bool IsMainEventLoopThread()
{
    // On Linux the thread that started the process has the process's id.
    return gettid() == getpid();
}

GMainContext* MainEventLoopContext()
{
    return g_main_context_default();
}

void EndAllEventLoopRuns()
{
    for (RunFrame* frame : ActiveRuns()) {
        frame->endedByQuit = true;
    }
    sQuitUnwinding = !ActiveRuns().empty();
    g_main_context_wakeup(MainEventLoopContext());
}

EventLoopRef GetMainEventLoop()
{
    static OpaqueEventLoop sMainLoop;
    return &sMainLoop;
}

EventLoopRef GetCurrentEventLoop()
{
    return IsMainEventLoopThread() ? GetMainEventLoop() : nullptr;
}

void RunApplicationEventLoop()
{
    RunLoop(kEventDurationForever, false);
}

void QuitApplicationEventLoop()
{
    EventRef quit = nullptr;
    CreateEvent(kEventClassApplication, kEventAppQuit, &quit);
    const EventHolder holder(quit);
    SendEventToEventTarget(quit, GetApplicationEventTarget());
}

OSStatus RunCurrentEventLoop(EventTimeout seconds)
{
    // Every run but the application's own may dispatch input that a caller
    // was in the middle of (a release while a press is handled, say).
    return RunLoop(seconds, true);
}

namespace {

OSStatus RunLoop(EventTimeout seconds, bool modal)
{
    if (!IsMainEventLoopThread()) {
        return paramErr;
    }
    if (sQuitUnwinding) {
        return eventLoopQuitErr;
    }
    std::optional<plat::ModalRunScope> modalScope;
    if (modal) {
        modalScope.emplace();
    }
    RunFrame frame;
    const ActiveRunScope scope(frame);
    if (std::isnan(seconds) || seconds == kEventDurationNoWait) {
        g_main_context_iteration(MainEventLoopContext(), FALSE);
        return frame.endedByQuit ? eventLoopQuitErr : eventLoopTimedOutErr;
    }
    GSourceHolder deadline;
    if (seconds > 0.0 && seconds < kLongestTimedRunSeconds) {
        deadline = AttachDeadline(frame, seconds);
    }
    while (!frame.endedByQuit && !frame.timedOut) {
        g_main_context_iteration(MainEventLoopContext(), TRUE);
    }
    return frame.endedByQuit ? eventLoopQuitErr : eventLoopTimedOutErr;
}

} // namespace

void PostToMainEventLoop(std::function<void()> work)
{
    if (!work) {
        return;
    }
    PostedWork& posted = Posted();
    {
        const std::lock_guard<std::mutex> lock(posted.mutex);
        posted.queue.push_back(std::move(work));
    }
    eventfd_write(posted.wakeUpDescriptor, 1);
}

namespace plat {

ModalRunScope::ModalRunScope()
{
    ++sModalRunsStarted;
    ++sModalRunDepth;
}

ModalRunScope::~ModalRunScope()
{
    --sModalRunDepth;
}

unsigned long ModalRunsStarted()
{
    return sModalRunsStarted;
}

int ModalRunDepth()
{
    return sModalRunDepth;
}

} // namespace plat
