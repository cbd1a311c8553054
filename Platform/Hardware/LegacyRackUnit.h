#pragma once

// An older rack unit (types 1, 2 and 4), as far as a driver meets it when it probes
// a USB link: it does not answer the universal identity request, but answers the
// family-02 dump request of its box with a dump whose byte 569 tells type 4 (2) from
// types 1 and 2 (1), and, type 2 only, the family-07 memory request of its box. Bytes
// for its MIDI ports leave on their output jacks, kept for tests.
//
// Thread: the caller serialises calls on one unit.

#include "RackUnit.h"
#include "SysExAssembler.h"

#include <cstdint>
#include <vector>

namespace hardware {

enum class LegacyRackType : uint8_t { kType1 = 1, kType2 = 2, kType4 = 4 };

class LegacyRackUnit {
public:
    // `box`: 0 for the unit behind ports 1-8, 8 for the one behind ports 9-16.
    LegacyRackUnit(LegacyRackType type, uint8_t box);

    std::vector<RackPacket> receiveControl(const uint8_t* bytes, size_t length);
    void receiveMidiPort(int32_t port, const uint8_t* bytes, size_t length);
    const std::vector<uint8_t>& midiOutJack(int32_t port) const;

    LegacyRackType type() const { return fType; }
    bool& silent() { return fSilent; }
    int32_t midiInputCount() const;
    int32_t midiOutputCount() const;

private:
    void handleMessage(const std::vector<uint8_t>& message, std::vector<RackPacket>& replies) const;

    const LegacyRackType fType;
    const uint8_t fBox;
    bool fSilent = false;
    SysExAssembler fAssembler;
    std::vector<std::vector<uint8_t>> fMidiOutJacks;
};

} // namespace hardware
