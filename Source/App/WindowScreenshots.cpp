/*
 * Takes one round of window pictures after a delay, configured by environment variables.
 * FromEnvironment builds the object only when a folder is given, and the constructor starts the
 * timer. Its callback runs TakeAll, prints the results and may quit the application. The window
 * list is requested when the pictures are taken, so it reflects the windows open then.
 */
#include "WindowScreenshots.h"

#include "ApplicationMac.h"
#include "MacWindows.h"
#include "WindowSurface.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace Velmo {

namespace {

bool IsKept(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

double DelayFromEnvironment()
{
    const char* text = std::getenv("TEMPOLARIS_SCREENSHOT_DELAY");
    if (text == nullptr)
        return WindowScreenshots::kDefaultDelaySeconds;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Text after a leading number is ignored, so "2s" waits 2 seconds. No number, a negative one,
    // NaN or 3600 and above gives the default.
    return end != text && seconds >= 0 && seconds < 3600 ? seconds : WindowScreenshots::kDefaultDelaySeconds;
}

} // namespace

std::unique_ptr<WindowScreenshots> WindowScreenshots::FromEnvironment(WindowLister windows)
{
    const char* folder = std::getenv("TEMPOLARIS_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == 0)
        return nullptr;
    const char* exitFlag = std::getenv("TEMPOLARIS_SCREENSHOT_EXIT");
    const bool quit = exitFlag != nullptr && std::string(exitFlag) == "1";
    return std::make_unique<WindowScreenshots>(folder, DelayFromEnvironment(), quit, std::move(windows));
}

WindowScreenshots::WindowScreenshots(std::string folder, double delaySeconds, bool quitAfterwards,
                                     WindowLister windows)
    : fFolder(std::move(folder)), fQuitAfterwards(quitAfterwards), fWindows(std::move(windows))
{
    SetInterval(delaySeconds);
    Start();
}

std::string WindowScreenshots::FileNameForTitle(const UString& title)
{
    std::string name = title.utf8_str();
    // Works on UTF-8 bytes, so a two-byte letter such as "é" becomes two underscores.
    for (char& c : name) {
        if (!IsKept(c))
            c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos)
        name = "window";
    return name;
}

std::vector<std::string> WindowScreenshots::TakeAll()
{
    std::vector<std::string> written;
    std::set<std::string> used;
    for (const auto& [title, window] : fWindows()) {
        const std::string base = fFolder + "/" + FileNameForTitle(title);
        std::string path = base + ".png";
        // Titles can coincide once cleaned: "A/B" and "A:B" give A_B.png and A_B-2.png. A name is
        // reserved even if its rendering then fails.
        for (int n = 2; used.count(path) != 0; ++n)
            path = base + "-" + std::to_string(n) + ".png";
        used.insert(path);
        // The platform renders the front window; bringing each one forward
        // makes it that.
        window->Activate();
        WindowRef front = FrontWindow();
        if (front != nullptr && plat::RenderWindowToPng(front, path))
            written.push_back(path);
    }
    return written;
}

void WindowScreenshots::DoTimerCallback()
{
    // The timer repeats until stopped; stopping it first makes this a single round.
    Stop();
    const std::vector<std::string> written = TakeAll();
    for (const std::string& path : written)
        std::printf("Screenshot: %s\n", path.c_str());
    if (written.empty())
        std::printf("Screenshot: no device window to render\n");
    // Flushed before quitting, so a script reading through a pipe gets the paths without waiting
    // for the buffer to fill.
    std::fflush(stdout);
    if (fQuitAfterwards && Application::gApp != nullptr)
        Application::gApp->Quit();
}

} // namespace Velmo
