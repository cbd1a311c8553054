/*
 * Caches each application's preferences in memory and writes changes to an XML file only on
 * synchronization. Setting a value records a copy as pending; reading looks at pending changes
 * first, then at the loaded values. Synchronizing reads the file again, applies the pending
 * changes on top and, if there were any, writes the result back. One mutex guards the whole store,
 * and an application's file is loaded the first time it is asked for.
 */
#include "CFPreferences.h"
#include "PreferencesFile.h"

#include "CFBundle.h"
#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFStringUnits.h"
#include "ConfigurationFolder.h"
#include "FileManager.h"

#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>

const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");

namespace {

// Far beyond any real preferences file; a bigger file is treated as corrupt
// rather than read into memory.
constexpr std::streamsize kMaxFileBytes = 16 * 1024 * 1024;

using Values = PreferenceValues;

enum class LoadResult { kMissing, kLoaded, kCorrupt };

struct Application {
    // Set after the first read, even if the file was missing, so that later reads answer from
    // memory until the next synchronization.
    bool loaded = false;
    Values values;
    // Changes not yet written; a null value removes its key.
    Values pending;
};

std::mutex& StoreMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

// Keyed by file path rather than identifier: kCFPreferencesCurrentApplication and the main
// bundle's own identifier lead to the same entry. Inserting into a std::map leaves existing
// elements in place, so pointers from ApplicationFor stay valid.
std::map<std::string, Application>& Applications()
{
    static std::map<std::string, Application> sApplications;
    return sApplications;
}

LoadResult LoadFile(const std::string& path, Values& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return LoadResult::kMissing;
    std::string bytes;
    char buffer[64 * 1024];
    // The last block is usually short, which makes read fail although bytes arrived, so gcount is
    // tested too. A file of 70000 bytes gives 65536, then 4464 with a failed read, then 0, which
    // ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(file.gcount()));
        // Checked after each block, so an oversized file is given up at most 64 KiB past the
        // limit, before any parsing.
        if (static_cast<std::streamsize>(bytes.size()) > kMaxFileBytes)
            return LoadResult::kCorrupt;
    }
    if (file.bad())
        return LoadResult::kMissing;
    return ParsePreferences(bytes, out) == PreferencesParse::kLoaded ? LoadResult::kLoaded : LoadResult::kCorrupt;
}

// Loads the file; a file from which anything had to be dropped is first kept aside
// under another name, so that the next write cannot destroy what it held.
// keptInPlace tells that such a file could not be moved and must not be written over.
Values ReadValues(const std::string& path, bool& keptInPlace)
{
    Values values;
    std::string asidePath;
    // The file is moved only if it was corrupt, since && stops at the first false. A nonzero
    // result from FSKeepFileAside means it is still in its place.
    keptInPlace = LoadFile(path, values) == LoadResult::kCorrupt && FSKeepFileAside(path, asidePath) != 0;
    return values;
}

bool WriteValues(const std::string& path, const Values& values)
{
    const std::string bytes = SerializePreferences(values);
    // An empty serialization counts as a failure and leaves the existing file untouched.
    return !bytes.empty() && FSWriteFileAtomically(path, bytes) == 0;
}

// Returns an owned reference. Dictionaries are rebuilt level by level, so later changes to the
// caller's dictionary do not reach the store; numbers and strings are only retained. Any other
// type gives null, which drops that element from its dictionary, or refuses the whole value at the
// top level.
CFTypeRef DeepCopy(CFTypeRef value)
{
    const CFTypeID type = CFGetTypeID(value);
    if (type == kCFNumberTypeID || type == kCFStringTypeID)
        return CFRetain(value);
    if (type != kCFDictionaryTypeID)
        return nullptr;
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const auto& [key, element] : PreferenceEntries(reinterpret_cast<CFDictionaryRef>(value))) {
        // An unpaired surrogate has no valid UTF-8 form. CFPreferencesSetAppValue refuses such a
        // key at the top level; here only the one element is skipped.
        if (HasUnpairedSurrogate(CFStringCopyUnits(key)))
            continue;
        CFHolder<CFTypeRef> elementCopy(DeepCopy(element));
        if (elementCopy)
            CFDictionarySetValue(copy, key, elementCopy.get());
    }
    return reinterpret_cast<CFTypeRef>(copy);
}

// The file of the application, or empty when the identifier cannot name a file
// or there is no configuration folder.
std::string FilePath(CFStringRef applicationID)
{
    if (applicationID == nullptr)
        return std::string();
    CFStringRef identifier = CFStringEqual(applicationID, kCFPreferencesCurrentApplication)
                                 ? CFBundleGetIdentifier(CFBundleGetMainBundle())
                                 : applicationID;
    std::string name;
    if (!FSNameToUTF8(identifier, name))
        return std::string();
    const std::string folder = CopyConfigurationFolderPath();
    return folder.empty() ? std::string() : folder + "/" + name + ".xml";
}

// Called with the store's lock held.
Application* ApplicationFor(const std::string& path)
{
    if (path.empty())
        return nullptr;
    Application& application = Applications()[path];
    if (!application.loaded) {
        bool keptInPlace = false;
        // keptInPlace is not used here because loading writes nothing; CFPreferencesAppSynchronize
        // reads the file again and gets its own answer.
        application.values = ReadValues(path, keptInPlace);
        application.loaded = true;
    }
    return &application;
}

} // namespace

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    if (key == nullptr)
        return nullptr;
    // Worked out before the lock is taken, so looking up the main bundle and the folder does not
    // happen while the store is held.
    const std::string path = FilePath(applicationID);
    std::lock_guard<std::mutex> lock(StoreMutex());
    Application* application = ApplicationFor(path);
    if (application == nullptr)
        return nullptr;
    const std::u16string units = CFStringCopyUnits(key);
    // Pending changes take precedence, so a value that was just set is answered before it has been
    // written.
    const auto pending = application->pending.find(units);
    if (pending != application->pending.end())
        return CFRetain(pending->second.get());
    const auto found = application->values.find(units);
    return found != application->values.end() ? CFRetain(found->second.get()) : nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
{
    if (key == nullptr || HasUnpairedSurrogate(CFStringCopyUnits(key)))
        return;
    CFHolder<CFTypeRef> copy(DeepCopy(value));
    // A null copy means an unsupported type only if a value was given; a null value goes on and is
    // recorded as a removal.
    if (value != nullptr && !copy)
        return;
    const std::string path = FilePath(applicationID);
    std::lock_guard<std::mutex> lock(StoreMutex());
    Application* application = ApplicationFor(path);
    // A newer change to the same key replaces the earlier pending one.
    if (application != nullptr)
        application->pending[CFStringCopyUnits(key)] = std::move(copy);
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID)
{
    const std::string path = FilePath(applicationID);
    std::lock_guard<std::mutex> lock(StoreMutex());
    Application* application = ApplicationFor(path);
    if (application == nullptr)
        return false;
    bool keptInPlace = false;
    // The file is read afresh rather than taken from the cache, so keys written by another process
    // since the last load are kept. If it holds A=1 and B=2, and A=3 and the removal of B are
    // pending, the result is A=3.
    Values merged = ReadValues(path, keptInPlace);
    for (const auto& [key, value] : application->pending) {
        if (value)
            merged[key] = CFHolder<CFTypeRef>(CFRetain(value.get()));
        else
            merged.erase(key);
    }
    // On failure the changes stay pending, and reads keep answering them.
    if (!application->pending.empty() && (keptInPlace || !WriteValues(path, merged)))
        return false;
    // Reached only after a successful write, or when nothing was pending; in the latter case the
    // call just refreshes the cached values from the file.
    application->pending.clear();
    application->values = std::move(merged);
    return true;
}
