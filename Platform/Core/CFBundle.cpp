#include "CFBundle.h"

#include "ConfigurationFolder.h"
#include "FileManager.h"

#include "ZervIdentifiers.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// The absolute, resolved resources folder; empty when it does not exist.
std::string ResourcesFolder()
{
    const char* variable = std::getenv("TEMPOLARIS_RESOURCES");
    std::string folder = variable != nullptr && variable[0] != 0 ? std::string(variable) : std::string();
    if (folder.empty()) {
        const std::string executableFolder = CopyExecutableFolderPath();
        if (executableFolder.empty())
            return std::string();
        folder = executableFolder + "/../Resources";
    }
    FSRef ref;
    Boolean isDirectory = false;
    if (FSPathMakeRef(reinterpret_cast<const uint8_t*>(folder.c_str()), &ref, &isDirectory) != 0 || !isDirectory)
        return std::string();
    return ref.path;
}

// Resource names come from code, but a name must still never reach outside the
// folder: one path component, and no ".." anywhere in it.
bool ToResourceComponent(CFStringRef string, std::string& out)
{
    return FSNameToUTF8(string, out) &&
           out.find("..") == std::string::npos;
}

} // namespace

struct __CFBundle : __CFType {
    __CFBundle() : __CFType(kCFBundleTypeID) { fIsConstant = true; }
};

CFBundleRef CFBundleGetMainBundle()
{
    static __CFBundle* const sMainBundle = new __CFBundle;
    return sMainBundle;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    return bundle != nullptr ? CFSTR(zerv::kConsoleIdentifier) : nullptr;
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
    const std::string folder = ResourcesFolder();
    if (folder.empty())
        return nullptr;
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return nullptr;
    return CFURLCreateWithPOSIXPath(path);
}

CFTypeID CFBundleGetTypeID()
{
    return kCFBundleTypeID;
}
