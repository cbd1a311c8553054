#include "MIDIInputParser.h"

namespace {

constexpr Byte kSysExStart = 0xF0;
constexpr Byte kSysExEnd = 0xF7;
constexpr Byte kCableSelect = 0xF5;
constexpr Byte kFirstRealTime = 0xF8;
constexpr Byte kActiveSensing = 0xFE;
constexpr Byte kSystemReset = 0xFF;
constexpr Byte kCableCount = 16;

// The length of a message beginning with `status`; 0 for SysEx (no fixed length).
uint32_t LengthOfMessage(Byte status, bool cablePrefix)
{
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
    case kSysExStart:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case kCableSelect:
        return cablePrefix ? 2 : 1;
    default: // F4, F6, F7
        return 1;
    }
}

} // namespace

MIDIInputParser::MIDIInputParser(bool cablePrefix) : fCablePrefixEnabled(cablePrefix) {}

MIDIInputParser::Result MIDIInputParser::ParseInput(const Byte* buffer, size_t length, size_t& position,
                                                    UInt64 timeStamp)
{
    for (; position < length; ++position) {
        const Byte byte = buffer[position];
        if (fCablePrefixEnabled) {
            if (fCablePrefixPending) {
                // Only a cable number ends the prefix; anything else is dropped.
                if (byte < kCableCount) {
                    fCablePrefixPending = false;
                    fCable = byte;
                    return kCableChange;
                }
                continue;
            }
            if (byte == kCableSelect) {
                fCablePrefixPending = true;
                continue;
            }
        }
        const Result result = Parse(byte, position, timeStamp, 0);
        if (result != kNeedMore)
            return result;
    }
    return kNeedMore;
}

MIDIInputParser::Result MIDIInputParser::ParseByte(Byte byte, UInt64 position, UInt64 timeStamp, UInt32 extra)
{
    return Parse(byte, position, timeStamp, extra);
}

void MIDIInputParser::Begin(Byte first, UInt64 position, UInt64 timeStamp, UInt32 extra)
{
    fBuffer[0] = first;
    fCount = 1;
    fTimeStamp = timeStamp;
    fPosition = position;
    fExtra = extra;
}

MIDIInputParser::Result MIDIInputParser::Complete(Result result)
{
    fCompletedLength = fCount;
    fCount = 0;
    return result;
}

MIDIInputParser::Result MIDIInputParser::Parse(Byte byte, UInt64 position, UInt64 timeStamp, UInt32 extra)
{
    if (byte == kActiveSensing || byte == kSystemReset)
        return kNeedMore;
    if (byte >= kFirstRealTime)
        return kRealTime; // the message in progress is untouched
    if (byte >= 0x80) {
        if (fRunningStatus == kSysExStart) {
            // Any status byte ends a SysEx; one that is not F7 starts its own message
            // on the next call.
            if (fCount == 0)
                Begin(kSysExEnd, position, timeStamp, extra);
            else
                fBuffer[fCount++] = kSysExEnd;
            fExpectedLength = fCount;
            fRunningStatus = 0;
            return Complete(byte == kSysExEnd ? kMessageComplete : kSysExInterrupted);
        }
        // System common bytes cancel running status.
        fRunningStatus = byte <= kSysExStart ? byte : 0;
        Begin(byte, position, timeStamp, extra);
        fExpectedLength = LengthOfMessage(byte, fCablePrefixEnabled);
    } else {
        if (fCount == 0) {
            if (fRunningStatus == 0)
                return kNeedMore; // a data byte without status
            if (fRunningStatus == kSysExStart) {
                // A SysEx piece after the first begins with its first data byte.
                Begin(byte, position, timeStamp, extra);
                fExpectedLength = 0;
                return kNeedMore;
            }
            Begin(fRunningStatus, position, timeStamp, extra);
        }
        fBuffer[fCount++] = byte;
    }
    if (fCount == fExpectedLength || fCount == kBufferBytes)
        return Complete(kMessageComplete);
    return kNeedMore;
}
