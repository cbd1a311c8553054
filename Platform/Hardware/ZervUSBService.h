#pragma once

// The maker's USB MIDI kernel service for one unit, simulated: its entry in the I/O
// registry (class "com_zerv_driver_ZervUSBService" with its version, subclass and
// unique id, below the unit's USB device and interface, below the bus's root hub),
// its user client of type 'USB ' and what the unit behind it does on every bus frame.
//
// User client, selectors (structures only):
//   0 device info: out 16 bytes; the unique id at 4, the location id at 8 (both
//     32-bit, host order), the bytes per frame of output pipes 0 and 1 at 14 and 15.
//   1 custom device info: in the two bytes {24, 01}; out the unit's reply, cut to the
//     room given (units that describe themselves only).
//   2 start input, 3 stop input: in the 32-bit pipe number.
//   4 write output: in {u64 first frame, u8 pipe, u8 frame count (0-2), per frame
//     {u8 byte count, u8 frame byte}, the frames' bytes from offset 14}; out the
//     packed 12-byte {u32 status, u64 frame}: status 0 when placed, the frame the first
//     of them went into. A first frame that has begun or passed goes into the next
//     free frame; every frame's frame byte (an offset into its bytes, FF for none) is
//     patched with the low byte of the frame actually used. Frames further ahead than
//     kMostFramesAhead, or refused by a fault switch, give status kIOReturnNoSpace
//     and are dropped.
// Notifications go to the port registered for (type 0, reference = pipe number):
//   id 1: {u64 first frame at 24, u8 chunk count at 33, up to three u8 chunk sizes at
//     34, the chunks from 37}, chunk i belonging to frame first + i;
//   id 0 (the plain form): {u8 byte count at 25, the bytes from 26}, one chunk.
// A notification that finds the port's queue full is dropped and counted: the bus
// never waits for a driver.
//
// Thread: any, unless a function says otherwise. The user client's calls come on the
// driver's threads; PlayFrame on the bus's frame thread.

#include "UsbBus.h"

#include "IOKitLib.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hardware {

// What the kernel service asks of the unit behind it.
class ZervUSBFunction {
public:
    virtual ~ZervUSBFunction() = default;

    // The kind of unit ("com_zerv_driver_ZervUSB_Subclass"): 1 rack interface.
    virtual int32_t Subclass() const = 0;
    virtual std::string ModelName() const = 0;
    // Bytes per bus frame of output pipe 0 or 1.
    virtual uint8_t OutputFrameBytes(uint32_t pipe) const = 0;
    // The frame thread plays a frame at its time or, when the machine held it up, late
    // among the frames it missed; `frameStartNs` is the host time at which the frame
    // began on the bus, so that what a unit does in a frame never depends on when the
    // frame was played.
    // Thread: the frame thread. A frame the host wrote to the pipe, at its frame.
    virtual void ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, const uint8_t* bytes,
                              size_t length) = 0;
    // Thread: the frame thread, only while the host reads the pipe. The unit's input of
    // this frame (at most `capacity` bytes); 0 when it has none.
    virtual size_t SendFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, uint8_t* buffer,
                             size_t capacity) = 0;
    // The reply to the custom device info request (selector 1); none when empty.
    virtual std::vector<uint8_t> CustomDeviceInfo() const { return {}; }
};

struct ZervUSBServiceSettings {
    uint32_t uniqueID = 1;
    int32_t kextVersion = 2;
    // Overrides the subclass the unit reports (tests of services the driver leaves alone).
    int32_t subclass = 0;
    // Notifications of id 1, batching up to this many frames (1-3), or id 0.
    bool plainNotifications = false;
    uint32_t framesPerNotification = 3;
    // False: the service hangs in the registry without the USB device above it.
    bool belowRootHub = true;
    // Fewer than 16: the device info comes back cut short (a hostile kernel).
    size_t deviceInfoBytes = 16;
};

class ZervUSBService : public UsbBusDevice {
public:
    static constexpr uint32_t kUserClientType = 0x55534220; // 'USB '
    static constexpr uint64_t kMostFramesAhead = 64;
    static constexpr size_t kInputFrameBytes = 64;

    // Plugged in at once.
    ZervUSBService(UsbBus& bus, ZervUSBFunction& function, const ZervUSBServiceSettings& settings);
    ~ZervUSBService() override;
    ZervUSBService(const ZervUSBService&) = delete;
    ZervUSBService& operator=(const ZervUSBService&) = delete;

    // Publishes the entries again (a replug keeps the unique id) or terminates them;
    // an unplugged unit's connections answer kIOReturnNotAttached.
    void Plug();
    void Unplug();
    bool IsPlugged() const;
    io_service_t Service() const;
    uint32_t LocationID() const { return fLocationID; }

    // Fault switch: the next `count` writes are refused with status kIOReturnNoSpace.
    void RefuseWrites(int count);
    // A notification sent as it stands to the port of the pipe (a hostile kernel).
    bool SendRawNotification(uint32_t pipe, const std::vector<uint8_t>& message);

    uint64_t DroppedNotifications() const { return fDroppedNotifications.load(); }
    // How often the host started and stopped the input of a pipe.
    uint64_t InputStarts(uint32_t pipe) const;
    uint64_t InputStops(uint32_t pipe) const;
    uint64_t RefusedWrites() const;
    // Writes whose first frame had begun, moved to a later frame.
    uint64_t LateWrites() const;

    void PlayFrame(uint64_t frame) override;

    struct Core;

private:
    class UserClient;

    void SendPending(uint32_t pipe);

    UsbBus& fBus;
    ZervUSBFunction& fFunction;
    const ZervUSBServiceSettings fSettings;
    const uint32_t fLocationID;
    std::shared_ptr<Core> fCore;
    // The entries published while plugged: device, interface, service.
    std::vector<io_service_t> fEntries;
    // Used by the frame thread only: chunks waiting for their notification.
    struct PendingInput {
        uint64_t firstFrame = 0;
        uint32_t chunks = 0;
        uint8_t sizes[3] = {};
        uint8_t bytes[3 * kInputFrameBytes] = {};
        size_t length = 0;
    };
    PendingInput fPending[2];
    std::atomic<uint64_t> fDroppedNotifications{0};
};

} // namespace hardware
