/*
 * Looks resources up in the main bundle and converts the URL found into a FileSpecification by way
 * of an FSRef. A single static instance keeps the bundle reference obtained when it was built.
 */
#include "ResourceAccess.h"

#include "CFBundle.h"
#include "CFURL.h"

namespace Velmo {

class ResourceAccess::Implementation {
public:
    // The bundle comes from a Get function, so it is not owned here and must not be released.
    Implementation() : fBundle(CFBundleGetMainBundle()) {}
    virtual ~Implementation() = default;
    Implementation(const Implementation&) = delete;
    Implementation& operator=(const Implementation&) = delete;

    CFBundleRef fBundle;
    bool fHasBundleID = false;
    UString fBundleID;
};

ResourceAccess& ResourceAccess::Instance()
{
    static ResourceAccess gInstance;
    return gInstance;
}

ResourceAccess::ResourceAccess() : fImplementation(std::make_unique<Implementation>())
{
}

ResourceAccess::~ResourceAccess() = default;

bool ResourceAccess::GetBundleID(UString& out) const
{
    if (!fImplementation->fHasBundleID)
        return false;
    out = fImplementation->fBundleID;
    return true;
}

FileSpecification ResourceAccess::GetFile(const UString& name, const UString& type) const
{
    CFHolder<CFStringRef> nameString = UStringToCF(name);
    CFHolder<CFStringRef> typeString = UStringToCF(type);
    CFHolder<CFURLRef> url(CFBundleCopyResourceURL(fImplementation->fBundle, nameString, typeString, nullptr));
    FSRef ref;
    if (url && CFURLGetFSRef(url, &ref))
        return FileSpecification(ref);
    // Reached for a missing resource and for a URL that yields no FSRef; callers tell by IsValid,
    // not by an exception.
    return FileSpecification();
}

} // namespace Velmo
