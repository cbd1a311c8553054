#pragma once

// The USB families' common device and their manager.
//
// USBMIDIDeviceManager watches the registry for the maker's USB MIDI kernel service,
// makes one device per unit of a supported kind, keeps them, removes them when their
// service goes, and counts those not yet configured, so that the driver's start-up can
// wait for them. USBMIDIDevice opens the unit's user client, gets a bus-frame
// calibrator, reads the unit's device info and marks its MIDI device with the USB
// identity properties.
//
// Thread: the driver thread, for everything but FlushAll (any MIDI-server thread,
// which reaches only the pipes).

#include "BusFrameCalibrator.h"
#include "IOServiceClient.h"
#include "MIDIDriverDevice.h"
#include "ZervUSBInterface.h"

#include <mutex>
#include <vector>

class USBMIDIDeviceManager;

class USBMIDIDevice : public MIDIDriverDevice {
public:
    // The value of "USBVendorProduct": the vendor in the upper half, the product below.
    static constexpr SInt32 kVendorProduct = (SInt32{ZervUSB::kVendorID} << 16) | ZervUSB::kProductID;

    // Retains the service.
    USBMIDIDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                  BusFrameCalibratorMgr* calibrationManager);
    ~USBMIDIDevice() override;

    // Opens the user client, gets a calibrator and reads the device info; false, with
    // the failing call reported, gives the device up. Families call it first.
    bool Initialize() override;
    // As the base, then "USBVendorProduct" and "USBLocationID".
    bool InitMIDIDevice() override;
    // The remembered device carries this vendor and product, in either byte order of
    // each half.
    bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) override;
    io_service_t GetIOService() const override { return fService; }
    // Stops and lets go of the pipes, leaves the calibrator, closes the connection and
    // drops the extra service reference; only what was taken is given back, and a
    // second call does nothing more.
    void Cleanup() override;
    // The family has configured the unit and set it online.
    virtual bool DeviceDoneConfiguring() const = 0;

    const ZervUSB::DeviceInfo& DeviceInfo() const { return fDevInfo; }

protected:
    // For the families configured once, at the first calibration: message 1 while
    // not configured runs InitMIDIDevice; a failure takes the device out and answers
    // false (the device is deleted). Every other message answers true.
    bool ConfigureWhenCalibrated(UInt32 type, bool& configured);
    // The last steps of their configuration: the schedule-ahead time, online, and the
    // manager told. False (reported) when the property cannot be set.
    bool FinishConfiguration(SInt32 advanceScheduleTimeMuSec);
    USBMIDIDeviceManager* const fManager;
    const io_service_t fService;
    io_connect_t fConnection = 0;
    BusFrameCalibrator* fCalibrator = nullptr;
    BusFrameCalibratorMgr* const fCalibrationManager;
    ZervUSB::DeviceInfo fDevInfo{};

private:
    bool fExtraServiceReference = false;
};

class USBMIDIDeviceManager : public IOServiceClient {
public:
    // Thread: the driver thread. Scans the units present before it returns.
    USBMIDIDeviceManager(ZervMIDIDriver* driver, BusFrameCalibratorMgr* calibrationManager);
    ~USBMIDIDeviceManager() override;

    // A family that gives up on its unit takes itself out (and then deletes itself).
    void RemoveDevice(USBMIDIDevice* device);
    // A family whose unit is configured and online.
    void DeviceDoneConfiguring(USBMIDIDevice* device);
    // Runs the run loop in the blocking start-up's mode for at most `seconds` while any
    // device is still configuring.
    void BlockToConfigureDevices(CFTimeInterval seconds);
    // Thread: any MIDI-server thread.
    void FlushAll();
    USBMIDIDevice* GetDeviceAtLocationID(UInt32 locationID) const;
    int UnconfiguredCount() const { return fUnconfiguredCount; }
    // The driver thread's run loop, on which the devices get their notifications.
    CFRunLoopRef RunLoop() const { return fRunLoop.get(); }
    size_t DeviceCount() const { return fDevices.size(); }

protected:
    void ServicePublished(io_service_t service) override;
    void ServiceTerminated(io_service_t service) override;

private:
    void UseDevice(io_service_t service);
    void LowerUnconfiguredCount();

    // Guards the list: Flush(0) walks it from a MIDI-server thread and holds the lock
    // while it flushes, so a device taken out of the list under the lock is no longer
    // flushed and may be deleted. Lock order: this lock, then a pipe's.
    mutable std::mutex fDevicesMutex;
    std::vector<USBMIDIDevice*> fDevices;
    ZervMIDIDriver* const fDriver;
    BusFrameCalibratorMgr* const fCalibrationManager;
    int fUnconfiguredCount = 0;
    CFHolder<CFRunLoopRef> fRunLoop;
};
