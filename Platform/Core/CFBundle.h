#pragma once

// The application bundle, reduced to its resources folder:
// $TEMPOLARIS_RESOURCES, else <folder of the executable>/../Resources (an empty
// variable counts as unset). The folder is looked up at each call.
//
// Thread: any.

#include "CFBase.h"
#include "CFString.h"
#include "CFURL.h"

struct __CFBundle;
using CFBundleRef = __CFBundle*;

// The main bundle; it lives for the whole run and is never released.
CFBundleRef CFBundleGetMainBundle();
// The bundle's identifier, not retained: the console's reverse-DNS identifier.
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
// The URL of <resources>/<name>.<type> (<resources>/<name> when type is null or
// empty) when that item exists, else null. A name or type holding '/', NUL or
// "..", is refused, so a resource never lies outside the folder. Subfolders are not supported: a non-empty subDirName gives null.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
CFTypeID CFBundleGetTypeID();
