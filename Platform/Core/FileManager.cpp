/*
 * Implements file references as paths, with names, type and creator codes and catalog data read
 * from the file system, and replaces files in a way that leaves either the old or the new contents
 * under the name. A replacement runs from FSCreateReplacementFile through writing to either
 * FSCommitReplacementFile or FSDiscardReplacementFile; FSWriteFileAtomically does the whole
 * sequence. Type and creator codes live in extended attributes. Errors travel through errno, so
 * they are translated by StatusOfLastError before another call can overwrite them.
 */
#include "FileManager.h"

#include "CFString.h"
#include "CFStringUnits.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr const char* kTypeAttribute = "user.zerv.type";
constexpr const char* kCreatorAttribute = "user.zerv.creator";
// Both limits are needed, as they count different things: 100 characters of three UTF-8 bytes each
// are only 100 units but 300 bytes. FSNameToUTF8 checks the bytes, NameToHFS the units.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxNameUnits = 255;
// Random suffixes collide rarely; a few retries make a clash practically impossible.
constexpr int kReplacementNameAttempts = 16;
// As many links in a row as the kernel itself follows before it gives ELOOP.
constexpr int kMaxLinksFollowed = 40;
constexpr const char* kAsideSuffix = ".corrupt";
constexpr int kAsideNameCount = 999;

bool IsHighSurrogate(UniChar unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(UniChar unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// "." for a bare name: the file is in the working folder.
std::string ParentPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Gives an empty string for a path that ends in '/'.
std::string LastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // The root already ends in '/', so "/" and "a" give "/a" and not "//a".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Call it directly after the failing call; any library call in between may change errno.
OSStatus StatusOfLastError()
{
    return FSStatusFromErrno(errno);
}

// A missing or odd-sized attribute reads as code 0 with noErr, so callers cannot tell it from a
// stored 0. Other errors leave code unchanged.
OSStatus ReadCode(const std::string& path, const char* attribute, uint32_t& code)
{
    unsigned char bytes[4] = {};
    const ssize_t size = getxattr(path.c_str(), attribute, bytes, sizeof bytes);
    // No attribute, or a file system that keeps none: nothing was ever recorded.
    // Anything but four bytes (ERANGE: more) is no code of ours.
    if (size < 0 && errno != ENODATA && errno != ENOTSUP && errno != ERANGE)
        return StatusOfLastError();
    // Most significant byte first, whatever the processor's order: 01 02 03 04 gives 0x01020304.
    code = size == 4 ? (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3]
                     : 0;
    return noErr;
}

// A code as its attribute holds it: four bytes, most significant first.
std::array<unsigned char, 4> CodeBytes(uint32_t code)
{
    return {static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
            static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
}

OSStatus WriteCode(const std::string& path, const char* attribute, uint32_t code)
{
    const std::array<unsigned char, 4> bytes = CodeBytes(code);
    if (setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) != 0)
        return StatusOfLastError();
    return noErr;
}

// The codes the file at path carries, given to the open file descriptor; those
// it lacks or the file system keeps not are left out.
void CopyCodes(const std::string& path, int descriptor)
{
    // Failures are passed over on purpose: a replacement goes ahead even when the codes cannot be
    // carried along.
    for (const char* attribute : {kTypeAttribute, kCreatorAttribute}) {
        unsigned char bytes[4] = {};
        if (getxattr(path.c_str(), attribute, bytes, sizeof bytes) == sizeof bytes)
            fsetxattr(descriptor, attribute, bytes, sizeof bytes, 0);
    }
}

// An empty name is accepted and gives length 0, which is how FSGetCatalogInfo reports the root. On
// failure the length is 0 too.
bool NameToHFS(const std::string& name, HFSUniStr255& out)
{
    out.length = 0;
    if (name.empty())
        return true;
    CFHolder<CFStringRef> string(CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
    // The string is made up to the first NUL, so a name with one inside has to be refused
    // separately.
    if (!string || name.find('\0') != std::string::npos)
        return false;
    const CFIndex length = CFStringGetLength(string);
    if (length > static_cast<CFIndex>(kMaxNameUnits))
        return false;
    CFStringGetCharacters(string, CFRangeMake(0, length), out.unicode);
    out.length = static_cast<uint16_t>(length);
    return true;
}

// A folder is the root of its volume when its parent lies on another device, as at a mount point,
// or when it is its own parent. If the parent cannot be read, the answer is false.
bool IsVolumeRoot(const std::string& path, const struct stat& item)
{
    if (path == "/")
        return true;
    struct stat parent {};
    if (stat(ParentPath(path).c_str(), &parent) != 0)
        return false;
    return parent.st_dev != item.st_dev || parent.st_ino == item.st_ino;
}

// A rename is an entry in the folder, so the folder itself must be synced before the new name is
// sure to survive a power loss.
OSStatus SyncFolder(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return StatusOfLastError();
    // The status is taken before close, which could change errno.
    const OSStatus status = fsync(descriptor) == 0 ? noErr : StatusOfLastError();
    close(descriptor);
    return status;
}

// Works upwards until a folder exists, then creates the missing ones on the way back. For "/a/b/c"
// with only "/a" present, it makes "/a/b" and then "/a/b/c".
OSStatus MakeFolders(const std::string& folder)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? noErr : dirNFErr;
    if (folder != "/") {
        const OSStatus status = MakeFolders(ParentPath(folder));
        if (status != noErr)
            return status;
    }
    // EEXIST is no error, since another process may have created the folder after the stat above.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return StatusOfLastError();
    return noErr;
}

// The file a replacement must land on: a target that is a symbolic link (or a
// chain of them) is resolved, so that the rename replaces the file the link
// names and the link itself stays. A dangling link resolves to where it points.
OSStatus ResolveReplacementTarget(const std::string& path, std::string& resolved)
{
    resolved = path;
    for (int hop = 0; hop < kMaxLinksFollowed; ++hop) {
        struct stat info {};
        if (lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return noErr;
        // Some links, such as those in /proc, report size 0, so PATH_MAX is used for them. The
        // extra byte lets a complete read be told from one that was cut off.
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = readlink(resolved.c_str(), target.data(), target.size());
        if (length < 0)
            return StatusOfLastError();
        // A full buffer means the link may have grown since lstat, and its text may be incomplete.
        if (static_cast<size_t>(length) >= target.size())
            return ioErr;
        target.resize(static_cast<size_t>(length));
        // A relative target counts from the link's own folder: "/a/link" pointing to "b/c" becomes
        // "/a/b/c".
        resolved = target.front() == '/' ? target : ParentPath(resolved) + "/" + target;
    }
    return FSStatusFromErrno(ELOOP);
}

} // namespace

// Several errno values share one status, so the way back is not unique. Values not listed, ELOOP
// among them, become ioErr.
OSStatus FSStatusFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EACCES:
    case EPERM:
        return permErr;
    case EROFS:
        return wPrErr;
    case ENOSPC:
    case EDQUOT:
        return dskFulErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case EEXIST:
        return dupFNErr;
    case EBADF:
        return wrPermErr;
    case EINVAL:
        return paramErr;
    default:
        return ioErr;
    }
}

std::string FSStatusDescription(OSStatus status)
{
    switch (status) {
    case dskFulErr:
        return "the disk is full";
    case ioErr:
        return "an input/output error occurred";
    case bdNamErr:
        return "the name is not valid";
    case fnfErr:
        return "the file or folder does not exist";
    case wPrErr:
        return "the disk is write-protected";
    case dupFNErr:
        return "the name is already taken";
    case permErr:
        return "permission denied";
    case wrPermErr:
        return "the file is not open for writing";
    case dirNFErr:
        return "a folder on the path is missing or is no folder";
    case paramErr:
        return "an argument is not valid";
    default:
        return "error " + std::to_string(status);
    }
}

// Accepts only what can be exactly one path component; on false, out is empty. Surrogates must be
// paired, because CFStringToUTF8 would turn a lone one into U+FFFD and the result would name
// another file.
bool FSNameToUTF8(const UniChar* units, size_t count, std::string& out)
{
    out.clear();
    if (units == nullptr || count == 0)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (units[i] == 0 || units[i] == '/' || IsLowSurrogate(units[i]))
            return false;
        // The increment in the test steps over the low half, which the check above would otherwise
        // refuse as unpaired.
        if (IsHighSurrogate(units[i]) && (i + 1 == count || !IsLowSurrogate(units[++i])))
            return false;
    }
    CFHolder<CFStringRef> string(CFStringCreateWithCharacters(nullptr, units, static_cast<CFIndex>(count)));
    out = CFStringToUTF8(string);
    // The byte limit is tested after conversion, since a unit can take up to three bytes.
    if (out == "." || out == ".." || out.size() > kMaxNameBytes) {
        out.clear();
        return false;
    }
    return true;
}

bool FSNameToUTF8(CFStringRef name, std::string& out)
{
    const std::u16string units = CFStringCopyUnits(name);
    return FSNameToUTF8(reinterpret_cast<const UniChar*>(units.data()), units.size(), out);
}

// The reference gets the absolute path with symbolic links resolved, so the item must exist. On
// failure ref is left unchanged.
OSStatus FSPathMakeRef(const uint8_t* path, FSRef* ref, Boolean* isDirectory)
{
    if (path == nullptr || ref == nullptr || path[0] == 0)
        return paramErr;
    char* resolved = realpath(reinterpret_cast<const char*>(path), nullptr);
    if (resolved == nullptr)
        return StatusOfLastError();
    ref->path = resolved;
    // realpath allocates the buffer when given null, and the caller has to free it.
    std::free(resolved);
    if (isDirectory != nullptr) {
        struct stat info {};
        *isDirectory = stat(ref->path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return noErr;
}

// Unlike FSPathMakeRef, this keeps the path as joined: a link in the last component stays in the
// reference.
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name, TextEncoding,
                         FSRef* newRef)
{
    if (parentRef == nullptr || newRef == nullptr || parentRef->path.empty())
        return paramErr;
    std::string component;
    if (!FSNameToUTF8(name, nameLength, component))
        return bdNamErr;
    struct stat info {};
    if (stat(parentRef->path.c_str(), &info) != 0)
        return static_cast<OSErr>(StatusOfLastError());
    // Tested apart from the item, so that a parent which is a file gives dirNFErr and a missing
    // item gives fnfErr.
    if (!S_ISDIR(info.st_mode))
        return dirNFErr;
    const std::string path = JoinPath(parentRef->path, component);
    if (stat(path.c_str(), &info) != 0)
        return static_cast<OSErr>(StatusOfLastError());
    newRef->path = path;
    return noErr;
}

// Each output is optional, and only the fields chosen in whichInfo are written. Outputs are filled
// in order, so after an error some of them may already be set.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSRef* parentRef)
{
    if (ref == nullptr || ref->path.empty() || ref->path[0] != '/')
        return paramErr;
    struct stat info {};
    if (stat(ref->path.c_str(), &info) != 0)
        return static_cast<OSErr>(StatusOfLastError());
    if (outName != nullptr) {
        const std::string name = ref->path == "/" ? std::string() : LastComponent(ref->path);
        if (!NameToHFS(name, *outName))
            return bdNamErr;
    }
    if (catalogInfo != nullptr) {
        if ((whichInfo & kFSCatInfoNodeFlags) != 0)
            catalogInfo->nodeFlags = S_ISDIR(info.st_mode) ? kFSNodeIsDirectoryMask : 0;
        if ((whichInfo & kFSCatInfoParentDirID) != 0) {
            struct stat parent {};
            const bool hasParent = stat(ParentPath(ref->path).c_str(), &parent) == 0;
            const auto number = static_cast<uint32_t>(parent.st_ino);
            // A volume root reports fsRtParID as its parent. For other items the inode number is
            // cut to 32 bits; if it is then not above fsRtParID, or the parent cannot be read, 2
            // stands in so that the item is not taken for a root.
            catalogInfo->parentDirID =
                IsVolumeRoot(ref->path, info) ? fsRtParID : (hasParent && number > fsRtParID ? number : 2);
        }
        if ((whichInfo & kFSCatInfoFinderInfo) != 0) {
            catalogInfo->finderInfo = FileInfo{0, 0};
            OSStatus status = ReadCode(ref->path, kTypeAttribute, catalogInfo->finderInfo.fileType);
            if (status == noErr)
                status = ReadCode(ref->path, kCreatorAttribute, catalogInfo->finderInfo.fileCreator);
            if (status != noErr)
                return static_cast<OSErr>(status);
        }
    }
    if (parentRef != nullptr)
        parentRef->path = ParentPath(ref->path);
    return noErr;
}

// Only the Finder information is ever stored; other bits are accepted without effect. The type is
// written first, so an error on the creator leaves the new type in place.
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo)
{
    if (ref == nullptr || ref->path.empty() || catalogInfo == nullptr)
        return paramErr;
    struct stat info {};
    if (stat(ref->path.c_str(), &info) != 0)
        return static_cast<OSErr>(StatusOfLastError());
    if ((whichInfo & kFSCatInfoFinderInfo) == 0)
        return noErr;
    OSStatus status = WriteCode(ref->path, kTypeAttribute, catalogInfo->finderInfo.fileType);
    if (status == noErr)
        status = WriteCode(ref->path, kCreatorAttribute, catalogInfo->finderInfo.fileCreator);
    return static_cast<OSErr>(status);
}

// On success the caller owns the open file and must end with commit or discard. On failure file is
// null, temporaryPath is empty and no temporary file remains.
OSStatus FSCreateReplacementFile(const std::string& linkedPath, std::string& temporaryPath, std::FILE*& file)
{
    file = nullptr;
    temporaryPath.clear();
    if (linkedPath.empty() || linkedPath.back() == '/')
        return bdNamErr;
    std::string targetPath;
    if (const OSStatus status = ResolveReplacementTarget(linkedPath, targetPath); status != noErr)
        return status;
    mode_t mode = 0666;
    bool replacesExisting = false;
    struct stat target {};
    if (stat(targetPath.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode))
            return paramErr;
        // Renaming over a file needs write permission only on its folder, so without this check a
        // read-only file would be replaced.
        if (access(targetPath.c_str(), W_OK) != 0)
            return StatusOfLastError();
        mode = target.st_mode & 07777;
        replacesExisting = true;
    }
    std::random_device source;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    for (int attempt = 0; attempt < kReplacementNameAttempts; ++attempt) {
        // The temporary file is placed beside the target because rename works only within one file
        // system.
        std::string candidate = targetPath + ".tmp-";
        for (int i = 0; i < 6; ++i)
            candidate.push_back("0123456789abcdef"[digit(source)]);
        // O_EXCL makes creation fail if the name exists, so a file of another process is never
        // opened; only that case leads to another attempt.
        const int descriptor = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return StatusOfLastError();
        }
        // The umask applies only to new files; a replaced file keeps its own
        // mode, type and creator.
        if (replacesExisting) {
            // open applied the umask to the mode, which could have removed bits the old file had;
            // fchmod sets them exactly.
            fchmod(descriptor, mode);
            CopyCodes(targetPath, descriptor);
        }
        file = fdopen(descriptor, "w+b");
        if (file == nullptr) {
            // The error is saved before close and unlink can change errno.
            const OSStatus status = StatusOfLastError();
            close(descriptor);
            unlink(candidate.c_str());
            return status;
        }
        temporaryPath = candidate;
        return noErr;
    }
    return dupFNErr;
}

// With a non-null file, the stream is closed and the temporary file either renamed or removed, so
// the caller must not discard it afterwards. The path must be the one given to
// FSCreateReplacementFile; its links are resolved again here.
OSStatus FSCommitReplacementFile(std::FILE* file, const std::string& temporaryPath, const std::string& linkedPath)
{
    if (file == nullptr)
        return paramErr;
    std::string targetPath;
    OSStatus status = ResolveReplacementTarget(linkedPath, targetPath);
    // fflush hands the buffered bytes to the kernel and fsync brings them to the disk. Both must
    // precede the rename, or a crash could leave the name on incomplete contents.
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0)
        status = StatusOfLastError();
    // fclose stands first in the condition so that the stream is closed even after an earlier
    // error, whose status is then kept.
    if (std::fclose(file) != 0 && status == noErr)
        status = StatusOfLastError();
    if (status == noErr && std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
        status = StatusOfLastError();
    if (status != noErr) {
        unlink(temporaryPath.c_str());
        return status;
    }
    // The rename has already happened here, so an error from this step does not mean the old file
    // is still in place.
    return SyncFolder(ParentPath(targetPath));
}

// Accepts a null file or an empty path, and skips the matching step.
void FSDiscardReplacementFile(std::FILE* file, const std::string& temporaryPath)
{
    if (file != nullptr)
        std::fclose(file);
    if (!temporaryPath.empty())
        unlink(temporaryPath.c_str());
}

OSStatus FSSetFileTypeAndCreator(std::FILE* file, uint32_t type, uint32_t creator)
{
    if (file == nullptr)
        return paramErr;
    // Works on the open file, so the codes can be set on a replacement before the commit makes it
    // visible. They override those copied from the old file.
    for (const auto& [attribute, code] : {std::pair{kTypeAttribute, type}, std::pair{kCreatorAttribute, creator}}) {
        const std::array<unsigned char, 4> bytes = CodeBytes(code);
        if (fsetxattr(fileno(file), attribute, bytes.data(), bytes.size(), 0) != 0)
            return StatusOfLastError();
    }
    return noErr;
}

// Creates missing parent folders first. Until the rename in the commit, a failure leaves an
// existing file as it was.
OSStatus FSWriteFileAtomically(const std::string& path, const std::string& bytes)
{
    OSStatus status = MakeFolders(ParentPath(path));
    if (status != noErr)
        return status;
    std::string temporaryPath;
    std::FILE* file = nullptr;
    status = FSCreateReplacementFile(path, temporaryPath, file);
    if (status != noErr)
        return status;
    // Empty bytes skip fwrite and produce an empty file.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        status = StatusOfLastError();
        FSDiscardReplacementFile(file, temporaryPath);
        // A short write need not set errno, so noErr is turned into ioErr and the failure is not
        // lost.
        return status == noErr ? ioErr : status;
    }
    return FSCommitReplacementFile(file, temporaryPath, path);
}

// Moves the file away under a free name and reports that name; asidePath is empty on failure.
OSStatus FSKeepFileAside(const std::string& path, std::string& asidePath)
{
    asidePath.clear();
    if (path.empty())
        return paramErr;
    for (int number = 1; number <= kAsideNameCount; ++number) {
        // For "setup" the names tried are "setup.corrupt", "setup.corrupt-2" and so on up to
        // "setup.corrupt-999".
        const std::string candidate = path + kAsideSuffix + (number == 1 ? std::string() : "-" + std::to_string(number));
        // The file system refuses to replace an existing name, so no earlier file is
        // lost even when another process keeps a file aside at the same moment.
        int result = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system that cannot refuse: check first, then rename.
            struct stat existing {};
            if (lstat(candidate.c_str(), &existing) == 0)
                continue;
            result = std::rename(path.c_str(), candidate.c_str());
        }
        if (result == 0) {
            asidePath = candidate;
            return noErr;
        }
        // Only a taken name leads to the next number. Other errors, such as a missing source file,
        // would repeat for every candidate.
        if (errno != EEXIST)
            return StatusOfLastError();
    }
    return dupFNErr;
}
