#pragma once

// SysEx messages of a given size and the pieces a driver cuts them into.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_helpers {

// A SysEx of size bytes (at least 2) whose data bytes count up.
inline std::vector<uint8_t> SysExOfSize(size_t size)
{
    std::vector<uint8_t> bytes(std::max<size_t>(size, 2));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 0x7F);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Pieces of at most pieceSize bytes, as the driver cuts them (32 bytes).
inline std::vector<std::vector<uint8_t>> InPieces(const std::vector<uint8_t>& message, size_t pieceSize = 32)
{
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < message.size(); at += pieceSize)
        pieces.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(at),
                            message.begin() + static_cast<std::ptrdiff_t>(std::min(message.size(), at + pieceSize)));
    return pieces;
}

} // namespace testing_helpers
