#pragma once

// Which emulated rack units are plugged in, and which sync boxes hang on
// their DIN ports.
//
// $ZERV_HARDWARE names a text file; without it the default set is one unit of
// each type (3, 5 and 6) with a sync box on port 1 of the type-3 unit. The
// file holds one line per unit or box:
//
//     rack <3|5|6> [name]
//     syncbox <rack-index> <port>
//
// where a rack's name, the rest of the line, defaults to the unit type's model
// name. Units are numbered in file order; unit n (from 0) gets GS id n + 1 and
// the identity word kDefaultIdentityWordBase + n. A sync box is plugged into
// DIN port <port> (one with both an input and an output) of unit <rack-index>;
// the MIDI setup declares it as the external device "Digital Brasca",
// connected both ways to that port. Blank lines and lines starting with '#'
// are skipped, and so are lines whose first word is neither "rack" nor
// "syncbox": they describe the hardware of other emulators. A line that does
// not parse (an unknown type, a box on a unit or port that does not exist or
// is taken) is dropped and reported in `errors`; the other lines still count.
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

struct HardwareDescription {
    std::vector<RackUnitDescription> rackUnits;
    std::vector<SyncBoxDescription> syncBoxes;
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
