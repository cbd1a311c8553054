#pragma once

// Declares the sync boxes of USB rack hardware in the MIDI setup once the driver has
// published the rack units they hang on: a MIDI client of the hardware's process
// watches the setup, and when the device of a box's rack unit is online with an
// entity for the box's DIN port (its "com_zerv_PortNumber"), the box is declared on
// that entity's endpoints (DeclareSyncBox). Each box is declared once per run; a box
// of an earlier run is found again by its connections, which the driver keeps when
// it publishes the unit again.
//
// The rack unit's device is the one of the unit's type and identity word, as the
// driver publishes them ("com_zerv_DeviceType", "com_zerv_GSDriverData").
//
// Thread: made on any thread while the MIDI server runs; the setup is watched from the
// main loop. Destroyed, if at all, on that thread and before the server stops.

#include "CoreMIDI.h"
#include "HardwareDescription.h"

#include <mutex>
#include <string>
#include <vector>

namespace hardware {

class UsbRackHardware;

class UsbSyncBoxDeclarer {
public:
    // The boxes of the description hang on the links of hardware made from it.
    UsbSyncBoxDeclarer(UsbRackHardware& hardware, const HardwareDescription& description);
    ~UsbSyncBoxDeclarer();
    UsbSyncBoxDeclarer(const UsbSyncBoxDeclarer&) = delete;
    UsbSyncBoxDeclarer& operator=(const UsbSyncBoxDeclarer&) = delete;

    size_t BoxCount() const { return fBoxes.size(); }
    // The external device of box n, 0 until it is declared.
    MIDIDeviceRef Device(size_t n) const;

private:
    struct Box {
        size_t link;
        int32_t port;
        std::string name;
        MIDIDeviceRef device = 0;
    };

    static void SetupChanged(const MIDINotification* message, void* refCon);
    // Declares each box not declared yet whose port is published.
    void DeclarePublished();
    // The endpoints of port on the online device of link's unit; false while there is none.
    bool FindPort(size_t link, int32_t port, MIDIEndpointRef& source, MIDIEndpointRef& destination);

    UsbRackHardware& fHardware;
    mutable std::mutex fMutex; // guards fBoxes' devices
    std::vector<Box> fBoxes;
    MIDIClientRef fClient = 0;
};

} // namespace hardware
