#pragma once

// One emulated sync box: takes the bytes that reach its MIDI in and answers
// on its MIDI out as the box does (identity, its GSID, the property dump, sets
// answered with a record, attributes, its MMC device id, factory reset,
// machine control of itself and of the tape machines behind it, the sync
// status and MIDI time code), with switches that make it misbehave in the ways
// tests need. Bytes in, packets out, no clock and no I/O: time comes in as an
// argument and the wire's pacing is the caller's.

#include "SyncBoxMemory.h"
#include "SysExAssembler.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace hardware {

using SyncBoxPacket = std::vector<uint8_t>;

// Ways the box can be made to misbehave. Each applies to all output until it
// is switched off, except the lone F7, which the box sends once.
struct SyncBoxFaultSwitches {
    bool silent = false;             // answer nothing, send nothing
    bool truncateGSMessages = false; // every family-0x20 message loses the byte before its F7
    bool shortGSMessages = false;    // every family-0x20 message ends after its class byte
    bool loneF7BeforeNextReply = false; // the start-up error: one packet holding only F7
    // After this many more output bytes the box is unplugged: its output stops
    // in the middle of whatever it was sending and it ignores all input.
    std::optional<size_t> unplugAfterBytes;
};

class SyncBox {
public:
    // Period of the sync status the box sends once the console has set the
    // status's attribute (asked to be told of it).
    static constexpr uint64_t kSyncStatusPeriodNs = 1'000'000'000;
    // The dump comes in messages of at most this many record bytes each.
    static constexpr size_t kDumpMessageRecordBytes = 48;
    // How many received messages it keeps for tests (the oldest go first).
    static constexpr size_t kReceivedLogCapacity = 512;

    explicit SyncBox(SyncBoxMemory memory = SyncBoxMemory());

    // Bytes reaching MIDI in at nowNs, in any packet cutting. Returns the
    // box's output on MIDI out, one entry per packet.
    // Thread: any; the caller serialises calls on one box.
    std::vector<SyncBoxPacket> receive(const uint8_t* bytes, size_t length, uint64_t nowNs);
    // Unsolicited output due at nowNs: the sync status once a period, and
    // while the transport runs the quarter frames of MIDI time code due since
    // the last call (at most two frames' worth: a late caller skips ahead).
    // Thread: as receive.
    std::vector<SyncBoxPacket> tick(uint64_t nowNs);

    SyncBoxFaultSwitches& faults() { return fFaults; }
    bool isOnline() const { return fOnline; }
    // Plugs the box back in after an unplug; its memory is kept.
    void plugIn() { fOnline = true; }

    SyncBoxMemory& memory() { return fMemory; }
    const SyncBoxMemory& memory() const { return fMemory; }
    // Whether the memory changed since the last call.
    bool takeMemoryChanged();

    // The complete messages the box received, oldest first.
    const std::deque<std::vector<uint8_t>>& received() const { return fReceived; }
    void clearReceived() { fReceived.clear(); }
    // Messages refused because of their size, framing or contents.
    size_t protocolViolations() const { return fViolations + fAssembler.droppedMessages(); }

    bool isRunning() const { return fRunning; }
    uint8_t recordMode() const { return fRecordMode; }
    // hh mm ss ff of the selected time code at nowNs.
    std::array<uint8_t, 4> selectedTimeCode(uint64_t nowNs) const;
    const std::array<uint8_t, 4>& requestedOffset() const { return fRequestedOffset; }
    const std::array<uint8_t, 4>& locatePoint(size_t point) const { return fRegisters[point % fRegisters.size()]; }

private:
    using Time = std::array<uint8_t, 4>;

    void handleMessage(const std::vector<uint8_t>& message, uint64_t nowNs, std::vector<SyncBoxPacket>& replies);
    void handleRecords(const std::vector<uint8_t>& message, std::vector<SyncBoxPacket>& replies);
    void handleControl(const std::vector<uint8_t>& message, std::vector<SyncBoxPacket>& replies);
    void handleIdentityRequest(const std::vector<uint8_t>& message, std::vector<SyncBoxPacket>& replies);
    void handleMachineControl(const std::vector<uint8_t>& message, uint64_t nowNs,
                              std::vector<SyncBoxPacket>& replies);
    void handleOwnCommand(const uint8_t* body, size_t length, uint64_t nowNs, std::vector<SyncBoxPacket>& replies);
    void handleMachineCommand(SyncBoxMachine& machine, uint8_t deviceID, const uint8_t* body, size_t length,
                              std::vector<SyncBoxPacket>& replies);
    void appendDump(std::vector<SyncBoxPacket>& replies) const;
    SyncBoxPacket recordMessage(const std::vector<uint8_t>& records) const;
    SyncBoxPacket controlAnswer(uint8_t key, uint8_t value) const;
    SyncBoxPacket syncStatusMessage() const;
    void startRunning(uint64_t nowNs);
    void stopRunning(uint64_t nowNs);
    unsigned framesPerSecond() const;
    std::vector<SyncBoxPacket> shape(std::vector<SyncBoxPacket> replies);

    SyncBoxMemory fMemory;
    SysExAssembler fAssembler;
    SyncBoxFaultSwitches fFaults;
    bool fOnline = true;
    bool fMemoryChanged = false;
    size_t fViolations = 0;
    std::deque<std::vector<uint8_t>> fReceived;
    std::optional<uint64_t> fLastSyncStatusNs;

    // The box's transport: stopped at the selected time code, or running from
    // it since fRunningSinceNs.
    bool fRunning = false;
    uint64_t fRunningSinceNs = 0;
    uint64_t fQuarterFramesSent = 0;
    Time fSelected{};
    Time fRequestedOffset{};
    std::array<Time, 8> fRegisters{};
    uint8_t fRecordMode = 0;
    std::array<uint8_t, 2> fRecordReady{};
};

} // namespace hardware
