#pragma once

// Which emulated rack units are plugged in.
//
// $ZERV_HARDWARE names a text file; without it the default set is one unit of
// each type (3, 5 and 6). The file holds one line per unit:
//
//     rack <3|5|6> [name]
//
// where the name, the rest of the line, defaults to the unit type's model name.
// Units are numbered in file order; unit n (from 0) gets GS id n + 1 and the
// identity word kDefaultIdentityWordBase + n. Blank lines and lines starting
// with '#' are skipped, and so are lines whose first word is not "rack": they
// describe the hardware of other emulators. A "rack" line that does not parse
// is dropped and reported in `errors`; the other lines still count.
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

struct HardwareDescription {
    std::vector<RackUnitDescription> rackUnits;
    std::vector<std::string> errors;
    bool paced = true;
    // Where the units keep their memory between runs (RackUnitMemoryStore);
    // empty: every start is a fresh unit with factory settings.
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
