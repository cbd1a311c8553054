#pragma once

// Platform URLs, reduced to file URLs: an immutable absolute POSIX path (raw
// bytes), counted like every CF object.
//
// Thread: any (URLs are immutable).

#include "CFBase.h"
#include "CFString.h"
#include "FileTypes.h"

struct __CFURL;
using CFURLRef = const __CFURL*;

using CFURLPathStyle = CFIndex;
enum : CFURLPathStyle { kCFURLPOSIXPathStyle = 0 };

// Null for a reference that names nothing.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const FSRef* ref);
// The URL with one more path component. Null when the component cannot be one
// path component (see FSNameToUTF8: no '/', NUL, "." or "..", nothing unpaired).
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory);
// The path as a new string; null when the path is no valid UTF-8 (such a path
// cannot be carried by a string without naming another file).
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
// True and the reference when the item at the URL exists.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* ref);
// A URL of an absolute POSIX path given as a string; null for a relative, empty or
// null path.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory);
// Our URLs are always absolute: a new reference to the same URL.
CFURLRef CFURLCopyAbsoluteURL(CFURLRef url);
CFTypeID CFURLGetTypeID();

// For our layers: a URL of an absolute path (null for a relative or empty path).
CFURLRef CFURLCreateWithPOSIXPath(const std::string& path);
