#pragma once

// Small helpers the driver's tests share: one packet made of bytes, and reading a
// property of a MIDI object (a stand-in value when it is missing).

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
