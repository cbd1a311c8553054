#pragma once

// The device roots of the rack family alone, as the application installs them
// beside the other families'.

#include "DeviceRootFactory.h"
#include "MidiInterfaceRZ.h"

inline DeviceRootFactory RackDeviceRoots()
{
    DeviceRootFactory roots;
    MidiInterfaceRZ::RegisterRoots(roots);
    return roots;
}
