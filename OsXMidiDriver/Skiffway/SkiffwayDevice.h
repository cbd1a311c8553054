#pragma once

// The driver's device for the maker's two-port USB MIDI interface (the kernel
// service's subclass 2): type 8, model "Skiffway USB", entities "Port A" and "Port B"
// of one source and one destination each. Each port has a USB pipe pair of its own
// (A pipe 0, B pipe 1) carrying plain MIDI bytes: input is stamped with the start of
// the bus frame its first byte came in, output leaves at most 3 bytes a frame with a
// running status that never times out. Configured once, at the first calibration.
//
// Thread: the driver thread; the pipes' work on their own threads.

#include "USBMIDIDevice.h"
#include "USBPipes.h"

#include "MIDIInputParser.h"

class SkiffwayInputPipe : public USBInputPipe {
public:
    static constexpr size_t kListBytes = 512;

    SkiffwayInputPipe(io_connect_t connection, RCPtr<BusFrameCalibrator> calibrator, UInt32 pipeNumber);

    // Thread: the pipe's. The bytes of bus frame `frame`.
    void HandleRead(const Byte* bytes, size_t length, UInt64 frame) override;

protected:
    // Input that names no frame arrived in the frame now going on.
    UInt64 PlainNotificationFrame() const override;

private:
    MIDIInputParser fParser;
    RCPtr<BusFrameCalibrator> fCalibrator;
};

class SkiffwayOutputProcessor : public SingleQueueProcessor {
public:
    static constexpr size_t kMostBytesPerFrame = 3;

    // The frame number and its start are not used: what is due before the frame's end
    // goes, up to three bytes.
    size_t PrepareOutput(Byte* buffer, size_t capacity, UInt64 frame, UInt64 frameStart, UInt64 frameEnd) override;
};

class SkiffwayDevice : public USBMIDIDevice {
public:
    static constexpr int kPorts = 2;

    SkiffwayDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                   BusFrameCalibratorMgr* calibrationManager);
    ~SkiffwayDevice() override;

    ZervDeviceType GetDeviceTypeID() const override { return zerv::kDeviceTypeSkiffway; }
    bool Initialize() override;
    int NumberOfMatchingPasses() const override { return 1; }
    // The USB identity and the same location.
    bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) override;
    bool InitMIDIDevice() override;
    MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef driver) override;
    bool DeviceDoneConfiguring() const override { return fConfigured; }

protected:
    bool MessageReceived(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) override;

private:
    static bool DeviceHasCorrectEndpoints(MIDIDeviceRef device);
    static bool AddDeviceEndpoints(MIDIDeviceRef device);

    bool fConfigured = false;
};
