#pragma once

// Names every part of the driver shares.

#include "CFString.h"

#include "ZervIdentifiers.h"

// The private run-loop mode of the blocking start-up: only the sources and timers
// added to it run while Start waits for the USB devices to configure.
inline const CFStringRef kStartupBlockingCFRunLoopMode = CFSTR("ZervDriverBlockingStartupMode");

// The driver bundle's identifier; its information dictionary and the device icons are
// found through it.
inline const CFStringRef kDriverBundleIdentifier = CFSTR(zerv::kDriverIdentifier);

// The device types the driver publishes, written as "com_zerv_DeviceType".
using ZervDeviceType = zerv::DeviceType;
