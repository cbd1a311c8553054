#pragma once

// The USB side of a rack interface: one USB link carrying the MIDI of the unit behind
// ports 1-8 and, when two are networked, of the unit behind ports 9-16, as the USB
// MIDI kernel service (ZervUSBService) moves it frame by frame.
//
// Output (pipe 0), one frame of B bytes: bytes 0 to B-3 are the byte stream, in
// which F5 n selects cable n for the bytes after it and FF is filler; byte B-2 counts
// the frames (one more each, wrapping); byte B-1 is the low byte of the bus frame.
// Cable 0 reaches the units' control logic and, as "All Cables", every port's output
// (1-16, the network port 17 and the ADAT port 99); cable n reaches port n. Each port's
// output jack drains at the MIDI wire rate (3125 bytes a second) from a buffer that the
// link watches: a byte that finds kPortBufferBytes waiting is an overflow.
//
// Input (pipe 0): a frame is the low byte of its bus frame and then the byte stream,
// with F5 n before bytes of another cable (n below 16): the units' control replies on
// cable 0, paced at the wire rate unless pacing is off, and the MIDI arriving at the
// ports' input jacks (InjectPortInput) on their cables.
//
// The modern unit behind ports 1-8 carries the computer's cables to its DIN ports as
// its routing grid says (RackDinPorts), and a sync box plugged into one of its DIN
// ports (PlugSyncBox) hears what is routed there and answers on the cables routed
// back from it, both ways at the DIN wire's time; while paced the box also sends its
// sync status and time code on its own.
//
// Thread: the kernel service's frame thread for the ZervUSBFunction calls; tests from
// any other. One lock guards the whole link.

#include "LegacyRackUnit.h"
#include "MidiWirePacer.h"
#include "RackDinPorts.h"
#include "RackUnit.h"
#include "RackUnitMemoryStore.h"
#include "SyncBox.h"
#include "ZervUSBService.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hardware {

// The unit at one position of a link.
struct RackLinkUnit {
    enum class Kind { kNone, kModern, kLegacy };
    Kind kind = Kind::kNone;
    RackUnitType modernType = RackUnitType::kSync;
    RackUnitIdentity identity;
    LegacyRackType legacyType = LegacyRackType::kType1;

    static RackLinkUnit Modern(RackUnitType type, const RackUnitIdentity& identity);
    static RackLinkUnit Legacy(LegacyRackType type);
};

struct RackUsbLinkSettings {
    RackLinkUnit ports1To8;
    RackLinkUnit ports9To16;
    // B, the bytes of an output frame (the kernel service's device info).
    uint8_t outputFrameBytes = 64;
    bool paced = true;
    // Thread: the frame thread. The memory of the modern unit behind ports 1-8 after
    // control traffic changed it (RackUnitMemory::image).
    std::function<void(std::vector<uint8_t> image)> memoryChanged;
};

class RackUsbLink : public ZervUSBFunction {
public:
    static constexpr size_t kPortBufferBytes = 256;
    static constexpr int32_t kCables = 100; // 0-16, 17, 99

    explicit RackUsbLink(const RackUsbLinkSettings& settings);
    ~RackUsbLink() override;
    RackUsbLink(const RackUsbLink&) = delete;
    RackUsbLink& operator=(const RackUsbLink&) = delete;

    int32_t Subclass() const override { return 1; }
    std::string ModelName() const override;
    uint8_t OutputFrameBytes(uint32_t pipe) const override;
    void ReceiveFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, const uint8_t* bytes,
                      size_t length) override;
    size_t SendFrame(uint32_t pipe, uint64_t frame, uint64_t frameStartNs, uint8_t* buffer, size_t capacity) override;

    // Puts the store's memory of `unit` into the modern unit behind ports 1-8.
    void LoadMemory(RackUnitMemoryStore& store, size_t unit);

    // Under the link's lock: the modern unit at a position (0: ports 1-8, 1: ports
    // 9-16), or the older one; a position without such a unit is skipped.
    void WithUnit(size_t position, const std::function<void(RackUnit&)>& action);
    void WithLegacyUnit(size_t position, const std::function<void(LegacyRackUnit&)>& action);

    // Plugs box into DIN port port (1-16) of the modern unit behind ports 1-8; false
    // when there is no such unit or a box is there already. memoryChanged (the frame
    // thread) gets the box's memory image after the traffic changed it.
    bool PlugSyncBox(int32_t port, std::unique_ptr<SyncBox> box,
                     std::function<void(std::vector<uint8_t> image)> memoryChanged = {});
    // Under the link's lock: the box on DIN port port; skipped when there is none.
    void WithSyncBox(int32_t port, const std::function<void(SyncBox&)>& action);

    // MIDI arriving at the input jack of port 1-15: byte k has fully arrived at
    // firstByteStartNs + (k + 1) x spacingNs (the wire rate unless given).
    void InjectPortInput(int32_t port, const std::vector<uint8_t>& bytes, uint64_t firstByteStartNs,
                         uint64_t spacingNs = MidiWirePacer::kNanosPerByte);

    // Every MIDI byte of the output stream (no selects, no fillers), in stream order,
    // with the host time it leaves its port's jack (port 1's for All Cables).
    struct WireByte {
        int32_t cable; // the cable it came on (0: All Cables)
        uint8_t byte;
        uint64_t frame;
        size_t position;      // its place among the frame's stream bytes
        uint64_t frameTimeNs; // when the frame reached the unit
        uint64_t leavesJackNs;
    };
    void StartCapture();
    // What was captured since the last take; the capture goes on until StopCapture.
    std::vector<WireByte> TakeCapture();
    void StopCapture();

    struct Health {
        uint64_t frames = 0;
        uint64_t counterGaps = 0;
        uint64_t frameByteMismatches = 0;
        uint64_t malformedFrames = 0;
        uint64_t portOverflows = 0;
        size_t mostBufferedBytes = 0; // the fullest any port's buffer got
        uint64_t droppedInput = 0;    // input on cables the stream cannot select
        uint64_t controlBytes = 0;    // bytes that reached the units' control logic
    };
    Health GetHealth() const;

private:
    class Box;
    struct Port {
        uint64_t freeAtNs = 0; // when its jack has sent everything it holds
    };
    struct InputByte {
        uint8_t byte;
        uint64_t readyNs;
    };
    // Cables the input stream can select (F5 n takes n below 16).
    static constexpr int32_t kInputCables = 16;

    // `positions`: where in the frame's stream each byte was.
    void DeliverLocked(int32_t cable, const std::vector<uint8_t>& bytes, const std::vector<size_t>& positions,
                       uint64_t frame, uint64_t nowNs);
    // The time the byte leaves the port's jack, 0 when its buffer overflowed.
    uint64_t LoadPortLocked(int32_t port, uint64_t nowNs);
    void QueueRepliesLocked(std::vector<RackPacket> replies, uint64_t nowNs);
    // The modern unit behind ports 1-8, null when that position has none.
    RackUnit* RoutedUnitLocked();
    // MIDI on computer cable 1-16 through the routing grid of the unit behind ports 1-8.
    void RouteFromComputerLocked(RackUnit& unit, int32_t cable, const std::vector<uint8_t>& bytes, uint64_t nowNs);
    // What the box on port said at nowNs, onto the cables routed back from it.
    void QueueFromBoxLocked(RackUnit& unit, int32_t port, const std::vector<SyncBoxPacket>& packets, uint64_t nowNs);
    // Hands the boxes what their wires have carried by nowNs, and while paced lets them
    // send on their own.
    void RunBoxesLocked(uint64_t nowNs);

    const uint8_t fFrameBytes;
    const bool fPaced;
    const std::function<void(std::vector<uint8_t>)> fMemoryChanged;
    mutable std::mutex fMutex;
    std::unique_ptr<Box> fBoxes[2];
    Port fPorts[kCables];
    MidiWirePacer fControlPacer;
    RackDinPorts fDin;
    std::map<int32_t, std::function<void(std::vector<uint8_t>)>> fBoxMemoryChanged; // by DIN port
    // What is on its way to a box, by the time its wire has carried it.
    std::multimap<uint64_t, RackDinPorts::Delivery> fToBoxes;
    // Output stream state.
    int32_t fCable = 0;
    bool fExpectingCable = false;
    std::optional<uint8_t> fLastCounter;
    // Input stream state: per cable, in arrival order.
    std::deque<InputByte> fInput[kInputCables];
    uint8_t fInputCable = 0;
    bool fCapturing = false;
    std::vector<WireByte> fCapture;
    Health fHealth;
};

} // namespace hardware
