#pragma once

// Reassembles what one MIDI source delivers, packet by packet: SysEx messages
// that arrive in pieces, and MIDI time code that arrives as quarter frames. It
// hands each complete message and each complete time to its receiver, and
// makes no platform call, so it can be tested and fuzzed alone.
//
// Per packet, after leaving out the real-time bytes (F8-FF may come anywhere,
// also inside a SysEx, and change nothing):
// - nothing left: nothing happens;
// - a status byte first drops the SysEx in progress, unless it is the F7 that
//   ends it;
// - F1 and one more byte: a quarter frame;
// - F0, F7 or a data byte first: SysEx bytes, collected until a packet ends
//   with F7. A lone F7 is a one-byte message, data without F0 is passed on as
//   received: the receiver checks the frame;
// - anything else (channel messages, other system messages): ignored.
// A message longer than kMaxSysExBytes is dropped, with the rest of it up to
// its F7.
//
// Re-entry: a receiver may feed the assembler again from inside a callback (a
// handler that runs the event loop while the port drains): the message it was
// handed has left the assembler already, and one that starts meanwhile is kept.
//
// Thread: the owner's; one call at a time.

#include "InterfaceTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MidiMessageAssembler {
public:
    // Far above the longest message of either device family (585 bytes).
    static constexpr size_t kMaxSysExBytes = 64 * 1024;

    enum class SysExState {
        idle,       // no message in progress
        collecting, // a message in progress
        discarding, // the rest of an overlong message, up to its F7
    };

    class Receiver {
    public:
        virtual ~Receiver() = default;
        // A complete SysEx message; data lives for the call only.
        virtual void SysExAssembled(uint8_t* data, uint32_t size) = 0;
        // A complete time: the last quarter frame's byte is ORed in whole, so
        // the time-code rate stays in bits 5 and 6 of the hours.
        virtual void TimeCodeAssembled(SYNCCOUNT time) = 0;
    };

    explicit MidiMessageAssembler(Receiver& receiver);

    // One received packet; null or empty does nothing.
    void FeedPacket(const uint8_t* bytes, uint32_t length);
    // Drops the SysEx message in progress; the time-code assembly stays.
    void ClearSysEx();
    // Makes time the value being assembled, as a device's own time-code reply
    // does: later quarter frames replace its pieces one by one.
    void ReplaceTimeCode(SYNCCOUNT time);

    SysExState State() const { return state_; }

private:
    void HandleQuarterFrame(uint8_t value);
    void CollectSysEx(const uint8_t* bytes, uint32_t length);
    void DeliverSysEx();

    Receiver& receiver_;
    SysExState state_ = SysExState::idle;
    std::vector<uint8_t> sysEx_;
    // Frames, seconds, minutes, hours, as the quarter frames fill them.
    uint8_t timeCode_[4] = {};
    // Quarter frames seen since the last complete time, modulo 256.
    uint8_t quarterFrames_ = 0;
};
