// Screenshots of windows for the run script: file names made from titles,
// and the rendered files themselves.

#include "WindowScreenshots.h"

#include "AppTestWindows.h"
#include "ViewWindowMacCarbon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using AppTesting::NoEvents;
using AppTesting::Text;

// The name is made byte by byte: the é of the fifth kind of title is the two UTF-8 bytes C3 A9, so
// "Caf\xC3\xA9" ends in two underscores. Dots stay and slashes do not, which keeps
// "../../etc/passwd" one name inside the folder. An empty title and ".." cannot name a file, so
// both become "window".
TEST(WindowScreenshotsTest, FileNamesKeepOnlySafeCharacters)
{
    const struct {
        const char* title;
        const char* name;
    } cases[] = {
        {"Rack Sync 3", "Rack_Sync_3"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a/b\\c:d", "a_b_c_d"},
        {"", "window"},
        {"..", "window"},
        {"Caf\xC3\xA9", "Caf__"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, Velmo::WindowScreenshots::FileNameForTitle(Text(c.title))) << c.title;
}

TEST(WindowScreenshotsTest, WritesOnePngPerWindowAndSeparatesEqualTitles)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "shots";
    std::filesystem::create_directories(folder);
    NoEvents events;
    Velmo::Window* first = Velmo::Window::Create(events, UString(), 120, 80, 0);
    Velmo::Window* second = Velmo::Window::Create(events, UString(), 60, 40, 0);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    first->ShowHide(true);
    second->ShowHide(true);

    // Both entries carry the title "Unit" on purpose: the first takes the plain name and the
    // second gets "-2", in the order of the list.
    Velmo::WindowScreenshots shots(folder.string(), 3600, false, [&] {
        return std::vector<std::pair<UString, Velmo::Window*>>{{Text("Unit"), first}, {Text("Unit"), second}};
    });
    const std::vector<std::string> written = shots.TakeAll();
    ASSERT_EQ(2U, written.size());
    EXPECT_EQ((folder / "Unit.png").string(), written[0]);
    EXPECT_EQ((folder / "Unit-2.png").string(), written[1]);
    for (const std::string& path : written) {
        std::ifstream file(path, std::ios::binary);
        // Zeroed, so a missing or short file compares unequal instead of leaving undefined bytes
        // for the check.
        char magic[4] = {};
        file.read(magic, 4);
        EXPECT_EQ(std::string("\x89PNG", 4), std::string(magic, 4)) << path;
    }
    Velmo::Window::DestroyWindow(first);
    Velmo::Window::DestroyWindow(second);
}
