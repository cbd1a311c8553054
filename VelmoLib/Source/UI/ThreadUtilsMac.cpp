/*
 * Provides a recursive mutex with a condition, a use-count lock for orderly removal, and a
 * periodic timer on the main event loop. Timed waits go from WaitForConditionWhile through
 * WaitForConditionEx to the native condition, and RemoveLock builds its wait for the last user on
 * them. The timer stands apart from the locks: its state sits in a TimerData record whose address
 * both platform callbacks receive, so the record must outlive their registration.
 */
#include "ThreadUtilsMac.h"

#include "CarbonEvents.h"
#include "EventLoopTimer.h"
#include "HostTime.h"
#include "Log.h"
#include "PosixThreads.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Velmo {

namespace {

constexpr const char* kWaitTimedOutText = "Mutex::WaitForCondition timed out";

constexpr double kNanosecondsPerSecond = 1.0e9;
constexpr double kLongestWaitSeconds = std::numeric_limits<int32_t>::max();

} // namespace

// Zero, negative and NaN waits all become no wait; the test is written as a negated comparison
// because NaN fails every comparison. Long waits are capped at the largest 32-bit number of
// seconds.
RelativeWait SplitRelativeWait(double seconds)
{
    if (!(seconds > 0.0)) {
        return RelativeWait{0, 0};
    }
    if (seconds >= kLongestWaitSeconds) {
        return RelativeWait{std::numeric_limits<int32_t>::max(), 0};
    }
    // For 2.25 seconds this gives 2 seconds and 250000000 nanoseconds. The fraction is below 1, so
    // the nanoseconds stay below one full second.
    const double whole = std::floor(seconds);
    return RelativeWait{static_cast<int32_t>(whole), static_cast<int32_t>((seconds - whole) * kNanosecondsPerSecond)};
}

struct Mutex::MutexData {
    PosixRecursiveMutexWithCondition native;
    std::atomic<int32_t> lockCount{0};
};

Mutex::Mutex() : fData(std::make_unique<MutexData>()) {}

Mutex::~Mutex() = default;

void Mutex::Lock(char const*)
{
    const int error = fData->native.MutexLock();
    if (error != 0) {
        Log("pthread_mutex_lock error %d", error);
        return;
    }
    // Counted only after the mutex is taken, and Unlock counts down before giving it up, so the
    // count changes only while the mutex is held. That is why relaxed ordering is enough for the
    // writers.
    fData->lockCount.fetch_add(1, std::memory_order_relaxed);
}

void Mutex::Unlock()
{
    fData->lockCount.fetch_sub(1, std::memory_order_relaxed);
    const int error = fData->native.MutexUnlock();
    if (error != 0) {
        Log("pthread_mutex_unlock error %d", error);
    }
}

// The caller must hold the mutex. A negative time waits without limit; the result is false when
// the timed wait did not end by a wake-up.
bool Mutex::WaitForConditionEx(double seconds)
{
    // Waiting gives up the mutex, so the count is cleared for other threads and put back once the
    // mutex is held again: a depth of 2 reads 0 at the start of the wait and 2 after it.
    const int32_t savedCount = fData->lockCount.exchange(0, std::memory_order_relaxed);
    bool woken = false;
    if (seconds < 0.0) {
        fData->native.CondWait();
        woken = true;
    } else {
        const RelativeWait wait = SplitRelativeWait(seconds);
        woken = fData->native.CondTimedWaitRelative(wait.seconds, wait.nanoseconds) == 0;
    }
    fData->lockCount.store(savedCount, std::memory_order_relaxed);
    return woken;
}

void Mutex::WaitForCondition(double seconds)
{
    if (!WaitForConditionEx(seconds)) {
        Log("%s", kWaitTimedOutText);
    }
}

// Returns true once keepWaiting answers false, and false when time runs out. The predicate runs
// with the mutex held, and the loop absorbs wake-ups that did not change it. A negative time here
// means no waiting, unlike in WaitForConditionEx.
bool Mutex::WaitForConditionWhile(const std::function<bool()>& keepWaiting, double seconds)
{
    // One absolute deadline for all the waits; a time beyond the 32-bit range
    // of a single wait is as good as without limit.
    const double boundedSeconds = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongestWaitSeconds);
    const UInt64 deadline = AudioGetCurrentHostTime()
        + AudioConvertNanosToHostTime(static_cast<UInt64>(boundedSeconds * kNanosecondsPerSecond));
    while (keepWaiting()) {
        const UInt64 now = AudioGetCurrentHostTime();
        if (now >= deadline) {
            return false;
        }
        // The check above ensures deadline > now, so the unsigned difference cannot wrap. With a
        // 30 second limit and a wake-up after 10, the next wait gets the remaining 20.
        const double remaining = static_cast<double>(AudioConvertHostTimeToNanos(deadline - now)) / kNanosecondsPerSecond;
        // The predicate is asked once more after a timeout, so a condition met just at the
        // deadline still counts as success.
        if (!WaitForConditionEx(remaining) && keepWaiting()) {
            return false;
        }
    }
    return true;
}

void Mutex::SignalCondition()
{
    fData->native.CondSignal();
}

int32_t Mutex::GetLockCount() const
{
    return fData->lockCount.load(std::memory_order_relaxed);
}

Mutex GlobalMutex::gMutex;

RemoveLock::RemoveLock() = default;

RemoveLock::~RemoveLock() = default;

bool RemoveLock::Lock()
{
    fMutex.Lock("Lock");
    // A count of 0 means that the lock has been given up for removal or not set up, so nobody new
    // may enter.
    const bool admitted = fUseCount > 0 && !fRemoving;
    if (admitted) {
        ++fUseCount;
    }
    fMutex.Unlock();
    return admitted;
}

void RemoveLock::Unlock()
{
    fMutex.Lock("Unlock");
    --fUseCount;
    if (fUseCount <= 0) {
        fMutex.SignalCondition();
    }
    fMutex.Unlock();
}

void RemoveLock::WaitToRemove()
{
    fMutex.Lock("WaitToRemove");
    // Set before the wait, because the wait releases the mutex and Lock calls arriving meanwhile
    // must be refused.
    fRemoving = true;
    // Gives up the one use that Reset counts in advance. With two users inside, the count goes
    // from 3 to 2, and their Unlock calls bring it to 0, where the last one signals.
    --fUseCount;
    if (!fMutex.WaitForConditionWhile([this] { return fUseCount > 0; }, kRemoveWaitSeconds)) {
        Log("%s", kWaitTimedOutText);
    }
    fMutex.Unlock();
}

void RemoveLock::Reset()
{
    // Under the mutex: a late Unlock from another thread may be running.
    fMutex.Lock("Reset");
    fUseCount = 1;
    fRemoving = false;
    fMutex.Unlock();
}

class Timer::TimerData {
public:
    explicit TimerData(Timer* owner) : fOwner(owner) {}

    void StartStop(bool start);
    void SetInterval(double seconds);
    void RemoveTimer();
    // False when the platform refused the timer: the timer then stays stopped.
    bool InstallTimer();

    // Thread: main; the event-loop timer's and the quit handler's callbacks.
    static void GTimerCallback(EventLoopTimerRef timer, void* userData);
    static OSStatus AppEventCallback(EventRef event, void* userData);

    EventLoopTimerRef fTimer = nullptr;
    EventHandlerRef fQuitHandler = nullptr;
    Timer* const fOwner;
    double fInterval = 0.0;
    bool fRunning = false;
    bool fAlive = true;
};

void Timer::TimerData::RemoveTimer()
{
    if (fTimer != nullptr) {
        RemoveEventLoopTimer(fTimer);
        fTimer = nullptr;
    }
}

bool Timer::TimerData::InstallTimer()
{
    // Drops the old timer first, so its reference is not overwritten while it is still installed.
    RemoveTimer();
    return InstallEventLoopTimer(GetMainEventLoop(), fInterval, fInterval, GTimerCallback, this, &fTimer) == noErr;
}

void Timer::TimerData::StartStop(bool start)
{
    if (start) {
        if (fRunning || !fAlive) {
            return;
        }
        fRunning = InstallTimer();
        return;
    }
    if (!fRunning || !fAlive) {
        return;
    }
    RemoveTimer();
    fRunning = false;
}

void Timer::TimerData::SetInterval(double seconds)
{
    fInterval = seconds;
    // A stopped timer only remembers the interval for its next start. A running one is
    // reinstalled, so its period begins anew.
    if (fRunning && fTimer != nullptr && fAlive) {
        fRunning = InstallTimer();
    }
}

void Timer::TimerData::GTimerCallback(EventLoopTimerRef, void* userData)
{
    auto* const data = static_cast<TimerData*>(userData);
    if (data == nullptr || data->fOwner == nullptr || data->fTimer == nullptr || !data->fRunning) {
        return;
    }
    try {
        // May destroy the timer, and this record with it: nothing after it
        // touches the record.
        data->fOwner->DoTimerCallback();
    } catch (...) {
        // The periodic work failed this time; it is tried again next period.
    }
}

OSStatus Timer::TimerData::AppEventCallback(EventRef event, void* userData)
{
    auto* const data = static_cast<TimerData*>(userData);
    if (GetEventClass(event) == kEventClassApplication && GetEventKind(event) == kEventAppQuit) {
        // Must come before fAlive is cleared, since StartStop does nothing once it is false. From
        // then on Start has no effect.
        data->StartStop(false);
        data->fAlive = false;
    }
    // The quit goes on to the application's own handling.
    return eventNotHandledErr;
}

Timer::Timer() : fData(std::make_unique<TimerData>(this))
{
    static constexpr EventTypeSpec kQuitEvent{kEventClassApplication, kEventAppQuit};
    const OSStatus status = InstallEventHandler(GetApplicationEventTarget(), TimerData::AppEventCallback, 1,
                                                &kQuitEvent, fData.get(), &fData->fQuitHandler);
    if (status != noErr) {
        Log("OSStatus error %08X, file:%s line:%d\n", static_cast<unsigned>(status), __FILE__, __LINE__);
        throw static_cast<long>(status);
    }
}

Timer::~Timer()
{
    // Calls RemoveTimer directly, because StartStop would return early for a timer not marked
    // running. Timer and quit handler both hold the address of fData, so both are removed before
    // it is freed.
    fData->RemoveTimer();
    RemoveEventHandler(fData->fQuitHandler);
}

void Timer::SetInterval(double seconds)
{
    fData->SetInterval(seconds);
}

void Timer::Start(bool)
{
    fData->StartStop(true);
}

void Timer::Stop()
{
    fData->StartStop(false);
}

} // namespace Velmo
