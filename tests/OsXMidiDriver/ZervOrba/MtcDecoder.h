#pragma once

// An independent reader of MIDI time code, written from the time-code rules: quarter
// frames F1 0n..7n build a time code over two frames (pieces 0-1 frames, 2-3 seconds,
// 4-5 minutes, 6-7 hours with the rate code in bits 1-2 of piece 7), full frames F0 7F
// 7F 01 01 hr mn sc fr F7 carry one whole; and the time code of a frame count at a
// nominal rate, with drop frame as 29.97 counts it (frame numbers 0 and 1 skipped at
// the start of every minute but each tenth).

#include <cstdint>
#include <string>
#include <vector>

namespace mtc_test {

struct Decoded {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    int rate = 0;
    bool operator==(const Decoded&) const = default;
};

inline std::string Text(const Decoded& code)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d/%d", code.hours, code.minutes, code.seconds, code.frames,
                  code.rate);
    return text;
}

struct Message {
    uint64_t timeStamp;
    std::vector<uint8_t> bytes;
};

struct Sequence {
    Decoded code;
    uint64_t times[8];
};

// Complete sequences of pieces 0 to 7 in order; anything else breaks a sequence.
inline std::vector<Sequence> DecodeQuarterFrames(const std::vector<Message>& messages)
{
    std::vector<Sequence> sequences;
    int expected = 0;
    int pieces[8] = {};
    Sequence current{};
    for (const Message& message : messages) {
        if (message.bytes.size() != 2 || message.bytes[0] != 0xF1) {
            expected = 0;
            continue;
        }
        const int piece = message.bytes[1] >> 4;
        if (piece != expected) {
            expected = 0;
            if (piece != 0)
                continue;
        }
        pieces[piece] = message.bytes[1] & 0x0F;
        current.times[piece] = message.timeStamp;
        if (++expected < 8)
            continue;
        expected = 0;
        current.code.frames = pieces[0] | (pieces[1] & 0x1) << 4;
        current.code.seconds = pieces[2] | (pieces[3] & 0x3) << 4;
        current.code.minutes = pieces[4] | (pieces[5] & 0x3) << 4;
        current.code.hours = pieces[6] | (pieces[7] & 0x1) << 4;
        current.code.rate = (pieces[7] >> 1) & 0x3;
        sequences.push_back(current);
    }
    return sequences;
}

inline bool DecodeFullFrame(const Message& message, Decoded& code)
{
    const std::vector<uint8_t>& b = message.bytes;
    if (b.size() != 10 || b[0] != 0xF0 || b[1] != 0x7F || b[2] != 0x7F || b[3] != 0x01 || b[4] != 0x01 || b[9] != 0xF7)
        return false;
    code.rate = b[5] >> 5;
    code.hours = b[5] & 0x1F;
    code.minutes = b[6];
    code.seconds = b[7];
    code.frames = b[8];
    return true;
}

// The time code of frame count n at `fps` whole frames a second (drop: 29.97).
inline Decoded TimeCodeOfCount(uint64_t n, int fps, bool drop, int rate)
{
    if (drop) {
        const uint64_t tens = n / 17982;
        const uint64_t rest = n % 17982;
        n += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / 1798) : 0);
    }
    Decoded code;
    code.frames = static_cast<int>(n % fps);
    code.seconds = static_cast<int>(n / fps % 60);
    code.minutes = static_cast<int>(n / (60ull * fps) % 60);
    code.hours = static_cast<int>(n / (3600ull * fps) % 24);
    code.rate = rate;
    return code;
}

} // namespace mtc_test
