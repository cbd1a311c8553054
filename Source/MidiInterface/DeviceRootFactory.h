#pragma once

// Makes the root object of each device that discovery finds. The generic MIDI
// layer knows no device family: each family registers the maker of its root
// for the device types it serves, and the application hands the factory to its
// MIDI manager. A type that no family serves gets no root.
//
// Thread: main.

#include "MidiPort.h"
#include "ProviderInterfaces.h"

#include <cstdint>
#include <map>

class DeviceRootFactory {
public:
    // Builds the root of one device with one reference, the caller's. An
    // exception of the family's construction passes to the caller.
    using RootMaker = MidiInterfaceProvider* (*)(const OS_NewMidiParms& parms);

    // The maker of deviceType's roots; a later registration of the same type
    // replaces the earlier one.
    void Register(uint32_t deviceType, RootMaker maker);
    // The root of the device parms describes; null when no family serves its type.
    MidiInterfaceProvider* MakeRoot(const OS_NewMidiParms& parms) const;

private:
    std::map<uint32_t, RootMaker> makers_;
};
