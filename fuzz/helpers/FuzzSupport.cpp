/*
 * Ends a fuzz run on a broken invariant, gives the process a temporary home folder and hands out
 * fuzz input in order. UseScratchHome keeps the folder's path in one function-local static, which
 * the exit handler reads to delete the folder. The reader's methods share one offset that only
 * moves forward, and Rest works through Bytes.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzz {

namespace {

std::filesystem::path& ScratchHome()
{
    static std::filesystem::path sHome;
    return sHome;
}

void RemoveScratchHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(ScratchHome(), ignored);
}

} // namespace

void Fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    // abort skips the atexit handlers, so the scratch home stays on disk after a finding.
    std::abort();
}

std::string UseScratchHome()
{
    // A second call changes nothing and answers the same folder.
    if (!ScratchHome().empty())
        return ScratchHome().string();
    std::error_code ignored;
    std::filesystem::create_directories(FUZZ_HOME_ROOT, ignored);
    std::string pattern = std::string(FUZZ_HOME_ROOT) + "/home-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path from here on. A root
    // folder that could not be created shows up here as a failure.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::filesystem::path home = pattern;
    ScratchHome() = home;
    std::atexit(RemoveScratchHome);
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "drivers");
    std::filesystem::create_directories(home / "extensions");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    unsetenv("ZERV_CONFIG_DIR");
    unsetenv("ZERV_HARDWARE");
    setenv("ZERV_MIDI_DRIVER_PATH", (home / "drivers").c_str(), 1);
    setenv("ZERV_KERNEL_EXTENSIONS_PATH", (home / "extensions").c_str(), 1);
    setenv("TEMPOLARIS_RESOURCES", FUZZ_RESOURCES_DIR, 1);
    setenv("TEMPOLARIS_UI", "headless", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return home.string();
}

uint8_t InputReader::Byte()
{
    return offset_ < size_ ? data_[offset_++] : 0;
}

std::vector<uint8_t> InputReader::Bytes(size_t count)
{
    // With 10 bytes and the offset at 8, Bytes(5) takes 2 and leaves the offset at 10.
    const size_t available = offset_ < size_ ? size_ - offset_ : 0;
    const size_t taken = count < available ? count : available;
    std::vector<uint8_t> bytes(data_ + offset_, data_ + offset_ + taken);
    offset_ += taken;
    return bytes;
}

std::vector<uint8_t> InputReader::Rest()
{
    return Bytes(size_ - (offset_ < size_ ? offset_ : size_));
}

} // namespace fuzz
