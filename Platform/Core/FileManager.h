#pragma once

// The File Manager subset the framework needs: file references made from paths
// and names, catalog queries (parent, name, node flags, Finder type and creator)
// and the replacement files through which saves reach the disk whole or not at all.
//
// Finder type and creator live in the extended attributes "user.zerv.type" and
// "user.zerv.creator" (four bytes each, most significant first) where the file
// system supports them. Every failure is reported as a status; none is hidden.
//
// Thread: any; nothing here keeps state.

#include "CFBase.h"
#include "CFString.h"
#include "FileTypes.h"

#include <cstdint>
#include <cstdio>
#include <string>

using OSErr = int16_t;
using OSStatus = int32_t;
using TextEncoding = uint32_t;
using UniCharCount = unsigned long;

// Results: 0 on success, -50 (paramErr) for a missing argument, otherwise one of
// these. (0 and -50 are named by the status headers of the other layers.)
enum : OSStatus {
    dskFulErr = -34,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    posErr = -40,
    wPrErr = -44,
    fnfErr = -43,
    dupFNErr = -48,
    permErr = -54,
    wrPermErr = -61,
    dirNFErr = -120,
};

inline constexpr TextEncoding kTextEncodingUnknown = 0xFFFF;

using FSCatalogInfoBitmap = uint32_t;
enum : FSCatalogInfoBitmap {
    kFSCatInfoNone = 0,
    kFSCatInfoParentDirID = 0x00000004,
    kFSCatInfoNodeFlags = 0x00000002,
    kFSCatInfoFinderInfo = 0x00000800,
};

// The parent directory number of the root of a volume (here "/" and every mount point).
inline constexpr uint32_t fsRtParID = 1;
inline constexpr uint16_t kFSNodeIsDirectoryMask = 0x0010;

// The Finder information of a file: the two four-character codes.
struct FileInfo {
    uint32_t fileType;
    uint32_t fileCreator;
};

struct FSCatalogInfo {
    uint16_t nodeFlags;
    // 1 (fsRtParID) for the root of a volume; otherwise a number of the parent
    // folder that is never 1 and has no other meaning.
    uint32_t parentDirID;
    FileInfo finderInfo;
};

// The status for an errno value of a failed file operation.
OSStatus FSStatusFromErrno(int errnoValue);
// A short lower-case phrase saying what a failure status means, for messages
// ("permission denied"); "error <status>" for a status without one.
std::string FSStatusDescription(OSStatus status);

// True when the UTF-16 units form a name that can be one path component: not
// empty, ".", or "..", no '/' or NUL, no unpaired surrogate, at most 255 bytes
// in UTF-8. The UTF-8 form is written to out.
bool FSNameToUTF8(const UniChar* units, size_t count, std::string& out);
bool FSNameToUTF8(CFStringRef name, std::string& out);

// A reference to the existing item at path (made absolute, symbolic links and
// "." / ".." resolved). fnfErr when it does not exist. isDirectory may be null.
OSStatus FSPathMakeRef(const uint8_t* path, FSRef* ref, Boolean* isDirectory);

// A reference to the existing item called name inside the folder parentRef.
// bdNamErr for a name FSNameToUTF8 refuses, fnfErr when the item does not exist,
// dirNFErr when parentRef is no folder. textEncodingHint is ignored.
OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                         TextEncoding textEncodingHint, FSRef* newRef);

// The catalog facts of the item selected by whichInfo; outName (the last path
// component; empty for "/") and parentRef (the folder holding the item; "/" for
// "/") are filled when not null. kFSCatInfoNone only checks that the item exists.
// bdNamErr when the name is no valid UTF-8 or longer than 255 units.
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfo,
                       HFSUniStr255* outName, FSRef* parentRef);

// Writes the facts selected by whichInfo; only kFSCatInfoFinderInfo is stored,
// the other bits are ignored. A file system without user extended attributes
// gives a failure status.
OSErr FSSetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo);

// Replacement files: a save writes its new content into a fresh file beside the
// target and renames it over the target only when everything was written.
//
// FSCreateReplacementFile makes "<targetPath>.tmp-XXXXXX" (new, empty, readable
// and writable, mode 0666 less the umask, or the target's mode when it exists)
// and opens it. It refuses with permErr a target that exists but may not be
// written, so a replacement never overrides a write-protected file. A
// replacement of an existing file takes over its file type and creator (best
// effort, as the file system keeps them), so that whatever writes a file anew
// leaves it identified as it was. A target that is a symbolic link (or a chain
// of them) is resolved, here and at the commit: the file the link names is
// replaced atomically and the link stays a link; a dangling link is resolved to
// where it points, a loop of links refused.
OSStatus FSCreateReplacementFile(const std::string& targetPath, std::string& temporaryPath, std::FILE*& file);
// Flushes the file to disk and closes it, renames it over the target and flushes
// the folder. On any failure the temporary file is removed, the target is left
// as it was and the status is returned. The file is closed in every case.
OSStatus FSCommitReplacementFile(std::FILE* file, const std::string& temporaryPath, const std::string& targetPath);
// Closes and removes the temporary file; the target is left as it was.
void FSDiscardReplacementFile(std::FILE* file, const std::string& temporaryPath);

// Gives the open file a file type and creator, as FSSetCatalogInfo records
// them; a replacement file carries them over the target when it is committed.
// A file system without user extended attributes gives a failure status.
OSStatus FSSetFileTypeAndCreator(std::FILE* file, uint32_t type, uint32_t creator);

// Writes bytes to path through a replacement file, creating the folder that
// holds path (and its missing parents) first.
OSStatus FSWriteFileAtomically(const std::string& path, const std::string& bytes);

// Sets a file that could not be read aside, so that the next save cannot destroy
// what it held: renames it to the first free name of "<path>.corrupt",
// "<path>.corrupt-2", ... "<path>.corrupt-999", never replacing a file kept
// aside earlier, and gives that name in asidePath. On failure (no free name,
// or the rename failed) the file stays where it was, asidePath is empty and the
// status is returned: the caller must then not write over the file.
OSStatus FSKeepFileAside(const std::string& path, std::string& asidePath);
