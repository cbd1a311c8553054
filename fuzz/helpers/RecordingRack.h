#pragma once

// A rack unit for the fuzz targets: a device with a control port behind the
// in-process MIDI services that records every byte the console sends it and
// answers nothing, and a rack mediator opened on it as the console opens one.
// Made once per process (the MIDI services live for the run).
//
// Thread: main, except where said.

#include "MIDIMediatorRZ.h"

#include <cstdint>
#include <vector>

namespace fuzz {

class RecordingRack {
public:
    // Starts the MIDI services with the recording unit of deviceType and opens
    // the mediator; aborts when the unit does not come up.
    static RecordingRack& Instance(uint32_t deviceType);

    MIDIMediatorRZ& mediator() { return *mediator_; }
    // Runs the main loop until the sends of the last calls have reached the
    // unit, then hands over every byte sent since the last call.
    std::vector<uint8_t> TakeSent();

private:
    explicit RecordingRack(uint32_t deviceType);

    MIDIMediatorRZ* mediator_ = nullptr;
};

// True when the bytes are whole MIDI messages: SysEx of data bytes from F0 to
// F7, and channel and system messages with their number of data bytes.
bool AreWholeMessages(const std::vector<uint8_t>& bytes);

} // namespace fuzz
