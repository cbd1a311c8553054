#pragma once

// The driver object: it owns the device managers and the bus-frame calibration
// manager, runs the blocking start-up, routes Send, Flush and EnableSource to the
// pipes, and keeps the set of enabled sources.
//
// The device families come in their own folders: the USB device manager and the
// bus-frame calibration manager (OsXMidiDriver/USB, issue #16) and the FireWire
// device manager (OsXMidiDriver/ZervOrba, issue #17) are created by Start and deleted
// by Stop. Until they exist the driver publishes no device, and Start and Stop do
// only their own part: the devices remembered from earlier runs are marked offline.

#include "MIDIDriverPlugIn.h"

#include <mutex>
#include <set>

class ZervMIDIDriver : public MIDIDriver {
public:
    // The factory under which the driver registers its instances; the bundle's
    // information dictionary registers the same UUID.
    static CFUUIDRef FactoryID();

    ZervMIDIDriver();
    ~ZervMIDIDriver() override;

    // Thread: the driver thread. A Start while started is a Stop and then a Start.
    OSStatus Start(MIDIDeviceListRef devices) override;
    OSStatus Stop() override;
    // Thread: any MIDI-server thread. refCon1 is the destination's output pipe, refCon2
    // its cable; a destination without a pipe gives kMIDIUnknownEndpoint.
    OSStatus Send(const MIDIPacketList* packets, void* refCon1, void* refCon2) override;
    // Destination 0 flushes every pipe of every device.
    OSStatus Flush(MIDIEndpointRef destination, void* refCon1, void* refCon2) override;
    // Remembers the source as enabled (or not) and tells its input pipe, if it has one.
    // Disabling a source that is not enabled does nothing.
    OSStatus EnableSource(MIDIEndpointRef source, bool enabled) override;

    // Thread: any. Whether the server has the source enabled (a pipe that attaches it
    // starts enabled).
    bool SourceIsEnabled(MIDIEndpointRef source) const;

private:
    bool fStarted = false;
    // Changed by EnableSource on server threads, read as pipes attach on the driver
    // thread.
    mutable std::mutex fEnabledSourcesMutex;
    std::set<MIDIEndpointRef> fEnabledSources;
};
