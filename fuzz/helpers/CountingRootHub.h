#pragma once

// A root hub published in the registry whose frame counter counts on by one per
// millisecond of host time, and the bus-frame calibrator of a driver pipe on it:
// what the driver's USB pipes need when a fuzz target feeds them by hand.

#include "BusFrameCalibrator.h"
#include "DriverHostTime.h"
#include "IOKitRegistry.h"

#include <memory>

namespace fuzz {

class CountingRootHub {
public:
    CountingRootHub()
    {
        IOKitServiceDescription hub;
        hub.classChain = {"IOUSBRootHubDevice", "IOUSBDevice", "IOService"};
        hub.busFrames = std::make_shared<Frames>();
        service_ = IOKitPublishService(hub);
        calibrator_ = RCPtr<BusFrameCalibrator>(new BusFrameCalibrator(nullptr, service_));
    }

    const RCPtr<BusFrameCalibrator>& calibrator() const { return calibrator_; }

private:
    class Frames : public IOKitBusFrameSource {
    public:
        IOReturn GetBusFrameNumber(uint64_t* frame, uint64_t* hostTime) override
        {
            *hostTime = MIDIGetCurrentHostTime();
            *frame = *hostTime / 1'000'000;
            return kIOReturnSuccess;
        }
    };

    io_service_t service_ = 0;
    RCPtr<BusFrameCalibrator> calibrator_;
};

} // namespace fuzz
