#pragma once

// Which emulated units are plugged in, and which sync boxes hang on the rack
// units' DIN ports.
//
// $ZERV_HARDWARE names a text file; without it the default set is one rack unit of
// each type (3, 5 and 6) with a sync box on port 1 of the type-3 unit, an Hsd
// interface of 5 inputs and 5 outputs, a Skiffway and a FireWire engine with its
// MIDI port and time code.
// The file holds one line per unit or box:
//
//     rack <3|5|6> [name]
//     syncbox <rack-index> <port>
//     hsd <inputs> <outputs> [numbers|letters] [model]
//     skiffway
//     firewire [model]
//
// where a rack unit's name, the rest of the line, defaults to the unit type's model
// name; an Hsd has 1 to 8 inputs and outputs, names its ports by numbers unless told
// "letters", and its model defaults to "Hsd <inputs>x<outputs>"; a FireWire engine's
// model defaults to "Orba".
// Rack units are numbered in file order; unit n (from 0) gets GS id n + 1 and the
// identity word kDefaultIdentityWordBase + n. A sync box is plugged into DIN port
// <port> (one with both an input and an output) of rack unit <rack-index>; the MIDI
// setup declares it as the external device "Digital Brasca", connected both ways to
// that port. Blank lines and lines starting with '#' are skipped, and so are lines
// of another first word: they describe the hardware of other emulators. A line of
// these kinds that does not parse (an unknown type, a box on a unit or port that
// does not exist or is taken, ...) is dropped and reported in `errors`; the other
// lines still count.
//
// $ZERV_HARDWARE_FAST=1 switches the wire pacing of the units' output off.

#include "RackUnitMemory.h"

#include <string>
#include <vector>

namespace hardware {

struct RackUnitDescription {
    RackUnitType type;
    std::string name;
    RackUnitIdentity identity;
};

struct SyncBoxDescription {
    size_t rackIndex;
    int32_t port;
};

struct HsdUnitDescription {
    uint8_t inputs;
    uint8_t outputs;
    bool numericNames;
    std::string model;
};

struct HardwareDescription {
    std::vector<RackUnitDescription> rackUnits;
    std::vector<SyncBoxDescription> syncBoxes;
    std::vector<HsdUnitDescription> hsdUnits;
    size_t skiffwayUnits = 0;
    // The models of the FireWire engines.
    std::vector<std::string> firewireEngines;
    std::vector<std::string> errors;
    bool paced = true;
    // Where the units and the sync boxes keep their memory between runs
    // (RackUnitMemoryStore); empty: every start is a fresh unit with factory
    // settings.
    std::string memoryFolder;
};

inline constexpr uint32_t kDefaultIdentityWordBase = 0x2A5A0001;

// Model name of a unit type, as the driver publishes it.
const char* RackModelName(RackUnitType type);

HardwareDescription ParseHardwareDescription(const std::string& text);
HardwareDescription DefaultHardwareDescription();
// From $ZERV_HARDWARE and $ZERV_HARDWARE_FAST. A file that cannot be read gives
// no units and one error.
HardwareDescription LoadHardwareDescription();

} // namespace hardware
