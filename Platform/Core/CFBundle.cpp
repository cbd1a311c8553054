/*
 * Keeps a process-wide registry of bundles and answers questions about them: identifier,
 * information dictionary, version, data symbols and resource URLs. Three kinds share one type and
 * differ by which fields are filled: the main bundle, folders read from disk, and frameworks
 * registered by name. Creating a bundle from a URL either looks up a registered framework or
 * resolves the folder, reads its property list and enters it in the registry. One mutex guards the
 * registry's containers; the lookups by identifier, folder and name all go through it.
 */
#include "CFBundle.h"

#include "ConfigurationFolder.h"
#include "FileManager.h"
#include "PropertyListReader.h"

#include "ZervIdentifiers.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string kSystemFrameworksFolder = "/System/Library/Frameworks/";
const std::string kFrameworkSuffix = ".framework";

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The absolute, resolved folder; empty when it does not exist.
std::string ResolvedFolder(const std::string& folder)
{
    FSRef ref;
    Boolean isDirectory = false;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(folder.c_str()), &ref, &isDirectory) != 0 || !isDirectory)
        return std::string();
    // The resolved path serves as the registry key in CFBundleCreate, so two spellings of one
    // folder lead to one bundle.
    return ref.path;
}

std::string MainResourcesFolder()
{
    const char* variable = std::getenv("TEMPOLARIS_RESOURCES");
    std::string folder = variable != nullptr && variable[0] != 0 ? std::string(variable) : std::string();
    if (folder.empty()) {
        const std::string executableFolder = CopyExecutableFolderPath();
        if (executableFolder.empty())
            return std::string();
        folder = executableFolder + "/../Resources";
    }
    return ResolvedFolder(folder);
}

// Resource names come from code and from device properties, but a name must still
// never reach outside the folder: one path component, and no ".." anywhere in it.
bool ToResourceComponent(CFStringRef string, std::string& out)
{
    // The test refuses ".." inside a longer name too: "a..b" is turned down just like "..".
    return FSNameToUTF8(string, out) && out.find("..") == std::string::npos;
}

} // namespace

// Which fields are set tells the kind: fIsMain for the main bundle, fFolder for a bundle folder,
// fVersion and fLibrary for a framework. The accessors test the field they need instead of asking
// for a kind.
struct __CFBundle : __CFType {
    __CFBundle() : __CFType(kCFBundleTypeID) { fIsConstant = true; }
    ~__CFBundle() override { CFRelease(fInfo); }

    bool fIsMain = false;
    std::string fFolder;            // bundle folders
    // Owned by the bundle and released in its destructor; null when no usable Info.plist was read.
    CFDictionaryRef fInfo = nullptr;
    CFStringRef fIdentifier = nullptr; // in fInfo, or constant
    // System frameworks.
    UInt32 (*fVersion)() = nullptr;
    // A dlopen handle; null when the library could not be found, and then no data symbol is
    // answered.
    void* fLibrary = nullptr;
};

namespace {

// Every bundle lives for the rest of the run (they are constant objects), so the
// references handed out never dangle.
struct Registry {
    // Held for each access to the three containers below. It is not recursive, so code holding it
    // must not call a function that takes it again.
    std::mutex mutex;
    // Keyed by resolved folder path.
    std::map<std::string, __CFBundle*> byFolder;
    // Keyed by bare name, without the system folder and the ".framework" suffix.
    std::map<std::string, __CFBundle*> frameworks;
    // Bundles of all three kinds in order of registration; the search by identifier walks this
    // list.
    std::vector<__CFBundle*> all;
};

Registry& Bundles()
{
    // Made on first use and never destroyed, so it can be reached from static initializers and
    // while the process exits.
    static Registry* sRegistry = new Registry;
    return *sRegistry;
}

__CFBundle* BundleFromFolder(const std::string& folder)
{
    auto* bundle = new __CFBundle;
    bundle->fFolder = folder;
    const std::string infoPath = folder + "/Info.plist";
    struct stat info {};
    if (stat(infoPath.c_str(), &info) == 0) {
        std::string error;
        CFPropertyListRef root = ReadPropertyListFile(infoPath, error);
        // The root must be a dictionary, because the accessors look up keys in it unchecked. The
        // bundle takes over the reference that the reader returned.
        if (root != nullptr && CFGetTypeID(root) == CFDictionaryGetTypeID())
            bundle->fInfo = static_cast<CFDictionaryRef>(root);
        else
            CFRelease(root);
    }
    const void* identifier = bundle->fInfo != nullptr ? CFDictionaryGetValue(bundle->fInfo, CFSTR("CFBundleIdentifier"))
                                                      : nullptr;
    // The identifier is borrowed from fInfo without a retain, so it is valid only as long as the
    // dictionary is. A value that is no string leaves the bundle without an identifier.
    if (identifier != nullptr && CFGetTypeID(identifier) == kCFStringTypeID)
        bundle->fIdentifier = static_cast<CFStringRef>(identifier);
    return bundle;
}

std::string ResourcesFolderOf(CFBundleRef bundle)
{
    return bundle->fIsMain ? MainResourcesFolder() : ResolvedFolder(bundle->fFolder + "/Resources");
}

} // namespace

CFBundleRef CFBundleGetMainBundle()
{
    // The initializer of a local static runs once, even when several threads arrive together, so
    // the main bundle enters the registry a single time.
    static __CFBundle* const sMainBundle = [] {
        auto* bundle = new __CFBundle;
        bundle->fIsMain = true;
        bundle->fIdentifier = CFSTR(zerv::kConsoleIdentifier);
        Registry& registry = Bundles();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.all.push_back(bundle);
        return bundle;
    }();
    return sMainBundle;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
{
    if (bundleID == nullptr)
        return nullptr;
    // Makes sure the main bundle is in the list. This must come before the lock, since its first
    // call takes the same mutex and would deadlock.
    CFBundleGetMainBundle();
    Registry& registry = Bundles();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (__CFBundle* bundle : registry.all) {
        if (CFStringEqual(bundle->fIdentifier, bundleID))
            return bundle;
    }
    return nullptr;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    CFHolder<CFStringRef> pathString(CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle));
    if (!pathString)
        return nullptr;
    std::string path = CFStringToUTF8(pathString.get());
    // A trailing slash would hide the ".framework" suffix from the test below. The size check
    // keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    Registry& registry = Bundles();
    if (path.starts_with(kSystemFrameworksFolder) && path.ends_with(kFrameworkSuffix)) {
        // For "/System/Library/Frameworks/Abc.framework", 40 characters less 27 for the folder and
        // 10 for the suffix leaves 3: "Abc". The folder ends in '/' and the suffix starts with
        // '.', so they cannot overlap and the length cannot wrap below 0. The disk is not
        // consulted; an unregistered name gives null.
        const std::string name = path.substr(kSystemFrameworksFolder.size(),
                                             path.size() - kSystemFrameworksFolder.size() - kFrameworkSuffix.size());
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.frameworks.find(name);
        return found != registry.frameworks.end() ? found->second : nullptr;
    }
    const std::string folder = ResolvedFolder(path);
    if (folder.empty() || !IsDirectory(folder))
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.byFolder.find(folder);
        if (found != registry.byFolder.end())
            return found->second;
    }
    // The property list is read without the lock, so slow file access does not hold up other
    // threads. Two threads may therefore both build a bundle for one folder; the emplace below
    // decides which one stays.
    __CFBundle* bundle = BundleFromFolder(folder);
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto [slot, inserted] = registry.byFolder.emplace(folder, bundle);
    if (!inserted) { // created by another thread meanwhile
        // The losing bundle was never in the registry, so nobody else can hold it, and deleting it
        // releases its dictionary.
        delete bundle;
        return slot->second;
    }
    registry.all.push_back(bundle);
    return bundle;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    return bundle != nullptr ? bundle->fIdentifier : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    return bundle != nullptr ? bundle->fInfo : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    if (bundle == nullptr || bundle->fInfo == nullptr || key == nullptr)
        return nullptr;
    return CFDictionaryGetValue(bundle->fInfo, key);
}

UInt32 CFBundleGetVersionNumber(CFBundleRef bundle)
{
    return bundle != nullptr && bundle->fVersion != nullptr ? bundle->fVersion() : 0;
}

void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName)
{
    if (bundle == nullptr || bundle->fLibrary == nullptr || symbolName == nullptr)
        return nullptr;
    const std::string name = CFStringToUTF8(symbolName);
    // This first look-up only checks that the name can be found through the framework's library;
    // its address is not the one returned.
    if (dlsym(bundle->fLibrary, name.c_str()) == nullptr)
        return nullptr;
    // The instance the process uses: a program that refers to the library's data may
    // hold the live copy of it, and the global look-up finds that one first.
    return dlsym(RTLD_DEFAULT, name.c_str());
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName)
{
    if (bundle == nullptr || resourceName == nullptr || CFStringGetLength(subDirName) > 0)
        return nullptr;
    std::string name;
    if (!ToResourceComponent(resourceName, name))
        return nullptr;
    if (CFStringGetLength(resourceType) > 0) {
        std::string type;
        if (!ToResourceComponent(resourceType, type))
            return nullptr;
        name += "." + type;
    }
    const std::string folder = ResourcesFolderOf(bundle);
    if (folder.empty())
        return nullptr;
    // The root folder already ends in a slash; joining the usual way would give "//name".
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat info {};
    // Any existing item will do, a folder as well as a file.
    if (stat(path.c_str(), &info) != 0)
        return nullptr;
    return CFURLCreateWithPOSIXPath(path);
}

CFTypeID CFBundleGetTypeID()
{
    return kCFBundleTypeID;
}

void CFBundleRegisterSystemFramework(const char* name, UInt32 (*version)(), const void* anySymbolOfLibrary)
{
    Dl_info library{};
    void* handle = nullptr;
    // dladdr finds the file that holds the given address. RTLD_NOLOAD then yields a handle only if
    // that library is already loaded, so no second copy is brought in.
    if (dladdr(anySymbolOfLibrary, &library) != 0 && library.dli_fname != nullptr)
        handle = dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    auto* bundle = new __CFBundle;
    bundle->fVersion = version;
    bundle->fLibrary = handle;
    Registry& registry = Bundles();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // The first registration of a name wins; a later one is discarded and changes neither version
    // nor library.
    auto [slot, inserted] = registry.frameworks.emplace(name, bundle);
    if (!inserted) {
        delete bundle;
        return;
    }
    registry.all.push_back(bundle);
}
