#pragma once

// Spreading a received bulk dump over one setup of the device image. The
// destination provider takes the output blocks, the source provider the input
// blocks and the sync engine the SMPTE bytes; each calls the matching function
// here and then announces its lists once.
//
// Every byte is stored by a field write, so every covered message becomes
// dirty whether or not a value changed. Thread: main thread only.

#include "Family02Messages.h"
#include "MidiDataRZ.h"

#include <cstdint>

// The cables one dump describes: first to end - 1 (none when end <= first).
struct DumpCableRange {
    uint8_t first = 0;
    uint8_t end = 0;
};

// A box-0 dump starts at cable 0, any other box at cable 8. The range ends at
// the device's destination count, at 8 for a box-0 dump of a networked pair,
// and never covers more than the dump's eight blocks.
DumpCableRange CablesCoveredByDump(const BulkDump& dump, uint32_t numDests, bool networked);

// Output channel maps, channel mutings and system mutings of the covered cables.
void SpreadDumpOutputs(const BulkDump& dump, DumpCableRange cables, MidiDataRZ::BaseSetupData& setup);

// Input channel maps, channel mutings, system mutings and routings of the covered cables.
void SpreadDumpInputs(const BulkDump& dump, DumpCableRange cables, MidiDataRZ::BaseSetupData& setup);

// The SMPTE bytes, only from a box-0 dump; returns whether they were taken.
bool SpreadDumpSmpte(const BulkDump& dump, SMPTEMsg& smpte);
