/*
 * Turns a parent FSRef plus a Unicode name into a reference, a path or a Finder code through File
 * Manager and Core Foundation URL calls. The constructors and InitFromFSRef set the parent, the
 * name and the valid flag; a named item is then looked up anew whenever its reference is wanted,
 * so the answer follows the disk. An empty name on a valid specification means that fParent is the
 * item itself. DemandFSRef and the Finder code methods share the throwing helpers below.
 */
#include "FileSpecification.h"

#include "CFURL.h"
#include "FileManager.h"
#include "Log.h"

namespace {

constexpr const char* kSourceUnit = "VelmoLib/Source/File/FileSpecificationMac";
constexpr uint32_t kMaxNameUnits = 255;

[[noreturn]] void ThrowStatus(OSStatus status, int line)
{
    Log("OSStatus error %08X, file:%s line:%d\n", static_cast<unsigned>(status), kSourceUnit, line);
    // The cast fixes the type that is thrown: a handler written for long does not catch an int.
    throw static_cast<long>(status);
}

void ThrowIfError(OSStatus status, int line)
{
    if (status != 0)
        ThrowStatus(status, line);
}

} // namespace

namespace Velmo {

FileSpecification::FileSpecification() : fValid(false), fParent(), fName()
{
}

FileSpecification::FileSpecification(const FSRef& ref) : FileSpecification()
{
    InitFromFSRef(ref);
}

// GetFSRef writes the folder's own reference into fParent, so a named folder has to exist by now,
// whereas the new item need not. A 300-unit name leaves fValid false even when the folder is
// found.
FileSpecification::FileSpecification(const FileSpecification& folder, const UString& name)
    : fValid(false), fParent(), fName(UStringToHFS(name))
{
    // A longer name would silently name another (possibly existing) file.
    fValid = folder.GetFSRef(fParent) && name.length() <= kMaxNameUnits;
}

void FileSpecification::InitFromFSRef(const FSRef& ref)
{
    FSCatalogInfo info{};
    FSRef parent;
    HFSUniStr255 name{};
    if (FSGetCatalogInfo(&ref, kFSCatInfoParentDirID, &info, &name, &parent) != 0) {
        fValid = false;
        fParent = FSRef();
        fName.length = 0;
        return;
    }
    fValid = true;
    // The parent of a volume's root is no real folder that a name could be looked up in, so the
    // root's own reference takes the place of the parent.
    if (info.parentDirID == fsRtParID) {
        fParent = ref;
        fName.length = 0;
    } else {
        fParent = parent;
        fName = name;
    }
}

bool FileSpecification::IsValid() const
{
    return fValid && fName.length > 0 && FSRefIsValid(fParent);
}

UString FileSpecification::GetName() const
{
    return HFSToUString(fName);
}

bool FileSpecification::GetFSRef(FSRef& out) const
{
    if (!fValid)
        return false;
    if (fName.length == 0) {
        out = fParent;
        return true;
    }
    return FSMakeFSRefUnicode(&fParent, fName.length, fName.unicode, kTextEncodingUnknown, &out) == 0;
}

bool FileSpecification::Exists() const
{
    FSRef ref;
    return GetFSRef(ref);
}

bool FileSpecification::IsFile() const
{
    FSRef ref;
    FSCatalogInfo info{};
    return GetFSRef(ref) && FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr) == 0 &&
           (info.nodeFlags & kFSNodeIsDirectoryMask) == 0;
}

FSRef FileSpecification::DemandFSRef() const
{
    if (!fValid)
        ThrowStatus(fnfErr, __LINE__);
    FSRef ref;
    if (fName.length == 0)
        return fParent;
    ThrowIfError(FSMakeFSRefUnicode(&fParent, fName.length, fName.unicode, kTextEncodingUnknown, &ref), __LINE__);
    return ref;
}

UString FileSpecification::GetFullPath() const
{
    if (!fValid)
        return UString();
    CFHolder<CFURLRef> parent(CFURLCreateFromFSRef(nullptr, &fParent));
    if (!parent)
        return UString();
    CFHolder<CFURLRef> item;
    if (fName.length == 0) {
        item = std::move(parent);
    } else {
        CFHolder<CFStringRef> name(HFSToCFString(fName));
        // The false argument states that the item is no directory, so the URL is built without
        // asking the disk and works for a file not yet created.
        item = CFHolder<CFURLRef>(CFURLCreateCopyAppendingPathComponent(nullptr, parent, name, false));
        if (!item)
            return UString();
    }
    CFHolder<CFStringRef> path(CFURLCopyFileSystemPath(item, kCFURLPOSIXPathStyle));
    return path ? CFToUString(path) : UString();
}

std::string FileSpecification::GetPOSIXPath() const
{
    return GetFullPath().utf8_str();
}

UString FileSpecification::GetShortPath() const
{
    return GetFullPath();
}

uint32_t FileSpecification::GetType() const
{
    const FSRef ref = DemandFSRef();
    FSCatalogInfo info{};
    ThrowIfError(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr), __LINE__);
    return info.finderInfo.fileType;
}

void FileSpecification::SetType(uint32_t type) const
{
    WriteFinderCode(&FileInfo::fileType, type);
}

void FileSpecification::SetCreator(uint32_t creator) const
{
    WriteFinderCode(&FileInfo::fileCreator, creator);
}

// The Finder information is written back as one block, so the current block is read first; SetType
// thus keeps the creator, and SetCreator the type.
void FileSpecification::WriteFinderCode(uint32_t FileInfo::*field, uint32_t code) const
{
    const FSRef ref = DemandFSRef();
    FSCatalogInfo info{};
    ThrowIfError(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr), __LINE__);
    info.finderInfo.*field = code;
    ThrowIfError(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), __LINE__);
}

bool FSRefIsValid(const FSRef& ref)
{
    return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, nullptr) == 0;
}

} // namespace Velmo
