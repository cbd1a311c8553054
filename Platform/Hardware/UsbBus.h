#pragma once

// One simulated USB bus: its root hub, published in the I/O registry with the USB
// device interface that reports its frame clock (UsbBusClock), and the bus's frame
// thread, which at the start of every 1 ms frame lets each device attached to the
// bus do that frame's work (its kernel service moving data to and from its unit).
//
// Lifetime: devices detach before the bus goes; the destructor stops the thread and
// terminates the hub.

#include "UsbBusClock.h"

#include "IOKitLib.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hardware {

class HubFrames;

class UsbBusDevice {
public:
    virtual ~UsbBusDevice() = default;
    // Thread: the bus's frame thread, at the start of the frame. Frames come in order;
    // a thread that fell behind catches up, and a counter that jumped is followed.
    virtual void PlayFrame(uint64_t frame) = 0;
};

struct UsbBusSettings {
    UsbBusClockSettings clock;
    // False: the hub offers no USB device interface, so nothing can read its frames.
    bool offersDeviceInterface = true;
    uint32_t locationID = 0xFA000000;
};

class UsbBus {
public:
    explicit UsbBus(const UsbBusSettings& settings = {});
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    UsbBusClock& Clock() { return *fClock; }
    io_service_t RootHub() const { return fRootHub; }
    // A location id for the next device plugged into the hub.
    uint32_t NextLocationID();

    // Thread: any but the frame thread. Detach returns once a frame in progress has
    // been played.
    void Attach(UsbBusDevice* device);
    void Detach(UsbBusDevice* device);

    // Frames the frame thread skipped because the counter jumped ahead.
    uint64_t SkippedFrames() const { return fSkippedFrames.load(); }

private:
    void Run();

    std::shared_ptr<UsbBusClock> fClock;
    std::shared_ptr<HubFrames> fFrames; // null when the hub offers no device interface
    const uint32_t fLocationID;
    std::atomic<uint32_t> fNextPort{1};
    io_service_t fRootHub = 0;
    // Guards the devices and is held while a frame is played; fStop under it too.
    std::mutex fMutex;
    std::condition_variable fWake;
    std::vector<UsbBusDevice*> fDevices;
    bool fStop = false;
    std::atomic<uint64_t> fSkippedFrames{0};
    std::thread fThread; // started last
};

} // namespace hardware
