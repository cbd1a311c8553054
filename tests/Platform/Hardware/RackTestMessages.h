#pragma once

// Builds the console's requests as raw bytes, straight from the published
// layouts, and runs them through an emulated unit.

#include "RackUnit.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace rack_test {

using Bytes = std::vector<uint8_t>;

// F0, the maker's id, the given bytes (family, command, data), F7.
inline Bytes Rack(std::initializer_list<uint8_t> body)
{
    Bytes message(4 + body.size() + 1, 0xF7);
    message[0] = 0xF0;
    std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1);
    std::copy(body.begin(), body.end(), message.begin() + 4);
    return message;
}

// A rack message of the given size: header, zero data, F7.
inline Bytes RackSized(uint8_t family, uint8_t command, size_t size)
{
    Bytes message(size, 0);
    if (size < 7)
        return message;
    message[0] = 0xF0;
    std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1);
    message[4] = family;
    message[5] = command;
    message.back() = 0xF7;
    return message;
}

inline std::vector<Bytes> Send(hardware::RackUnit& unit, const Bytes& bytes)
{
    return unit.receiveControl(bytes.data(), bytes.size());
}

// The only reply to a request; empty when there was not exactly one.
inline Bytes Ask(hardware::RackUnit& unit, const Bytes& bytes)
{
    auto replies = Send(unit, bytes);
    return replies.size() == 1 ? replies.front() : Bytes{};
}

// The packets' bytes one after the other.
inline Bytes Joined(const std::vector<Bytes>& packets)
{
    Bytes all;
    for (const Bytes& packet : packets)
        all.insert(all.end(), packet.begin(), packet.end());
    return all;
}

inline hardware::RackUnitIdentity TestIdentity()
{
    hardware::RackUnitIdentity identity;
    identity.gsid = 0x05;
    identity.identityWord = 0x12345678;
    identity.firmwareMajor = 2;
    identity.firmwareMinor = 1;
    identity.firmwareBugFix = 3;
    return identity;
}

} // namespace rack_test
