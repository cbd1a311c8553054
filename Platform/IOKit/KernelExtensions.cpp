#include "KernelExtensions.h"

#include "ConfigurationFolder.h"
#include "SystemLog.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string kExtensionSuffix = ".zervkext.so";

using KextEntry = void (*)();

// Written once by LoadKernelExtensionsOnce, read by the exit handler.
std::vector<KextEntry>& StopEntries()
{
    static auto* sStops = new std::vector<KextEntry>;
    return *sStops;
}

void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    SystemLogV(kSystemLogNotice, format, arguments);
    va_end(arguments);
}

std::string ExtensionFolder()
{
    if (const char* folder = std::getenv("ZERV_KERNEL_EXTENSIONS_PATH"); folder != nullptr && *folder != '\0')
        return folder;
    return CopyExecutableFolderPath();
}

// At process exit, after the MIDI server (whose exit handler was registered later)
// has stopped its drivers.
void StopExtensions()
{
    std::vector<KextEntry>& stops = StopEntries();
    for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop)
        (*stop)();
    stops.clear();
}

void LoadExtensions()
{
    const std::string folder = ExtensionFolder();
    bool any = false;
    for (const std::string& file : CopyFileNamesWithSuffix(folder, kExtensionSuffix)) {
        const std::string path = folder + "/" + file;
        // Extensions stay loaded until the process exits, as a kernel keeps them.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            Warn("cannot open kernel extension %s: %s\n", path.c_str(), reason != nullptr ? reason : "?");
            continue;
        }
        auto start = reinterpret_cast<KextEntry>(dlsym(handle, "ZervKextStart"));
        auto stop = reinterpret_cast<KextEntry>(dlsym(handle, "ZervKextStop"));
        if (start == nullptr) {
            Warn("kernel extension %s has no ZervKextStart\n", path.c_str());
            continue;
        }
        start();
        if (stop != nullptr)
            StopEntries().push_back(stop);
        any = true;
    }
    if (any)
        std::atexit(StopExtensions);
}

} // namespace

void LoadKernelExtensionsOnce()
{
    static std::once_flag sLoaded;
    std::call_once(sLoaded, LoadExtensions);
}
