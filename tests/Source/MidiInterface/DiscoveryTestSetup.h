#pragma once

// The MIDI setup of discovery tests: a driver that owns hand-made devices,
// rack-like devices with the properties discovery reads, and external devices
// declared and connected as the user would declare a sync box.

#include "CoreMIDI.h"
#include "InProcessMIDIDriver.h"
#include "MIDIDriver.h"
#include "MidiMgr.h"
#include "RackAttachment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace discovery_test {

// Owns the devices a test makes; publishes nothing by itself.
class HandMadeDevicesDriver : public InProcessMIDIDriver {
public:
    // Registers a fresh driver with the server.
    static HandMadeDevicesDriver* Register();
    // Unregisters it (its devices stay, offline) and drops the creator's reference.
    void Unregister();

    // A device with a control entity (port 0) of one source and one
    // destination and a second entity (port 1) alike. type < 0 leaves the
    // device-type property out.
    MIDIDeviceRef AddDevice(SInt32 type, const char* name = "Hand-made Rack");

private:
    std::string identity_;
};

SInt32 UniqueID(MIDIObjectRef object);
void SetOffline(MIDIObjectRef device, bool offline);
void Rename(MIDIObjectRef object, const char* name);
// The source or destination of a device's entity index.
MIDIEndpointRef EntitySource(MIDIDeviceRef device, ItemCount entity);
MIDIEndpointRef EntityDestination(MIDIDeviceRef device, ItemCount entity);

// An external device with one entity of one source and one destination.
struct ExternalDevice {
    MIDIDeviceRef device = 0;
    SInt32 deviceID = 0;
    SInt32 sourceID = 0;      // of its external source
    SInt32 destinationID = 0; // of its external destination
};
ExternalDevice DeclareExternalDevice(const char* name, const char* manufacturer, const char* model);

// A sync box as the user declares it.
ExternalDevice DeclareSyncBox(const char* name = "Studio Sync");

// The connection property of an interface endpoint: one ID, or a list.
void ConnectTo(MIDIEndpointRef endpoint, SInt32 id);
void ConnectToData(MIDIEndpointRef endpoint, const std::vector<uint8_t>& data);
// The four bytes of an ID, most significant first.
std::vector<uint8_t> BigEndianID(SInt32 id);

// The emulated units of types 3, 5 and 6, unpaced, registered under identity
// and published; null (after a test failure) when they did not appear.
hardware::RackAttachment* AttachEmulatedUnits(const char* identity);
void DetachEmulatedUnits(hardware::RackAttachment* units, const char* identity);

// Opens the manager from a run of the main loop, as the application's launch
// handler does, so the test's own runs of the loop are the outermost ones.
// False when Open did not return.
bool OpenFromTheLoop(MidiMgr& manager);

} // namespace discovery_test
