#pragma once

// Bundles: the application's own (the main bundle) and bundle folders created from
// their URL (a driver plug-in's bundle), plus the system frameworks that platform
// libraries stand in for.
//
// The main bundle is reduced to its resources folder: $TEMPOLARIS_RESOURCES, else
// <folder of the executable>/../Resources (an empty variable counts as unset),
// looked up at each call; its identifier is the console's.
//
// A bundle folder holds "Info.plist" (an XML property list whose root is a dict: the
// information dictionary; "CFBundleIdentifier" names the bundle) and "Resources/".
// Creating a bundle twice from one folder gives the same object; every bundle created
// stays known by its identifier for the rest of the run.
//
// A system framework, "/System/Library/Frameworks/<Name>.framework", exists only when
// a platform library of this process registered <Name>: its version number and its
// data symbols are then those of that library.
//
// Thread: any.

#include "CFBase.h"
#include "CFDictionary.h"
#include "CFString.h"
#include "CFURL.h"
#include "MacTypes.h"

struct __CFBundle;
using CFBundleRef = __CFBundle*;

// The main bundle; it lives for the whole run and is never released.
CFBundleRef CFBundleGetMainBundle();
// A bundle created before (or the main bundle) with this identifier, not retained; null
// when none.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
// The bundle of a bundle folder or a registered system framework (the caller
// releases it); null when the URL names neither. A folder whose Info.plist is
// missing or unreadable still makes a bundle, without information.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL);
// The bundle's identifier, not retained; null when it has none.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
// The information dictionary, not retained; null when the bundle has none.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
// A value of the information dictionary, not retained; null when absent.
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// A system framework's packed version (major in the top byte, then the minor and
// bug-fix digits, the release stage and the pre-release number), as its library
// answers it; 0 for other bundles.
UInt32 CFBundleGetVersionNumber(CFBundleRef bundle);
// The address of a data symbol of a framework's library; null for other bundles and
// for names the library does not define.
void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);
// The URL of <resources>/<name>.<type> (<resources>/<name> when type is null or
// empty) when that item exists, else null. A name or type holding '/', NUL or
// "..", is refused, so a resource never lies outside the folder. Subfolders are not supported: a non-empty subDirName gives null.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
CFTypeID CFBundleGetTypeID();

// For platform libraries that stand in for a system framework: from now on
// "/System/Library/Frameworks/<name>.framework" is a bundle whose version number is
// what `version` answers (asked at each call) and whose data symbols are those of the
// library that holds the function `anySymbolOfLibrary` (a function: a program may keep
// its own copy of a library's data, but never of its code).
void CFBundleRegisterSystemFramework(const char* name, UInt32 (*version)(), const void* anySymbolOfLibrary);
