#pragma once

// The driver object: it owns the device managers and the bus-frame calibration
// manager, runs the blocking start-up, routes Send, Flush and EnableSource to the
// pipes, and keeps the set of enabled sources and of the MIDI devices its devices
// have claimed.
//
// Start creates the bus-frame calibration manager, the FireWire device manager
// (OsXMidiDriver/ZervOrba) and the USB device manager (OsXMidiDriver/USB), in that
// order; Stop deletes the USB device manager and then the FireWire one, the
// destructor the calibration manager.

#include "MIDIPipe.h"
#include "MIDIDriverPlugIn.h"

#include <memory>
#include <mutex>
#include <set>

class BusFrameCalibratorMgr;
class USBMIDIDeviceManager;
class ZervOrbaMIDIDeviceMgr;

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

    // Thread: the driver thread. A MIDI device that one of the driver's devices has
    // bound is not matched by another, even while it is still offline.
    void ClaimDevice(MIDIDeviceRef device);
    void ReleaseDevice(MIDIDeviceRef device);
    bool IsDeviceClaimed(MIDIDeviceRef device) const;

    // How long Start waits for the USB devices to configure.
    static constexpr double kBlockingStartupSeconds = 5.0;

private:
    void DeleteDeviceManagers();

    bool fStarted = false;
    // Swapped under the lock, so a Flush of every pipe never meets a manager on its
    // way out; deleted outside it.
    std::mutex fManagersMutex;
    std::unique_ptr<USBMIDIDeviceManager> fUSBManager;
    std::unique_ptr<ZervOrbaMIDIDeviceMgr> fFWManager;
    std::unique_ptr<BusFrameCalibratorMgr> fCalibrationManager;
    std::set<MIDIDeviceRef> fClaimedDevices;
    // Changed by EnableSource on server threads, read as pipes attach on the driver
    // thread.
    mutable std::mutex fEnabledSourcesMutex;
    std::set<MIDIEndpointRef> fEnabledSources;
};
