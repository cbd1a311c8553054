#pragma once

// The base of every device the driver publishes: it ties one piece of hardware to
// one MIDI device object. It finds the device the MIDI setup remembers from an
// earlier run (offline, of the same type, accepted by the family) or creates a new
// one, writes its device type and icon, keeps the device's pipes, and marks the
// device online or offline. Its messages and time-outs arrive on the driver thread
// (RunLoopMessageClient).
//
// What a family provides: MessageReceived, GetDeviceTypeID, GetIOService,
// Initialize, NumberOfMatchingPasses, MatchesMIDIDevice and CreateMIDIDevice (which
// makes the device with MIDIDeviceCreate under a name from CreateBoxNameCFString and
// answers it without adding it to the setup). It may override SetOutputLatency,
// Cleanup, InitMIDIDevice (calling this one first) and InitExistingMIDIDevice.
//
// Thread: the driver thread, for everything.

#include "DriverConstants.h"
#include "MIDIPipe.h"
#include "RunLoopMessageClient.h"

#include "CoreMIDI.h"
#include "IOKitLib.h"
#include "MIDIDriver.h"
#include "RCObject.h"

#include <vector>

class ZervMIDIDriver;

class MIDIDriverDevice : public RunLoopMessageClient {
public:
    // Made on the current run loop (the driver thread's).
    explicit MIDIDriverDevice(ZervMIDIDriver* driver);
    ~MIDIDriverDevice() override;

    virtual ZervDeviceType GetDeviceTypeID() const = 0;
    virtual io_service_t GetIOService() const = 0;
    virtual void SetOutputLatency(int microseconds);
    // Opens the hardware; false gives the device up.
    virtual bool Initialize() = 0;
    // Marks the device offline, detaches every pipe from its endpoints (both
    // directions), ends the pipes and lets them go.
    virtual void Cleanup();
    virtual int NumberOfMatchingPasses() const = 0;
    // Whether the family takes the remembered device in this pass (from 1).
    virtual bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) = 0;
    // Matches a remembered device or creates and adds a new one, and writes its type
    // and icon. The device stays offline until the family sets it online.
    virtual bool InitMIDIDevice();
    virtual MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef driver) = 0;
    // Called by InitMIDIDevice for a remembered device.
    virtual bool InitExistingMIDIDevice();

    void SetOnline(bool online);
    void StopPipes();
    void FlushAll();
    MIDIDeviceRef MIDIDevice() const { return fMIDIDevice; }

    // The remembered device the family takes, or 0: of the driver's devices, in each
    // pass the first that is offline, of this type and accepted by the family.
    MIDIDeviceRef MatchToExistingMIDIDevice();

    // The device's icon in the driver bundle's resources, by type (type 9 by its
    // numbers of sources and destinations, type 10 by its model); a type without an
    // icon, or an icon that cannot be found, leaves the image as it was.
    static void SetDeviceIcon(MIDIDeviceRef device, SInt32 type);
    // For the rack interfaces only: names no editor application while the unit is
    // absent.
    static void ClearEditorAppProperty(MIDIDeviceRef device, SInt32 type);

    // A new string (the caller releases it) that no device of the setup bears: the
    // name itself, else the name followed by " #2", " #3", ...; null when none is
    // free.
    CFStringRef CreateBoxNameCFString(CFStringRef name) const;
    // False when any device of the setup (online or offline, any driver) has this
    // name, letter case and canonically equivalent characters aside.
    bool DeviceNameIsUnique(CFStringRef name) const;
    // A new device of the maker named after its model (CreateBoxNameCFString), not yet
    // in the setup; 0 (reported) when it cannot be made.
    MIDIDeviceRef CreateDeviceOfModel(MIDIDriverRef driver, CFStringRef model) const;
    // Removes every entity of the device, the last first.
    void RemoveAllEntitiesFromDevice(MIDIDeviceRef device) const;

protected:
    std::vector<RCPtr<MIDIInputPipe>> fInputPipes;
    std::vector<RCPtr<MIDIOutputPipe>> fOutputPipes;
    MIDIDeviceRef fMIDIDevice = 0;
    ZervMIDIDriver* const fDriver;
};
