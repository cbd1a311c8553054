#pragma once

// The kernel side of the I/O registry (IOKitLib.h), for the simulated kernel
// services: publishing a service makes it visible to matching and to publish
// notifications; terminating it sends terminate notifications and drops it from
// matching.
//
// Thread: any.

#include "IOKitLib.h"

#include <string>
#include <vector>

// `classChain`: the service's class, then its superclasses, most derived first. The
// properties are copied (their values retained). Returns the service with one
// reference for the caller, who keeps it until after IOKitTerminateService.
io_service_t IOKitPublishService(const std::vector<std::string>& classChain, const std::string& name,
                                 CFDictionaryRef properties);
// KERN_INVALID_ARGUMENT for a service that is unknown or already terminated.
kern_return_t IOKitTerminateService(io_service_t service);
