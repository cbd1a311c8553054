#pragma once

// Turns the byte stream a unit sends into whole messages for a packet list: restores
// running status, cuts SysEx into pieces of at most kBufferBytes (the first begins
// with F0, continuations begin with a data byte, the last ends with F7), passes
// real-time bytes F8-FD on their own and drops FE and FF. When built for it,
// ParseInput follows the cable prefix F5 n (n < 16) that some units put before the
// bytes of another cable.
//
// Each message carries the time stamp and position of its first byte. A pure state
// machine: no clock, no I/O.
//
// Thread: one parser is used by one thread at a time.

#include "MacTypes.h"

#include <cstddef>
#include <cstdint>

class MIDIInputParser {
public:
    enum Result : int {
        // A message (or a SysEx piece) is complete in the buffer; the position is at
        // its last byte: emit it, go on after the byte.
        kMessageComplete = 0,
        // A SysEx was closed by another status byte (an F7 was added): emit it and
        // parse the byte at the position again.
        kSysExInterrupted = 1,
        // ParseInput: the input is used up. ParseByte: the byte was taken or dropped.
        kNeedMore = 2,
        // A real-time byte F8-FD at the position: emit it alone, go on after it.
        kRealTime = 3,
        // The byte at the position is the new current cable: go on after it.
        kCableChange = 4,
    };

    static constexpr size_t kBufferBytes = 32;

    explicit MIDIInputParser(bool cablePrefix = false);

    // Parses from `position` on and returns at the first result other than "go on",
    // leaving `position` as the result says. The time stamp is stored with every
    // message begun in this call.
    Result ParseInput(const Byte* buffer, size_t length, size_t& position, UInt64 timeStamp);
    // Parses one byte, without cable prefixes (F5 then starts a two-byte message when
    // the prefix is enabled), storing `position`, the time stamp and `extra` with a
    // message it begins.
    Result ParseByte(Byte byte, UInt64 position, UInt64 timeStamp, UInt32 extra);

    // The message last completed.
    const Byte* Message() const { return fBuffer; }
    size_t MessageLength() const { return static_cast<size_t>(fCompletedLength); }
    UInt64 MessageTimeStamp() const { return fTimeStamp; }
    UInt64 MessagePosition() const { return fPosition; }
    UInt32 MessageExtra() const { return fExtra; }
    Byte CurrentCable() const { return fCable; }

private:
    Result Parse(Byte byte, UInt64 position, UInt64 timeStamp, UInt32 extra);
    void Begin(Byte status, UInt64 position, UInt64 timeStamp, UInt32 extra);
    Result Complete(Result result);

    Byte fBuffer[kBufferBytes] = {};
    uint8_t fCount = 0;
    uint32_t fExpectedLength = 0; // 0 for SysEx
    UInt64 fTimeStamp = 0;
    UInt64 fPosition = 0;
    UInt64 fCompletedLength = 0;
    Byte fRunningStatus = 0; // F0 inside SysEx
    Byte fCable = 0;
    const bool fCablePrefixEnabled;
    bool fCablePrefixPending = false;
    UInt32 fExtra = 0;
};
