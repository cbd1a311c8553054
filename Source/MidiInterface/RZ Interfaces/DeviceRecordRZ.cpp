/*
 * Holds one record in a fixed buffer with its length and translates between its bytes and the two
 * message forms. The form setters rewrite the record from byte 12 on, place a new F7 and adjust
 * the length, leaving bytes 0-11 as they were stored.
 */
#include "DeviceRecordRZ.h"

#include "MidiMsg.h"

#include <algorithm>

namespace {

constexpr size_t kChannelCableStatusByte = 13;
constexpr size_t kChannelStatusHighByte = 14;
constexpr size_t kChannelData1Byte = 15;
constexpr size_t kChannelEndByte = 16;
constexpr size_t kSysExZeroByte = 13;
constexpr size_t kSysExLengthByte = 14;
constexpr size_t kSysExCableByte = 15;
constexpr size_t kSysExBodyByte = 16;

// Cables 0-7: the cable shares its byte with the status byte's low four bits.
constexpr uint8_t kCableMask = 0x70;

} // namespace

bool DeviceRecordRZ::Store(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size == 0 || size > kCapacity)
        return false;
    length_ = static_cast<uint8_t>(size);
    bool changed = false;
    for (size_t i = 0; i < size; ++i) {
        // The comparison must come before the copy on the next line, which overwrites the old
        // byte.
        changed = changed || bytes_[i] != bytes[i];
        bytes_[i] = bytes[i];
    }
    return changed;
}

void DeviceRecordRZ::Set(size_t position, uint8_t value)
{
    // A status byte or F7 would lose its top bit here (F7 would become 77), so the end byte goes
    // through SetRaw.
    SetRaw(position, value & kDataByteMask);
}

void DeviceRecordRZ::SetRaw(size_t position, uint8_t value)
{
    if (position < kCapacity)
        bytes_[position] = value;
}

bool DeviceRecordRZ::IsSendable() const
{
    // The length test comes first: with a length of 0, the index of the last byte would fall
    // outside the buffer.
    return length_ >= kHeaderSize + 1 && bytes_[0] == kSysExStart && bytes_[length_ - 1] == kSysExEnd;
}

bool DeviceRecordRZ::HasMessageForm() const
{
    if (length_ < kChannelFormSize || bytes_[length_ - 1] != kSysExEnd)
        return false;
    switch (bytes_[kDataTypeByte]) {
    case kDataTypeChannel: return length_ == kChannelFormSize;
    // With 5 in byte 14 the record must be 22 bytes long: the body in bytes 16-20 and F7 at 21.
    case kDataTypeSysEx: return length_ == kSysExFormBaseSize + bytes_[kSysExLengthByte];
    default: return false;
    }
}

KNOB_PEDAL_CHANNEL_MIDI_MSG DeviceRecordRZ::GetChannelForm() const
{
    // Byte 13 = 23 and byte 14 = 09 (hex) give cable 2 and status 93.
    const uint8_t cableStatus = bytes_[kChannelCableStatusByte];
    return {static_cast<uint8_t>(cableStatus >> 4),
            static_cast<uint8_t>((cableStatus & 0x0F) | bytes_[kChannelStatusHighByte] << 4),
            bytes_[kChannelData1Byte]};
}

void DeviceRecordRZ::SetChannelForm(const KNOB_PEDAL_CHANNEL_MIDI_MSG& message)
{
    Set(kDataTypeByte, kDataTypeChannel);
    // The status is split because a data byte has only 7 bits. The mask keeps three cable bits, so
    // the cable must be 0-7.
    Set(kChannelCableStatusByte, static_cast<uint8_t>(((message.cable << 4) & kCableMask) | (message.status & 0x0F)));
    Set(kChannelStatusHighByte, static_cast<uint8_t>(message.status >> 4));
    Set(kChannelData1Byte, message.data1);
    SetRaw(kChannelEndByte, kSysExEnd);
    length_ = kChannelFormSize;
}

KNOB_PEDAL_SYS_EX_MSG DeviceRecordRZ::GetSysExForm() const
{
    KNOB_PEDAL_SYS_EX_MSG message = {};
    // A unit may claim more body bytes than the record type can carry.
    message.length = std::min(bytes_[kSysExLengthByte], kMaxSysExBodyLength);
    message.cable = bytes_[kSysExCableByte];
    std::copy_n(bytes_ + kSysExBodyByte, message.length, message.body);
    return message;
}

void DeviceRecordRZ::SetSysExForm(const KNOB_PEDAL_SYS_EX_MSG& message)
{
    // At the limit of 28 the F7 lands at byte 44, still inside the 46-byte buffer.
    const uint8_t length = std::min(message.length, kMaxSysExBodyLength);
    Set(kDataTypeByte, kDataTypeSysEx);
    Set(kSysExZeroByte, 0);
    Set(kSysExLengthByte, length);
    Set(kSysExCableByte, message.cable);
    for (size_t i = 0; i < length; ++i)
        Set(kSysExBodyByte + i, message.body[i]);
    SetRaw(kSysExBodyByte + length, kSysExEnd);
    length_ = static_cast<uint8_t>(kSysExFormBaseSize + length);
}
