// The main of every test executable: each test process gets a fresh, empty home
// and configuration folder, removed again when it ends, and finds the build's own
// resources. A test that needs other locations sets the variables itself, under
// that home.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Set once, by main; read by the removal at exit.
std::filesystem::path sTestHome;

// Runs at exit, after whatever was started during the run has stopped: the
// MIDI services, for one, save their setup when the process ends.
void RemoveTestHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(sTestHome, ignored);
}

std::filesystem::path MakeTestHome(const char* programName)
{
    std::error_code ignored;
    std::filesystem::create_directories(TEST_HOME_ROOT, ignored);
    const std::string name = std::filesystem::path(programName).filename().string();
    std::string pattern = std::string(TEST_HOME_ROOT) + "/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path home = MakeTestHome(argv[0]);
    sTestHome = home;
    // Registered before anything the tests start registers its own, so it runs after them.
    std::atexit(RemoveTestHome);
    const std::filesystem::path config = home / "config";
    std::filesystem::create_directories(config);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("ZERV_CONFIG_DIR");
    unsetenv("ZERV_HARDWARE");
    setenv("TEMPOLARIS_RESOURCES", TEST_RESOURCES_DIR, 1);
    // No driver module is loaded unless a test asks for the build's own (TEST_DRIVER_DIR)
    // or its own folder, so that a test sees only the devices it publishes.
    const std::filesystem::path drivers = home / "drivers";
    std::filesystem::create_directories(drivers);
    setenv("ZERV_MIDI_DRIVER_PATH", drivers.c_str(), 1);
    // Likewise no simulated kernel extension: a test plugs in the hardware it needs.
    const std::filesystem::path extensions = home / "extensions";
    std::filesystem::create_directories(extensions);
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", extensions.c_str(), 1);
    // The system log goes to a file of the test's own, never to the machine's log.
    setenv("ZERV_SYSTEM_LOG", (home / "system.log").c_str(), 1);
    // Real-time threads run at normal priority unless a test asks otherwise.
    setenv("ZERV_REALTIME_THREADS", "0", 1);
    // Windows, menus and dialogs run on the in-memory backend unless a test asks for GTK.
    setenv("TEMPOLARIS_UI", "headless", 0);
    // GTK's accessibility bridge talks to a session bus that test machines lack.
    setenv("NO_AT_BRIDGE", "1", 1);
    // Keeps GTK's settings in memory instead of a desktop settings service.
    setenv("GSETTINGS_BACKEND", "memory", 1);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
