#pragma once

// Velmo::ResourceAccess: the one access point to the application bundle's
// resources; it turns a resource name and type into a file specification.
// Thread: main thread only; Instance() itself may be called from any thread.

#include "FileSpecification.h"
#include "UString.h"

#include <memory>

namespace Velmo {

class ResourceAccess {
public:
    // The one ResourceAccess, created on first use and destroyed at exit.
    static ResourceAccess& Instance();

    ResourceAccess(const ResourceAccess&) = delete;
    ResourceAccess& operator=(const ResourceAccess&) = delete;
    ~ResourceAccess();

    // True and the identifier when one is held; otherwise false and out is
    // unchanged. Nothing sets one, so callers fall back to their defaults.
    bool GetBundleID(UString& out) const;
    // The file specification of the bundle resource "<name>.<type>", or an invalid
    // specification when the bundle holds none (or the name would leave the
    // resources folder).
    FileSpecification GetFile(const UString& name, const UString& type) const;

    class Implementation;

private:
    ResourceAccess();

    std::unique_ptr<Implementation> fImplementation;
};

} // namespace Velmo
