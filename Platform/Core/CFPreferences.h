#pragma once

// Application preferences: per application, a set of keys with typed values
// (dictionaries, numbers and strings), persisted as one XML file per
// application, "<application id>.xml" in the configuration folder
// (ConfigurationFolder.h).
//
// Values are read from the file on the first use of an application in the
// process, changed in memory by CFPreferencesSetAppValue and written back by
// CFPreferencesAppSynchronize, which first re-reads the file, so keys this
// process did not change keep what other writers stored.
//
// The file is written atomically (a temporary file beside it, flushed to disk,
// renamed into place). It is read defensively: a file that is no well-formed
// preferences document gives no values, a key whose value is malformed is
// dropped while the other keys are kept, and in both cases the file is first
// renamed to "<application id>.xml.corrupt" (or, when that name is taken,
// "<application id>.xml.corrupt-2", ...; see FSKeepFileAside) so that nothing is
// silently overwritten; a file that cannot be renamed is never written over.
// Strings and keys holding characters that XML cannot carry
// (control characters other than tab, line feed and carriage return) are not
// written to the file.
//
// Thread: any; one lock guards every application's values.

#include "CFBase.h"
#include "CFString.h"

using CFPropertyListRef = CFTypeRef;

// The application the process is: the main bundle's identifier.
extern const CFStringRef kCFPreferencesCurrentApplication;

// A new reference to the value under key (the caller releases it), or null when
// there is none. Dictionaries come back as stored: do not change them.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// Stores a copy of value (dictionaries are copied deeply) under key; a null value
// removes the key. Values of another type than dictionary, number or string are
// refused, and so are keys (also inside dictionaries, where the entry is left out)
// holding a surrogate without its other half: they have no text form of their own. Nothing reaches the file before CFPreferencesAppSynchronize.
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
// Merges the changes of this process into the file and reloads it. False when
// the file could not be written, or is unreadable and could not be set aside;
// the changes then stay pending for the next call.
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);
