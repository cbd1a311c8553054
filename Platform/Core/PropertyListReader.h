#pragma once

// Reads an XML property list (a bundle's Info.plist) into platform objects:
// dict -> CFDictionary, array -> CFArray, string -> CFString, integer -> CFNumber
// (64-bit), real -> CFNumber (double), true/false -> CFBoolean. Anything else (data,
// date, malformed numbers, a dict key without a value) makes the whole file unreadable.
//
// Thread: any.

#include "CFBase.h"

#include <string>

using CFPropertyListRef = CFTypeRef;

// The root object (the caller releases it), or null with the reason in `error`.
CFPropertyListRef ReadPropertyListFile(const std::string& path, std::string& error);
