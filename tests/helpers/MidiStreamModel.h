#pragma once

// A model of what a MIDI source delivers, for checking the reassembly against:
// packets as a driver cuts a stream of messages, and what the stream holds by
// the rules of the wire alone. The tests and the fuzz target share it; the
// choices come from a random generator in one and from the fuzz input in the
// other.

#include "InterfaceTypes.h"
#include "SysExPieces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace testing_helpers {

using MidiBytes = std::vector<uint8_t>;

// What a MIDI byte stream holds: real-time bytes anywhere change nothing, F0
// runs to F7, F1 takes one data byte. Times are made as the console makes
// them: eight quarter frames counted since the last time, piece 7 completes one.
struct MidiStreamContent {
    std::vector<MidiBytes> sysEx;
    std::vector<SYNCCOUNT> times;
};

inline MidiStreamContent ReadMidiStream(const MidiBytes& stream)
{
    MidiStreamContent content;
    MidiBytes sysEx;
    bool inSysEx = false;
    bool expectQuarterFrameData = false;
    uint8_t assembled[8] = {};
    size_t counted = 0;
    for (uint8_t byte : stream) {
        if (byte >= 0xF8)
            continue;
        if (inSysEx) {
            sysEx.push_back(byte);
            if (byte == 0xF7) {
                content.sysEx.push_back(sysEx);
                inSysEx = false;
            }
            continue;
        }
        if (byte == 0xF0) {
            sysEx = {byte};
            inSysEx = true;
        } else if (byte == 0xF1) {
            expectQuarterFrameData = true;
        } else if (expectQuarterFrameData && byte < 0x80) {
            expectQuarterFrameData = false;
            const uint8_t piece = byte >> 4;
            assembled[piece] = byte & 0x0F;
            ++counted;
            if (piece == 7 && counted >= 8) {
                content.times.push_back(MakeSyncCount(static_cast<uint8_t>(assembled[6] | assembled[7] << 4),
                                                      static_cast<uint8_t>(assembled[4] | assembled[5] << 4),
                                                      static_cast<uint8_t>(assembled[2] | assembled[3] << 4),
                                                      static_cast<uint8_t>(assembled[0] | assembled[1] << 4)));
                std::fill(std::begin(assembled), std::end(assembled), 0);
                counted = 0;
            }
        } else {
            expectQuarterFrameData = false;
        }
    }
    return content;
}

// The packets of messages messages, each picked by pick(n) (a number below n):
// quarter frames mostly in order with now and then one skipped, notes, SysEx
// in driver-sized pieces and lone real-time bytes, with zero to two real-time
// bytes sprinkled anywhere into a packet.
inline std::vector<MidiBytes> MidiPacketsOfMessages(int messages, const std::function<int(int)>& pick)
{
    static constexpr uint8_t kRealTime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    const auto anyRealTime = [&] { return kRealTime[pick(static_cast<int>(std::size(kRealTime)))]; };
    const auto withRealTime = [&](MidiBytes packet) {
        for (int n = pick(3); n > 0; --n)
            packet.insert(packet.begin() + pick(static_cast<int>(packet.size()) + 1), anyRealTime());
        return packet;
    };
    std::vector<MidiBytes> packets;
    uint8_t nextPiece = static_cast<uint8_t>(pick(8));
    for (int message = 0; message < messages; ++message) {
        const int kind = pick(10);
        if (kind < 6) {
            if (pick(12) == 0)
                nextPiece = static_cast<uint8_t>((nextPiece + 1) % 8);
            packets.push_back(withRealTime({0xF1, static_cast<uint8_t>(nextPiece << 4 | pick(16))}));
            nextPiece = static_cast<uint8_t>((nextPiece + 1) % 8);
        } else if (kind < 8) {
            packets.push_back(withRealTime({static_cast<uint8_t>(0x90 | pick(16)), 0x40, 0x7F}));
        } else if (kind < 9) {
            for (const MidiBytes& piece : InPieces(SysExOfSize(2 + static_cast<size_t>(pick(90)))))
                packets.push_back(withRealTime(piece));
        } else {
            packets.push_back({anyRealTime()});
        }
    }
    return packets;
}

} // namespace testing_helpers
