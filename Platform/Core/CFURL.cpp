/*
 * Keeps file URLs as plain absolute paths and converts them to and from strings and file
 * references. CFURLCreateWithPOSIXPath is the gate for outside paths, so every stored path starts
 * with '/' and holds no NUL.
 */
#include "CFURL.h"

#include "FileManager.h"

#include <string>
#include <utility>

struct __CFURL : __CFType {
    explicit __CFURL(std::string path) : __CFType(kCFURLTypeID), fPath(std::move(path)) {}
    const std::string fPath;
};

CFURLRef CFURLCreateWithPOSIXPath(const std::string& path)
{
    // A NUL is refused because c_str() users would see a shorter path that names another item.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return nullptr;
    return new __CFURL(path);
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const FSRef* ref)
{
    return ref != nullptr ? CFURLCreateWithPOSIXPath(ref->path) : nullptr;
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent, Boolean)
{
    if (url == nullptr || pathComponent == nullptr)
        return nullptr;
    std::string component;
    if (!FSNameToUTF8(pathComponent, component))
        return nullptr;
    const std::string& folder = url->fPath;
    // The stored path is never empty, so back() is valid. "/" and "a" give "/a"; "/tmp" and "a"
    // give "/tmp/a".
    return new __CFURL(folder.back() == '/' ? folder + component : folder + "/" + component);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle)
{
    if (url == nullptr)
        return nullptr;
    return CFStringCreateWithCString(nullptr, url->fPath.c_str(), kCFStringEncodingUTF8);
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* ref)
{
    if (url == nullptr || ref == nullptr)
        return false;
    // FSPathMakeRef resolves symbolic links, so the reference may hold another path than the URL.
    return FSPathMakeRef(reinterpret_cast<const uint8_t*>(url->fPath.c_str()), ref, nullptr) == 0;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle, Boolean)
{
    return filePath != nullptr ? CFURLCreateWithPOSIXPath(CFStringToUTF8(filePath)) : nullptr;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef url)
{
    return static_cast<CFURLRef>(CFRetain(url));
}

CFTypeID CFURLGetTypeID()
{
    return kCFURLTypeID;
}
