#pragma once

// The maker's USB MIDI interfaces other than the rack units, as the USB MIDI kernel
// service (ZervUSBService) moves their frames.
//
// HsdUnit (subclass 3) describes itself: the custom device info reply is 11 bytes,
// byte 4 the number of inputs, byte 7 the number of outputs, bit 0 of byte 9 set for
// ports named by numbers (else by letters). Pipe 0 only.
//   Output frame: [frame low byte][00] and three slices, each a port mask followed by
//   one byte per set bit (bit j = output j) in increasing order: 5 bytes when empty.
//   Input frame: [frame low byte][flags][chunks], each chunk a port mask followed by
//   one byte per set bit (bit k = input k); a chunk that does not fit goes on at byte
//   2 of the next frame. A frame with flag bit 0 set is one the host ignores unless a
//   chunk is going on (InjectIgnoredFrame sends one).
//
// SkiffwayUnit (subclass 2): ports A and B on pipes 0 and 1, plain MIDI bytes both
// ways, at most kBytesPerFrame a frame each way.
//
// What leaves an output is captured with its bus frame and its place in the frame
// (the slice for the Hsd, the byte's index for the Skiffway); what arrives at an input
// jack (InjectInput) goes to the host in the frames that follow, in order.
//
// Thread: the kernel service's frame thread for the ZervUSBFunction calls, tests from
// any other; one lock guards each unit.

#include "ZervUSBService.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hardware {

struct CapturedByte {
    int port;
    uint8_t byte;
    uint64_t frame;
    int place;
};

struct HsdUnitSettings {
    std::string model = "Hsd 5x5";
    uint8_t inputs = 5;
    uint8_t outputs = 5;
    bool numericNames = true;
    // 0: the least that carries three slices of every output (3 x outputs + 5).
    uint8_t outputFrameBytes = 0;
    // The room of one input frame (at least 3).
    size_t inputFrameBytes = ZervUSBService::kInputFrameBytes;
};

class HsdUnit : public ZervUSBFunction {
public:
    static constexpr size_t kCustomInfoBytes = 11;

    explicit HsdUnit(const HsdUnitSettings& settings);

    int32_t Subclass() const override { return 3; }
    std::string ModelName() const override { return fSettings.model; }
    uint8_t OutputFrameBytes(uint32_t pipe) const override;
    void ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, const uint8_t* bytes,
                      size_t length) override;
    size_t SendFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, uint8_t* buffer, size_t capacity) override;
    std::vector<uint8_t> CustomDeviceInfo() const override;

    void InjectInput(int port, const std::vector<uint8_t>& bytes);
    // The next input frame is {frame byte, 01, bytes...}.
    void InjectIgnoredFrame(const std::vector<uint8_t>& bytes);
    std::vector<CapturedByte> TakeOutput();

    struct Health {
        uint64_t frames = 0;
        uint64_t emptyFrames = 0; // the 5-byte frames
        uint64_t malformedFrames = 0;
    };
    Health GetHealth() const;

private:
    const HsdUnitSettings fSettings;
    mutable std::mutex fMutex;
    std::vector<std::deque<uint8_t>> fInput;
    std::deque<std::vector<uint8_t>> fIgnoredFrames;
    // The bytes of a chunk that did not fit in the last frame.
    std::vector<uint8_t> fChunkRest;
    std::vector<CapturedByte> fOutput;
    Health fHealth;
};

struct SkiffwayUnitSettings {
    std::string model = "Skiffway USB";
    uint8_t outputFrameBytes = 3;
};

class SkiffwayUnit : public ZervUSBFunction {
public:
    static constexpr size_t kPorts = 2;
    static constexpr size_t kBytesPerFrame = 3;

    explicit SkiffwayUnit(const SkiffwayUnitSettings& settings = {});

    int32_t Subclass() const override { return 2; }
    std::string ModelName() const override { return fSettings.model; }
    uint8_t OutputFrameBytes(uint32_t pipe) const override;
    void ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, const uint8_t* bytes,
                      size_t length) override;
    size_t SendFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, uint8_t* buffer, size_t capacity) override;

    // Port 0 is A, 1 is B. `bytesPerFrame` of them reach the host each frame.
    void InjectInput(int port, const std::vector<uint8_t>& bytes, size_t bytesPerFrame = kBytesPerFrame);
    std::vector<CapturedByte> TakeOutput();
    // Frames that carried more than kBytesPerFrame bytes.
    uint64_t OverfullFrames() const;

private:
    struct Pending {
        uint8_t byte;
        bool endsFrame; // the last byte this frame takes
    };
    const SkiffwayUnitSettings fSettings;
    mutable std::mutex fMutex;
    std::deque<Pending> fInput[kPorts];
    std::vector<CapturedByte> fOutput;
    uint64_t fOverfullFrames = 0;
};

// Units of these families plugged into a bus, each behind its kernel service.
// Thread: Plug and the destructor on one thread; the accessors from any.
class UsbInterfaceHardware {
public:
    static constexpr uint32_t kFirstUniqueID = 0x5A200001;

    explicit UsbInterfaceHardware(UsbBus& bus) : fBus(bus) {}
    ~UsbInterfaceHardware();
    UsbInterfaceHardware(const UsbInterfaceHardware&) = delete;
    UsbInterfaceHardware& operator=(const UsbInterfaceHardware&) = delete;

    // Each unit gets the next unique id, whatever `service` says. Return the unit's index.
    size_t PlugHsd(const HsdUnitSettings& unit, ZervUSBServiceSettings service = {});
    size_t PlugSkiffway(const SkiffwayUnitSettings& unit = {}, ZervUSBServiceSettings service = {});

    HsdUnit& Hsd(size_t index) { return *fHsd[index].unit; }
    ZervUSBService& HsdService(size_t index) { return *fHsd[index].service; }
    SkiffwayUnit& Skiffway(size_t index) { return *fSkiffway[index].unit; }
    ZervUSBService& SkiffwayService(size_t index) { return *fSkiffway[index].service; }
    size_t HsdCount() const { return fHsd.size(); }
    size_t SkiffwayCount() const { return fSkiffway.size(); }

private:
    template <class Unit>
    struct Plugged {
        std::unique_ptr<Unit> unit;
        std::unique_ptr<ZervUSBService> service;
    };
    uint32_t NextUniqueID() { return kFirstUniqueID + fPlugged++; }

    UsbBus& fBus;
    uint32_t fPlugged = 0;
    std::vector<Plugged<HsdUnit>> fHsd;
    std::vector<Plugged<SkiffwayUnit>> fSkiffway;
};

} // namespace hardware
