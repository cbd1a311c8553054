#pragma once

// The driver's device for the maker's FireWire audio engine: type 10, up to two
// entities, "MIDI Port" (a source and a destination) when the engine has MIDI and the
// embedded "Sync Port" (a source) when it generates time code, on which the driver
// sends MIDI time code made from the engine's clock. Matched again by the engine's
// unique id (the part after its last ':'), kept as "com_zerv_FirewireGUID".
//
// ZervOrbaMIDIDeviceMgr watches for engines and keeps one device per engine.
//
// Thread: the driver thread, for everything but FlushAll (any MIDI-server thread).

#include "IOServiceClient.h"
#include "MIDIDriverDevice.h"
#include "MTCGenerator.h"

#include <memory>
#include <mutex>
#include <vector>

class ZervOrbaMIDIDevice : public MIDIDriverDevice {
public:
    static constexpr SInt32 kAdvanceScheduleTimeMuSec = 3500;

    // Retains the service.
    ZervOrbaMIDIDevice(ZervMIDIDriver* driver, io_service_t service);
    ~ZervOrbaMIDIDevice() override;

    ZervDeviceType GetDeviceTypeID() const override { return zerv::kDeviceTypeOrba; }
    io_service_t GetIOService() const override { return fIOService; }
    void SetOutputLatency(int microseconds) override;
    // Opens the engine, makes the pipes and publishes the device.
    bool Initialize() override;
    int NumberOfMatchingPasses() const override { return 1; }
    bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) override;
    bool InitMIDIDevice() override;
    MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef driver) override;

    // The part of the engine's unique id after its last ':' (the caller releases it);
    // null when the id is missing or has no ':'.
    static CFStringRef GetGUID(io_service_t service);
    bool MatchesGUID(CFStringRef guid) const;
    bool HasTimeCode() const { return fMTCGenerator != nullptr; }

protected:
    bool MessageReceived(UInt32, UInt32, UInt32, UInt32, UInt32) override { return true; }

private:
    bool DeviceHasCorrectEndpoints(MIDIDeviceRef device);
    void AddDeviceEndpoints(MIDIDeviceRef device);
    void MapSMPTETimeInfoAddress();

    const io_service_t fIOService;
    io_connect_t fConnection = 0;
    bool fExtraServiceReference = false;
    CFHolder<CFStringRef> fGUID;
    MIDIEntityRef fMIDIEntity = 0;
    MIDIEntityRef fSyncEntity = 0;
    Byte* fTimeInfo = nullptr;
    mach_vm_address_t fTimeInfoAddress = 0;
    std::unique_ptr<MTCGenerator> fMTCGenerator;
    bool fHasMIDIPort = false;
    bool fHasTimeCode = false;
};

class ZervOrbaMIDIDeviceMgr : public IOServiceClient {
public:
    // Thread: the driver thread. Reports the engines present before it returns.
    ZervOrbaMIDIDeviceMgr(ZervMIDIDriver* driver, const char* className);
    ~ZervOrbaMIDIDeviceMgr() override;

    // Thread: any MIDI-server thread.
    void FlushAll();
    size_t DeviceCount() const;

protected:
    void ServicePublished(io_service_t service) override;
    void ServiceTerminated(io_service_t service) override;

private:
    // Guards the list against FlushAll; lock order: this lock, then a pipe's.
    mutable std::mutex fDevicesMutex;
    std::vector<ZervOrbaMIDIDevice*> fDevices;
    ZervMIDIDriver* const fDriver;
};
