#include "EventLoopTimer.h"

#include "EventLoopInternal.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

// The GSource comes first, so the context's source pointer is the timer's.
struct EventLoopTimer {
    GSource source;
    EventLoopTimerProcPtr proc;
    void* userData;
    // Microseconds; 0 for a timer that fires once.
    gint64 intervalUs;
    // The planned time of the next firing on the monotonic clock, or -1 while held.
    gint64 dueUs;
    // Counts re-armings, so a dispatch can tell that its callback re-armed.
    uint64_t armings;
};

namespace {

// Longer delays than this are held, as if without limit; the microsecond clock
// would overflow long before.
constexpr double kLongestDelaySeconds = 1.0e9;

std::unordered_map<EventLoopTimerRef, GSourceHolder>& InstalledTimers()
{
    static auto* const sTimers = new std::unordered_map<EventLoopTimerRef, GSourceHolder>;
    return *sTimers;
}

bool IsInstalled(EventLoopTimerRef timer)
{
    return InstalledTimers().count(timer) != 0;
}

gint64 SecondsToMicroseconds(double seconds)
{
    return static_cast<gint64>(std::llround(seconds * 1.0e6));
}

void SetDue(EventLoopTimer& timer, gint64 dueUs)
{
    timer.dueUs = dueUs;
    g_source_set_ready_time(&timer.source, dueUs);
}

void ArmAfter(EventLoopTimer& timer, double seconds)
{
    ++timer.armings;
    if (std::isnan(seconds) || seconds < 0.0 || seconds > kLongestDelaySeconds) {
        SetDue(timer, -1);
        return;
    }
    SetDue(timer, g_get_monotonic_time() + SecondsToMicroseconds(seconds));
}

// The first time on the timer's grid, counted from dueUs, that is later than
// nowUs: periods the loop could not keep are skipped.
gint64 NextOnGrid(const EventLoopTimer& timer, gint64 nowUs)
{
    const gint64 missed = (nowUs - timer.dueUs) / timer.intervalUs;
    return timer.dueUs + (missed + 1) * timer.intervalUs;
}

gboolean DispatchTimer(GSource* source, GSourceFunc, gpointer)
{
    auto& timer = *reinterpret_cast<EventLoopTimer*>(source);
    if (timer.intervalUs > 0) {
        SetDue(timer, NextOnGrid(timer, g_get_monotonic_time()));
    } else {
        SetDue(timer, -1);
    }
    const uint64_t armings = timer.armings;
    try {
        timer.proc(&timer, timer.userData);
    } catch (...) {
        // Nothing may unwind into the loop; the timer keeps its schedule.
    }
    // The callback may have removed the timer (GLib keeps the memory until we
    // return), re-armed it, or run the loop past the next planned time.
    if (!g_source_is_destroyed(source) && timer.armings == armings && timer.intervalUs > 0) {
        const gint64 nowUs = g_get_monotonic_time();
        if (timer.dueUs <= nowUs) {
            SetDue(timer, NextOnGrid(timer, nowUs));
        }
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs sTimerFuncs = {nullptr, nullptr, DispatchTimer, nullptr, nullptr, nullptr};

} // namespace

OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerProcPtr proc, void* userData, EventLoopTimerRef* outTimer)
{
    if (loop != GetMainEventLoop() || proc == nullptr || outTimer == nullptr || !IsMainEventLoopThread()) {
        return paramErr;
    }
    GSourceHolder source(g_source_new(&sTimerFuncs, sizeof(EventLoopTimer)));
    auto& timer = *reinterpret_cast<EventLoopTimer*>(source.get());
    timer.proc = proc;
    timer.userData = userData;
    const bool repeats = interval > 0.0 && interval <= kLongestDelaySeconds;
    // At least one microsecond, so a tiny period cannot become a busy loop of
    // zero-length steps.
    timer.intervalUs = repeats ? std::max<gint64>(1, SecondsToMicroseconds(interval)) : 0;
    timer.armings = 0;
    ArmAfter(timer, fireDelay);
    g_source_attach(source.get(), MainEventLoopContext());
    *outTimer = &timer;
    InstalledTimers().emplace(&timer, std::move(source));
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer)
{
    const auto found = InstalledTimers().find(timer);
    if (found == InstalledTimers().end()) {
        return paramErr;
    }
    InstalledTimers().erase(found);
    return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire)
{
    if (!IsInstalled(timer)) {
        return paramErr;
    }
    ArmAfter(*timer, nextFire);
    return noErr;
}
