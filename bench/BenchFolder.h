#pragma once

// The private folder of one run of a benchmark, under the system's temporary
// folder. It is removed, with everything in it, at exit: after the MIDI
// services, which save their setup as the process ends, have stopped.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class BenchFolder {
public:
    // Call once, at the start of main, before anything registers its own work at exit.
    explicit BenchFolder(const char* name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        Path() = pattern;
        std::atexit(Remove);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    // A folder inside this one, made on first use.
    std::string Sub(const char* name) const
    {
        const std::filesystem::path sub = Path() / name;
        std::filesystem::create_directories(sub);
        return sub.string();
    }

private:
    static std::filesystem::path& Path()
    {
        // Never destroyed, so that it outlives the removal at exit.
        static auto* const sPath = new std::filesystem::path;
        return *sPath;
    }
    static void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path(), ignored);
    }
};
