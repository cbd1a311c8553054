#pragma once

// The sync boxes in the MIDI setup. A box is no USB or FireWire device: it is MIDI
// equipment on a DIN port of a rack unit, so the setup knows it only as the external
// device that a user declares with the setup tool, connected both ways to that port.
// Whichever way the rack units are attached (directly or through the driver), the
// boxes are declared here.
//
// Thread: any.

#include "CoreMIDI.h"

#include <cstddef>
#include <string>

namespace hardware {

// The name of the description's box n (from 0): "Digital Brasca", then
// "Digital Brasca 2", ...
std::string SyncBoxDeviceName(size_t n);

// Declares a box hanging on the DIN port whose interface endpoints are source and
// destination: the external device `name` of the box's maker and model, with one
// entity whose source and destination name the port's endpoints and are named by
// them. A box declared before, in this run or an earlier one, is found again by the
// connection of source and not declared twice. Returns the box's device; 0 when an
// endpoint is missing or the setup refuses the device.
MIDIDeviceRef DeclareSyncBox(const std::string& name, MIDIEndpointRef source, MIDIEndpointRef destination);

} // namespace hardware
