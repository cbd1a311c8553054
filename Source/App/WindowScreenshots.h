#pragma once

// Screenshots of the device windows for the run script: when
// TEMPOLARIS_SCREENSHOT_DIR names a folder, a while after launch (so that the
// windows are shown, have read their devices and have drawn) each open window
// is rendered through the platform's window rendering into
// <folder>/<window title>.png, the paths are printed on standard output, and
// with TEMPOLARIS_SCREENSHOT_EXIT=1 the application quits afterwards.
// TEMPOLARIS_SCREENSHOT_DELAY sets the wait in seconds (default 5).
//
// Thread: main.

#include "ThreadUtilsMac.h"
#include "UString.h"
#include "ViewWindowMacCarbon.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Velmo {

class WindowScreenshots : private Timer {
public:
    using WindowLister = std::function<std::vector<std::pair<UString, Window*>>()>;

    static constexpr double kDefaultDelaySeconds = 5;

    // Null when TEMPOLARIS_SCREENSHOT_DIR is not set.
    static std::unique_ptr<WindowScreenshots> FromEnvironment(WindowLister windows);

    WindowScreenshots(std::string folder, double delaySeconds, bool quitAfterwards, WindowLister windows);

    // The file name for a window title: letters, digits, '-', '_' and '.' are
    // kept, every other character becomes '_'; an empty or all-dots title
    // gives "window".
    static std::string FileNameForTitle(const UString& title);

    // Renders every listed window now; answers the files written.
    std::vector<std::string> TakeAll();

private:
    void DoTimerCallback() override;

    std::string fFolder;
    bool fQuitAfterwards;
    WindowLister fWindows;
};

} // namespace Velmo
