#include "UsbBus.h"

#include "HostTime.h"
#include "IOKitRegistry.h"

#include <algorithm>
#include <chrono>

namespace hardware {

namespace {

// A frame thread that fell behind (a busy machine) plays every frame it missed, as a
// bus never loses one; this far ahead the counter has jumped and only the frame now
// due is played.
constexpr uint64_t kFramesOfAJump = 10'000;

std::chrono::steady_clock::time_point AtHostTime(uint64_t hostTime)
{
    // Host time and the steady clock are both CLOCK_MONOTONIC in nanoseconds.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(hostTime));
}

} // namespace

// The hub's frame clock as its USB device interface reports it; it outlives the bus
// while a driver still holds the interface, and then reports the hub gone.
class HubFrames : public IOKitBusFrameSource {
public:
    explicit HubFrames(std::shared_ptr<UsbBusClock> clock) : fClock(std::move(clock)) {}
    IOReturn GetBusFrameNumber(uint64_t* frame, uint64_t* hostTime) override
    {
        if (!fAttached.load())
            return kIOReturnNotAttached;
        fClock->Read(*frame, *hostTime);
        return kIOReturnSuccess;
    }
    void Detach() { fAttached.store(false); }

private:
    std::shared_ptr<UsbBusClock> fClock;
    std::atomic<bool> fAttached{true};
};

UsbBus::UsbBus(const UsbBusSettings& settings)
    : fClock(std::make_shared<UsbBusClock>(settings.clock)), fLocationID(settings.locationID)
{
    IOKitServiceDescription hub;
    hub.classChain = {"IOUSBRootHubDevice", "IOUSBHubDevice", "IOUSBDevice", "IOService"};
    hub.name = "Root Hub Simulation";
    if (settings.offersDeviceInterface) {
        fFrames = std::make_shared<HubFrames>(fClock);
        hub.busFrames = fFrames;
    }
    fRootHub = IOKitPublishService(hub);
    fThread = std::thread([this] { Run(); });
}

UsbBus::~UsbBus()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fStop = true;
    }
    fWake.notify_all();
    fThread.join();
    if (fFrames)
        fFrames->Detach();
    IOKitTerminateService(fRootHub);
    IOObjectRelease(fRootHub);
}

uint32_t UsbBus::NextLocationID()
{
    return fLocationID | (fNextPort.fetch_add(1) << 20);
}

void UsbBus::Attach(UsbBusDevice* device)
{
    std::lock_guard<std::mutex> lock(fMutex);
    fDevices.push_back(device);
}

void UsbBus::Detach(UsbBusDevice* device)
{
    std::lock_guard<std::mutex> lock(fMutex);
    std::erase(fDevices, device);
}

void UsbBus::Run()
{
    uint64_t next = fClock->FrameAt(AudioGetCurrentHostTime()) + 1;
    std::unique_lock<std::mutex> lock(fMutex);
    while (!fStop) {
        fWake.wait_until(lock, AtHostTime(fClock->FrameStart(next)));
        if (fStop)
            break;
        const uint64_t current = fClock->FrameAt(AudioGetCurrentHostTime());
        if (static_cast<int64_t>(current - next) < 0) {
            // Woken early, or the counter jumped back: wait for the next frame.
            if (static_cast<int64_t>(next - current) > 1)
                next = current + 1;
            continue;
        }
        uint64_t first = next;
        if (current - next >= kFramesOfAJump) {
            fSkippedFrames += current - next;
            first = current;
        }
        for (uint64_t frame = first; frame <= current; ++frame) {
            for (UsbBusDevice* device : fDevices)
                device->PlayFrame(frame);
        }
        next = current + 1;
    }
}

} // namespace hardware
