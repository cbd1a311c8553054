/*
 * Runs one background thread that sleeps in poll on two descriptors: an eventfd carrying save and
 * stop requests, and an inotify descriptor reporting changes in the setup file's folder.
 * requestSave and the destructor talk to the thread by adding to the eventfd's counter, so the
 * pending flag and its deadline stay local to run and need no lock. Both callbacks run from that
 * loop, one after the other, and never at the same time.
 */
#include "SetupWatcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MIDIServices {

namespace {

// Requests add 1 each and are summed until read, so stop needs a value no realistic burst reaches.
// It is still far below the counter's 64-bit limit, so adding it to waiting requests does not
// overflow.
constexpr uint64_t kStopValue = uint64_t{1} << 40;

// An eventfd write fails only when the counter is full, and then the reader is
// already due to wake.
void AddToCounter(int fd, uint64_t value)
{
    while (write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

SetupWatcher::SetupWatcher(const std::string& path, std::function<void()> save, std::function<void()> fileChanged)
    : save_(std::move(save)), fileChanged_(std::move(fileChanged))
{
    const size_t slash = path.rfind('/');
    folder_ = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    mkdir(folder_.c_str(), 0700);
    inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The folder is watched because a file replaced by renaming is a new inode, which a watch on
    // the old file would miss. IN_MOVED_TO catches that case, IN_CLOSE_WRITE a write in place.
    if (inotifyFd_ >= 0)
        inotify_add_watch(inotifyFd_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // run uses both descriptors at once, so they must exist before the thread starts.
    thread_ = std::thread([this] { run(); });
}

SetupWatcher::~SetupWatcher()
{
    // The join must come before the closes, or the thread could poll a closed or reused
    // descriptor.
    AddToCounter(wakeFd_, kStopValue);
    thread_.join();
    if (inotifyFd_ >= 0)
        close(inotifyFd_);
    close(wakeFd_);
}

void SetupWatcher::requestSave()
{
    AddToCounter(wakeFd_, 1);
}

void SetupWatcher::run()
{
    using Clock = std::chrono::steady_clock;
    bool savePending = false;
    Clock::time_point saveAt;
    for (;;) {
        int timeoutMs = -1;
        if (savePending) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning with a timeout of 0.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(saveAt - Clock::now());
            timeoutMs = static_cast<int>(std::max<int64_t>(0, remaining.count()));
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
        const int ready = poll(fds, inotifyFd_ >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // Checked after any wake-up, not just a timeout, so steady file events cannot hold back a
        // due save.
        if (savePending && Clock::now() >= saveAt) {
            savePending = false;
            save_();
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd_, &count, sizeof count) == sizeof count) {
                if (count >= kStopValue)
                    return;
                // The first request fixes the deadline: requests at 0, 50 and 90 ms give one save
                // at about 100 ms.
                if (!savePending)
                    saveAt = Clock::now() + std::chrono::milliseconds(kSaveDelayMs);
                savePending = true;
            }
        }
        if (inotifyFd_ >= 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buffer[4096];
            bool ours = false;
            ssize_t length = 0;
            // Reads until the non-blocking descriptor is empty, so a batch of events leads to one
            // fileChanged_ call.
            while ((length = read(inotifyFd_, buffer, sizeof buffer)) > 0) {
                for (ssize_t offset = 0; offset < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    if (event->len > 0 && fileName_ == event->name)
                        ours = true;
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (ours)
                fileChanged_();
        }
    }
}

} // namespace MIDIServices
