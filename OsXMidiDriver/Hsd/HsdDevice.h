#pragma once

// The driver's device for the maker's USB MIDI interfaces that describe themselves
// (the kernel service's subclass 3): the custom device info gives the numbers of
// inputs and outputs and whether ports are named "Port 1".. or "Port A"... The
// device (type 9, the registry name of the unit as its model) has one entity per
// port and is configured once, when the bus-frame clock is first calibrated.
//
// Thread: the driver thread.

#include "USBMIDIDevice.h"

class HsdInputPipe;

class HsdDevice : public USBMIDIDevice {
public:
    static constexpr size_t kCustomInfoBytes = 11;

    HsdDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
              BusFrameCalibratorMgr* calibrationManager);
    ~HsdDevice() override;

    ZervDeviceType GetDeviceTypeID() const override { return zerv::kDeviceTypeHsd; }
    // Reads the unit's ports and makes its pipes; a failed power registration throws
    // ThrownError -108.
    bool Initialize() override;
    int NumberOfMatchingPasses() const override { return 2; }
    bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) override;
    bool InitMIDIDevice() override;
    MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef driver) override;
    bool DeviceDoneConfiguring() const override { return fConfigured; }

    // The remembered device has an entity per published port, each with its source
    // and destination where this unit publishes them (extra endpoints tolerated).
    bool MatchesMIDIDeviceCharacteristics(MIDIDeviceRef device) const;

protected:
    bool MessageReceived(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) override;

private:
    bool GetDeviceCharacteristics(Byte& inputs, Byte& outputs, bool& numericNames);
    bool DeviceHasCorrectEndpoints(MIDIDeviceRef device) const;
    bool AddDeviceEndpoints(MIDIDeviceRef device) const;
    size_t EntityCount() const { return fPublishedSources > fPublishedDestinations ? fPublishedSources : fPublishedDestinations; }

    bool fConfigured = false;
    Byte fNumInputs = 0;
    Byte fNumOutputs = 0;
    bool fNumericPortNames = false;
    Byte fPublishedSources = 0;
    Byte fPublishedDestinations = 0;
};
