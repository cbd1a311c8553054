#pragma once

// Small helpers the driver's tests share: one packet made of bytes, a run of notes,
// and reading a property of a MIDI object (a stand-in value when it is missing).

#include "CoreMIDI.h"

#include <algorithm>
#include <string>
#include <vector>

namespace driver_test {

inline MIDIPacket Packet(UInt64 timeStamp, const std::vector<uint8_t>& bytes)
{
    MIDIPacket packet{};
    packet.timeStamp = timeStamp;
    packet.length = static_cast<UInt16>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.data);
    return packet;
}

// Alternating note-ons and note-offs of one key: every status differs from the one
// before, so a wire carries each message whole.
inline std::vector<uint8_t> Notes(size_t messages, uint8_t key)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < messages; ++i) {
        const bool on = i % 2 == 0;
        bytes.insert(bytes.end(), {static_cast<uint8_t>(on ? 0x90 : 0x80), key, static_cast<uint8_t>(on ? 0x40 : 0)});
    }
    return bytes;
}

inline SInt32 IntegerOf(MIDIObjectRef object, CFStringRef key, SInt32 missing = -1)
{
    SInt32 value = missing;
    return MIDIObjectGetIntegerProperty(object, key, &value) == noErr ? value : missing;
}

inline std::string StringOf(MIDIObjectRef object, CFStringRef key)
{
    CFStringRef value = nullptr;
    if (MIDIObjectGetStringProperty(object, key, &value) != noErr)
        return "(none)";
    CFHolder<CFStringRef> held(value);
    return CFStringToUTF8(value);
}

} // namespace driver_test
