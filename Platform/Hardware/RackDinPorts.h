#pragma once

// The DIN ports of one emulated rack unit, the sync boxes plugged into them,
// and how the unit carries MIDI between those ports and the computer's cables
// as its routing grid says: a route from input cable s to output cable d takes
// what the computer sends on cable s out of DIN port d, and what comes into
// DIN port d back to the computer on cable s. The factory routing joins cable
// n and port n both ways; a route removed cuts that way off. Bytes on a DIN
// wire take the wire's time: one pacer for each direction of each port.
//
// Pure: routing and times in, deliveries out. Thread: the caller's, under the
// unit's lock.

#include "MidiWirePacer.h"
#include "RackUnitMemory.h"
#include "SyncBox.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace hardware {

// Whether input cable input (0-15) of the setup routes to output cable output (0-15).
bool RoutesInputToOutput(const RackSetup& setup, size_t input, size_t output);

class RackDinPorts {
public:
    // Bytes due somewhere at a time: on a DIN port, or at a computer cable.
    struct Delivery {
        uint64_t dueNs;
        int32_t port; // the DIN port, or the computer cable, 1-16
        std::vector<uint8_t> bytes;
    };

    explicit RackDinPorts(bool paced);

    // Plugs a box into DIN port port (1-16); false when one is there already.
    bool plug(int32_t port, std::unique_ptr<SyncBox> box);
    // The box on port, null when none.
    SyncBox* box(int32_t port);
    // The ports with a box, lowest first.
    std::vector<int32_t> boxPorts() const;

    // What the computer sent on cable at nowNs, for each DIN port the routing
    // takes it to, due when that port's wire has carried it.
    std::vector<Delivery> fromComputer(const RackSetup& setup, int32_t cable, const uint8_t* bytes, size_t length,
                                       uint64_t nowNs);
    // What came into DIN port port at nowNs, for each computer cable routed to
    // that port, due when the port's wire has carried it.
    std::vector<Delivery> toComputer(const RackSetup& setup, int32_t port, const std::vector<SyncBoxPacket>& packets,
                                     uint64_t nowNs);

private:
    static constexpr size_t kPorts = 17; // indexed by port number; 0 unused

    std::map<int32_t, std::unique_ptr<SyncBox>> fBoxes;
    std::array<MidiWirePacer, kPorts> fOutWires;
    std::array<MidiWirePacer, kPorts> fInWires;
};

} // namespace hardware
