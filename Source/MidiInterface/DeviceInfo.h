#pragma once

#include <cstdint>

// The record a device root reports: device type, cable counts and the CoreMIDI
// unique ID of the device (or of the external device standing for a sync box).
// MidiPort::DeviceInfo names this type.
struct MidiPortDeviceInfo {
    uint32_t type = 0;
    uint32_t numSources = 0;
    uint32_t numDests = 0;
    int32_t uniqueID = 0;
};
