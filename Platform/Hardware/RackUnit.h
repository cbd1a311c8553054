#pragma once

// One emulated rack MIDI interface (device type 3, 5 or 6): takes the bytes sent
// to its control port and answers as the unit does, with switches that make it
// misbehave in the ways tests need. Bytes in, packets out, no clock and no I/O:
// time comes in as an argument and pacing is the caller's (MidiWirePacer).

#include "RackUnitMemory.h"
#include "SysExAssembler.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace hardware {

using RackPacket = std::vector<uint8_t>;

// Ways the unit can be made to misbehave. Each applies to every reply until it
// is switched off, except the bare F7 and the restarted reply, which happen once.
struct RackFaultSwitches {
    bool silent = false;           // answer nothing
    bool truncateReplies = false;  // every SysEx reply loses the byte before its F7
    bool splitInto32BytePieces = false; // SysEx in 32-byte packets, then a lone F7 packet
    bool realTimeInsideSysEx = false;   // a clock byte inside, a time-code packet amid each SysEx
    bool bareF7BeforeNextReply = false; // the start-up error: one packet holding only F7
    // Once: the next SysEx reply is begun, cut off after its first four bytes, then sent whole.
    bool restartNextReply = false;
    // A second unit of a networked pair answers the identity request too, box 8
    // answers the dump request and the unit carries 16 cables.
    bool networkedPair = false;
    // After this many more output bytes the unit is unplugged: output stops in
    // the middle of whatever it was sending and it ignores all input.
    std::optional<size_t> unplugAfterBytes;
};

class RackUnit {
public:
    // Period of the unsolicited sync status; the console has no request for it.
    static constexpr uint64_t kSyncStatusPeriodNs = 1'000'000'000;

    RackUnit(RackUnitType type, const RackUnitIdentity& identity);

    // Bytes sent to the control port (port 0), in any packet cutting. Returns
    // the unit's output on that port, one entry per packet.
    // Thread: any; the caller serialises calls on one unit.
    std::vector<RackPacket> receiveControl(const uint8_t* bytes, size_t length);

    // Unsolicited output due at nowNs: the sync status once per period.
    // Thread: as receiveControl.
    std::vector<RackPacket> tick(uint64_t nowNs);
    // The unit's sync status message, as it sends it on its own.
    std::vector<RackPacket> syncStatusReport() const;
    // The eight quarter frames of MIDI time code for one time, as the unit's
    // time-code generator or reader sends them on the control port; rate is the
    // MTC rate code 0-3. Nothing while the unit is unplugged.
    std::vector<RackPacket> timeCodeQuarterFrames(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                                                  uint8_t rate) const;

    // Bytes sent to MIDI port 1..n leave the unit on that port's MIDI out jack;
    // they are kept here so that tests can read them.
    void receiveMidiPort(int32_t port, const uint8_t* bytes, size_t length);
    const std::vector<uint8_t>& midiOutJack(int32_t port) const;

    RackFaultSwitches& faults() { return fFaults; }
    bool isOnline() const { return fOnline; }
    // Plugs the unit back in after an unplug; its memory is kept.
    void plugIn() { fOnline = true; }

    RackUnitMemory& memory() { return fMemory; }
    const RackUnitMemory& memory() const { return fMemory; }
    RackUnitType type() const { return fMemory.type(); }
    // MIDI ports with an input (source) and with an output (destination).
    int32_t midiInputCount() const;
    int32_t midiOutputCount() const;

    // Messages refused because of their size, framing or data bytes.
    size_t protocolViolations() const { return fViolations + fAssembler.droppedMessages(); }

private:
    void handleMessage(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies);
    void handleCables(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies);
    void handleSetups(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies);
    void handleRawRecord(const std::vector<uint8_t>& message);
    void handleIdentityFamily(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies);
    void handleUniversal(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies);
    void handleMachineControl(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies);
    void storeCableSetting(const std::vector<uint8_t>& message);
    void answerUserControl(std::vector<RackPacket>& replies);
    RackPacket identityReply(bool secondUnit) const;
    bool hasSize(const std::vector<uint8_t>& message, size_t size);
    std::vector<RackPacket> shape(std::vector<RackPacket> replies);

    RackUnitMemory fMemory;
    SysExAssembler fAssembler;
    RackFaultSwitches fFaults;
    bool fOnline = true;
    size_t fViolations = 0;
    std::optional<uint64_t> fLastSyncStatusNs;
    std::vector<std::vector<uint8_t>> fMidiOutJacks;
};

} // namespace hardware
