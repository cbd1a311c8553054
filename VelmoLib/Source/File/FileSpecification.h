#pragma once

// Velmo::FileSpecification: a file-system location given as a parent folder plus
// a name, so that it can name an item that does not exist yet (a save target).
// A plain value, copied whole.
//
// Names become path components only when they are one: a name holding '/' or
// NUL, "." or "..", an unpaired surrogate, or more than 255 bytes in UTF-8 names
// nothing (GetFSRef and Exists answer false, GetFullPath is empty), so a name
// can never reach another file than the one it spells. For the same reason a
// name longer than 255 units is kept cut to 255 units (GetName) but the
// specification is not valid.
//
// Platform failures of DemandFSRef, GetType, SetType and SetCreator are logged
// ("OSStatus error %08X, file:%s line:%d\n") and thrown as the status, a long
// (as the framework throws every platform status); the other queries answer
// false or an empty path instead.
// Thread: main thread only.

#include "FileTypes.h"
#include "UString.h"

#include <cstdint>
#include <string>

struct FileInfo;

namespace Velmo {

class FileSpecification {
public:
    // Invalid, empty name.
    FileSpecification();
    explicit FileSpecification(const FSRef& ref);
    // The item called name (its first 255 units) inside the item folder names;
    // valid when folder's reference can be obtained.
    FileSpecification(const FileSpecification& folder, const UString& name);

    // The file specification of the item ref names: its parent and its name; the root
    // of a volume keeps its own reference and an empty name. Invalid with an
    // empty name when the item cannot be found.
    void InitFromFSRef(const FSRef& ref);

    // Valid, a non-empty name, and the parent still exists.
    bool IsValid() const;
    UString GetName() const;
    // False when invalid; with an empty name the stored reference; otherwise the
    // reference of the named item, true only when that item exists.
    bool GetFSRef(FSRef& out) const;
    bool Exists() const;
    // Exists and is no directory.
    bool IsFile() const;
    // As GetFSRef, but throws: fnfErr (-43) for an invalid specification, the
    // platform's status when the item cannot be found.
    FSRef DemandFSRef() const;
    // The parent's path with the name appended, or empty for an invalid
    // specification or a path that cannot be carried by a UString.
    UString GetFullPath() const;
    std::string GetPOSIXPath() const;
    UString GetShortPath() const;
    // The Finder file type (0 when none is recorded).
    uint32_t GetType() const;
    void SetType(uint32_t type) const;
    void SetCreator(uint32_t creator) const;

private:
    // Reads the Finder information, changes one code and writes it back.
    void WriteFinderCode(uint32_t FileInfo::*field, uint32_t code) const;

    bool fValid;
    FSRef fParent;
    HFSUniStr255 fName;
};

// True when the reference still names an existing item.
bool FSRefIsValid(const FSRef& ref);

} // namespace Velmo
