#pragma once

#include "MidiMsg.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace rack_test {

// F0, the maker's id, family and command, the body, F7.
inline std::vector<uint8_t> Frame(uint8_t family, uint8_t command, std::initializer_list<uint8_t> body)
{
    std::vector<uint8_t> bytes{0xF0, zerv::kZervSysExID[0], zerv::kZervSysExID[1], zerv::kZervSysExID[2], family,
                               command};
    for (uint8_t byte : body)
        bytes.push_back(byte);
    bytes.push_back(0xF7);
    return bytes;
}

// The same with count zero bytes as the body.
inline std::vector<uint8_t> ZeroFrame(uint8_t family, uint8_t command, size_t count)
{
    std::vector<uint8_t> bytes = Frame(family, command, {});
    bytes.back() = 0;
    bytes.resize(bytes.size() + count - 1, 0);
    bytes.push_back(0xF7);
    return bytes;
}

template <size_t N>
std::vector<uint8_t> WireImage(const SizedMidiMsg<N>& message)
{
    return {message.Data(), message.Data() + N};
}

// What one freshly built message looks like.
struct BuiltMessage {
    std::vector<uint8_t> bytes;
    bool dirty;
    size_t builtSize;
};

template <class Message>
BuiltMessage Describe(const Message& message)
{
    return {WireImage(message), message.IsDirty(), message.BuiltSize()};
}

struct DefaultCase {
    const char* name;
    std::function<BuiltMessage()> build;
    std::vector<uint8_t> expected;
    bool startsDirty;
};

// One received message of a class built from bytes: what each byte becomes.
struct ReceivedCase {
    const char* name;
    uint8_t family;
    uint8_t command;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> build;
    size_t size;
    std::vector<size_t> resetPositions;
};

// Fills every body byte of a message of size bytes with a distinct non-zero data byte.
inline std::vector<uint8_t> PatternedMessage(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(1 + i % 0x7E);
    bytes[0] = 0xF0;
    bytes[size - 1] = 0xF7;
    return bytes;
}

// A patterned message as the class must hold it: its own header, the reset
// positions zero, everything else as received.
inline std::vector<uint8_t> ExpectedAfterReceive(const ReceivedCase& row)
{
    std::vector<uint8_t> expected = PatternedMessage(row.size);
    for (size_t i = 0; i < 3; ++i)
        expected[1 + i] = zerv::kZervSysExID[i];
    expected[4] = row.family;
    expected[5] = row.command;
    for (size_t position : row.resetPositions)
        expected[position] = 0;
    return expected;
}

template <class Message>
std::vector<uint8_t> BuildReceived(const std::vector<uint8_t>& bytes)
{
    Message message(bytes.data(), bytes.size());
    return WireImage(message);
}

template <size_t Count>
void ExpectDefaultMessages(const DefaultCase (&cases)[Count])
{
    for (const auto& row : cases) {
        const BuiltMessage built = row.build();
        EXPECT_BYTES_EQ(row.expected, built.bytes) << row.name;
        EXPECT_EQ(built.dirty, row.startsDirty) << row.name;
        EXPECT_EQ(built.builtSize, row.expected.size()) << row.name << ": the layout fills the whole buffer";
    }
}

template <size_t Count>
void ExpectReceivedMessages(const ReceivedCase (&cases)[Count])
{
    for (const auto& row : cases)
        EXPECT_BYTES_EQ(ExpectedAfterReceive(row), row.build(PatternedMessage(row.size))) << row.name;
}

} // namespace rack_test
