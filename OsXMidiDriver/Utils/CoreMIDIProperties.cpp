/*
 * Finds a system framework's bundle by path, reads its packed version and compares it with fixed
 * thresholds to answer whether a workaround is needed. The questions without parameters fetch both
 * versions through an atomic cache and pass them to the two-argument forms, which hold the rules.
 */
#include "CoreMIDIProperties.h"

#include "Assertions.h"

#include "CFBundle.h"

#include <atomic>
#include <string>

namespace {

constexpr UInt32 kNotifyDeadlockFixedVersion = 0x20008000;
constexpr UInt32 kNoSourceOneDestFixedVersion = 0x15108000;

std::atomic<UInt32> sCoreMIDIVersion{0};
std::atomic<UInt32> sCoreMIDIServerVersion{0};

UInt32 CachedVersion(std::atomic<UInt32>& cache, const char* framework)
{
    UInt32 version = cache.load();
    // Zero stands for both "not read yet" and "read failed", so a failure is not kept. Threads
    // that meet here at once may each do the lookup; no lock is held.
    if (version == 0) {
        version = GetSystemFrameworkVersion(CFSTR(framework));
        cache.store(version);
    }
    return version;
}

} // namespace

CFURLRef CopySystemFrameworkURL(CFStringRef frameworkName)
{
    const std::string path = "/System/Library/Frameworks/" + CFStringToUTF8(frameworkName) + ".framework";
    CFHolder<CFStringRef> pathString(CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8));
    if (!pathString) {
        ReportFailedCheck("pathString.Get()");
        return nullptr;
    }
    return CFURLCreateWithFileSystemPath(nullptr, pathString.get(), kCFURLPOSIXPathStyle, true);
}

UInt32 GetSystemFrameworkVersion(CFStringRef frameworkName)
{
    CFHolder<CFURLRef> url(CopySystemFrameworkURL(frameworkName));
    // A null URL gives a null bundle, so the one check below covers both failures.
    CFHolder<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
    if (!bundle) {
        ReportFailedCheck("bundle.Get()");
        return 0;
    }
    return CFBundleGetVersionNumber(bundle.get());
}

UInt32 CoreMIDIProperties::CoreMIDIVersion()
{
    return CachedVersion(sCoreMIDIVersion, "CoreMIDI");
}

UInt32 CoreMIDIProperties::CoreMIDIServerVersion()
{
    return CachedVersion(sCoreMIDIServerVersion, "CoreMIDIServer");
}

bool CoreMIDIProperties::HasNotifyDeadlockBug(UInt32 coreMIDIVersion, UInt32 serverVersion)
{
    // One older framework is enough, and a version of 0 from a failed read counts as older. The
    // pair 0x16008000, 0x16008000 answers true here but false in HasNoSourceOneDestBug.
    return coreMIDIVersion < kNotifyDeadlockFixedVersion || serverVersion < kNotifyDeadlockFixedVersion;
}

bool CoreMIDIProperties::HasNoSourceOneDestBug(UInt32 coreMIDIVersion, UInt32 serverVersion)
{
    return coreMIDIVersion < kNoSourceOneDestFixedVersion || serverVersion < kNoSourceOneDestFixedVersion;
}

bool CoreMIDIProperties::HasNotifyDeadlockBug()
{
    return HasNotifyDeadlockBug(CoreMIDIVersion(), CoreMIDIServerVersion());
}

bool CoreMIDIProperties::HasNoSourceOneDestBug()
{
    return HasNoSourceOneDestBug(CoreMIDIVersion(), CoreMIDIServerVersion());
}

void CoreMIDIProperties::ForgetVersions()
{
    sCoreMIDIVersion.store(0);
    sCoreMIDIServerVersion.store(0);
}
