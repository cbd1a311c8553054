#pragma once

// The versions of the MIDI frameworks the driver runs on, and the two faults of older
// versions that the driver works around.
//
// Thread: any.

#include "CFString.h"
#include "CFURL.h"
#include "MacTypes.h"

// The URL of "/System/Library/Frameworks/<name>.framework" (the caller releases it).
CFURLRef CopySystemFrameworkURL(CFStringRef frameworkName);
// The framework's packed version number; 0 (reported) when its bundle cannot be made.
UInt32 GetSystemFrameworkVersion(CFStringRef frameworkName);

class CoreMIDIProperties {
public:
    // Read on first use and kept; a result of 0 is read again next time.
    static UInt32 CoreMIDIVersion();
    static UInt32 CoreMIDIServerVersion();

    // Setup changes made from inside a notification can deadlock the server: the rack
    // configuration then runs one step per 10 ms time-out.
    static bool HasNotifyDeadlockBug();
    // A unit with fewer inputs than outputs loses its sources: the descriptor family
    // and the rack detection then publish more sources.
    static bool HasNoSourceOneDestBug();

    // The rules behind the two answers, for a pair of versions.
    static bool HasNotifyDeadlockBug(UInt32 coreMIDIVersion, UInt32 serverVersion);
    static bool HasNoSourceOneDestBug(UInt32 coreMIDIVersion, UInt32 serverVersion);

    // Forgets the versions read, so that the next question reads them again (tests
    // that change the server's version).
    static void ForgetVersions();
};
