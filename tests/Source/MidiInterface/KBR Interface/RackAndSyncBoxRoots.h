#pragma once

// The device roots of both families, as the application installs them.

#include "DeviceRootFactory.h"
#include "MidiInterfaceKBR.h"
#include "RackDeviceRoots.h"

inline DeviceRootFactory RackAndSyncBoxRoots()
{
    DeviceRootFactory roots = RackDeviceRoots();
    MidiInterfaceKBR::RegisterRoots(roots);
    return roots;
}
