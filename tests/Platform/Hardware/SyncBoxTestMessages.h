#pragma once

// Builds the console's messages to the sync box as raw bytes, straight from the
// published layouts, runs them through an emulated box and takes its answers
// apart again, independently of the box's own code.

#include "SyncBox.h"
#include "ZervIdentifiers.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace syncbox_test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kBoxGSID = 0x05;        // the emulated box's factory GSID
inline constexpr uint8_t kBoxMMCDeviceID = 0x12; // and its factory MMC device id
inline constexpr uint8_t kFirstMachineID = 0x30;

// F0, the maker's id, 20, box, class, the body, F7.
inline Bytes GS(uint8_t box, uint8_t messageClass, std::initializer_list<uint8_t> body)
{
    Bytes message(7 + body.size() + 1, 0xF7);
    const uint8_t header[] = {0xF0, zerv::kZervSysExID[0], zerv::kZervSysExID[1], zerv::kZervSysExID[2],
                              0x20, box,                   messageClass};
    std::copy(std::begin(header), std::end(header), message.begin());
    std::copy(body.begin(), body.end(), message.begin() + 7);
    return message;
}

inline const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
inline Bytes GSIDRequest() { return GS(0x7F, 0x02, {0x20, 0x50}); }
inline Bytes DumpRequest() { return GS(kBoxGSID, 0x01, {0x21, 0x40}); }

// A property set: 01, the path, its length, the data.
inline Bytes PropertySet(const Bytes& path, const Bytes& data, uint8_t box = kBoxGSID)
{
    Bytes message = GS(box, 0x01, {0x01});
    message.pop_back();
    message.insert(message.end(), path.begin(), path.end());
    message.push_back(static_cast<uint8_t>(data.size()));
    message.insert(message.end(), data.begin(), data.end());
    message.push_back(0xF7);
    return message;
}

// F0 7F id 06 body F7.
inline Bytes MMC(uint8_t deviceID, std::initializer_list<uint8_t> body)
{
    Bytes message(4 + body.size() + 1, 0xF7);
    message[0] = 0xF0;
    message[1] = 0x7F;
    message[2] = deviceID;
    message[3] = 0x06;
    std::copy(body.begin(), body.end(), message.begin() + 4);
    return message;
}

inline std::vector<Bytes> Send(hardware::SyncBox& box, const Bytes& bytes, uint64_t nowNs = 0)
{
    return box.receive(bytes.data(), bytes.size(), nowNs);
}

// The only answer to a message; empty when there was not exactly one.
inline Bytes Ask(hardware::SyncBox& box, const Bytes& bytes, uint64_t nowNs = 0)
{
    const std::vector<Bytes> answers = Send(box, bytes, nowNs);
    return answers.size() == 1 ? answers.front() : Bytes{};
}

// One record of the box's class-01 messages.
struct Record {
    uint8_t type;
    Bytes path; // through its terminal
    Bytes data; // as sent (packed data still packed)
};

// The records of one class-01 message of the box, or nothing when the
// message is not one or a record runs past it.
inline std::optional<std::vector<Record>> RecordsOf(const Bytes& message)
{
    if (message.size() < 8 || message[0] != 0xF0 || message[4] != 0x20 || message[6] != 0x01 || message.back() != 0xF7)
        return std::nullopt;
    std::vector<Record> records;
    size_t at = 7;
    const size_t end = message.size() - 1;
    while (at < end) {
        Record record{message[at++], {}, {}};
        if (record.type == 0x40) {
            records.push_back(record);
            continue;
        }
        while (at < end && (message[at] & 0x40) == 0)
            record.path.push_back(message[at++]);
        if (at + 1 >= end)
            return std::nullopt;
        record.path.push_back(message[at++]);
        const size_t length = message[at++];
        if (length > end - at)
            return std::nullopt;
        record.data.assign(message.begin() + static_cast<long>(at), message.begin() + static_cast<long>(at + length));
        at += length;
        records.push_back(record);
    }
    return records;
}

// Seven bits to a packed byte, least significant first, back into bytes.
inline Bytes Unpacked(const Bytes& packed)
{
    Bytes data(packed.size() * 7 / 8, 0);
    for (size_t bit = 0; bit < data.size() * 8; ++bit) {
        if ((packed[bit / 7] >> (bit % 7) & 1) != 0)
            data[bit / 8] = static_cast<uint8_t>(data[bit / 8] | 1u << (bit % 8));
    }
    return data;
}

} // namespace syncbox_test
