#pragma once

// Discovery: finds the console's devices among the objects of the MIDI setup.
// Rack units are devices the driver publishes with a device type of 3, 5 or 6;
// a sync box is an external device the user declared (by its manufacturer and
// model) and connected to some interface's ports both ways.
//
// Thread: main thread only (the MIDI calls themselves may be made from any).

#include "CoreMIDI.h"
#include "MidiPort.h"

#include <cstdint>
#include <vector>

// One sync box: the external device that stands for it, the interface source
// that receives from it and the destination that sends to it.
struct KBRDevice {
    MIDIEndpointRef source = 0;
    MIDIEndpointRef destination = 0;
    SInt32 uniqueID = 0;
};

// Online rack units: devices whose "offline" reads 0 and whose device type
// reads 3, 5 or 6. A device with either property unreadable does not count.
int CountCompatibleDevs();

// True when a begins with b, unit for unit (case-sensitive); false when either
// is null.
bool CompareCFStrs(CFStringRef a, CFStringRef b);

// True when the object with unique ID id has a readable manufacturer beginning
// with the maker's name and a readable model beginning with the sync box's.
bool IsUniqueIDOurDevice(SInt32 id);

// Records endpoint in list when its connection names a sync box: the entry of
// that box gets it as its source (or destination); a later endpoint replaces an
// earlier one. A connection stored as data is a list of big-endian IDs, of
// which the first that names a sync box counts; a partial trailing ID is
// ignored.
void MaybeAddEndPointToDeviceList(std::vector<KBRDevice>& list, MIDIEndpointRef endpoint, bool source);

// The sync boxes connected both ways, in order of first appearance over the
// sources, then the destinations.
void GetKBRs(std::vector<KBRDevice>& list);

// Walks the devices to build: the rack units in device order, then the sync
// boxes found when it was made.
class MidiPortSearcher {
public:
    MidiPortSearcher();

    // Fills parms with the next device; false when there is none left.
    bool GetNextMidiBox(OS_NewMidiParms& parms);

private:
    uint32_t nextDevice_ = 0;
    uint32_t nextKBR_ = 0;
    std::vector<KBRDevice> kbrs_;
};
