#pragma once

// The setup thread: writes the setup a short while after it changes, and watches the
// setup file (inotify on its folder) so that changes made by the setup tool reach the
// running server and its clients.

#include <functional>
#include <string>
#include <thread>

namespace MIDIServices {

class SetupWatcher {
public:
    // `save` and `fileChanged` run on the setup thread.
    SetupWatcher(const std::string& path, std::function<void()> save, std::function<void()> fileChanged);
    // Stops and joins the thread; a save still pending is not made (the owner saves).
    ~SetupWatcher();
    SetupWatcher(const SetupWatcher&) = delete;
    SetupWatcher& operator=(const SetupWatcher&) = delete;

    // Thread: any. The save runs kSaveDelayMs later, once for any number of requests.
    void requestSave();

private:
    void run();

    // Gathers bursts of changes (a driver publishing a device sets many properties)
    // into one write.
    static constexpr int kSaveDelayMs = 100;

    std::string folder_;
    std::string fileName_;
    std::function<void()> save_;
    std::function<void()> fileChanged_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1; // eventfd: counts save requests; a large value means stop
    std::thread thread_; // started last
};

} // namespace MIDIServices
