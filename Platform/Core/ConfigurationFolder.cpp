/*
 * Locates folders from the environment and the process image, and lists the files in a folder by
 * suffix. Nothing is cached, and failures show as empty results, which callers must check before
 * they join a name to a path.
 */
#include "ConfigurationFolder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace {

const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0 ? value : nullptr;
}

} // namespace

std::string CopyConfigurationFolderPath()
{
    if (const char* folder = NonEmptyVariable("ZERV_CONFIG_DIR"))
        return folder;
    if (const char* config = NonEmptyVariable("XDG_CONFIG_HOME"))
        return std::string(config) + "/zerv";
    if (const char* home = NonEmptyVariable("HOME"))
        return std::string(home) + "/.config/zerv";
    return std::string();
}

std::string CopyExecutableFolderPath()
{
    char path[PATH_MAX + 1];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0)
        return std::string();
    const std::string executable(path, static_cast<size_t>(length));
    const size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : executable.substr(0, slash);
}

std::vector<std::string> CopyFileNamesWithSuffix(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // Entries are judged by name alone, so a folder whose name ends in the suffix is listed
        // too.
        if (name.size() > suffix.size() && name.ends_with(suffix))
            names.push_back(name);
    }
    closedir(directory);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
