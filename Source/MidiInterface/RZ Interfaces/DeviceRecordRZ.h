#pragma once

// A knob or pedal record of the rack sync interface, kept byte for byte as the
// unit sent it (F0 to F7, family 07) and edited in place, with the two forms in
// which such a record carries the MIDI message it sends: the channel form
// (bytes 12-16) and the system-exclusive form (bytes 12 to 16 + n).
//
// Thread: main thread only.

#include "InterfaceTypes.h"

#include <cstddef>
#include <cstdint>

class DeviceRecordRZ {
public:
    static constexpr size_t kCapacity = 46;
    // F0, the maker's id, family, command, id byte and the byte after it.
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kDataTypeByte = 12;
    static constexpr uint8_t kDataTypeChannel = 0;
    static constexpr uint8_t kDataTypeSysEx = 1;
    // A channel-form record: up to its F7 at byte 16.
    static constexpr size_t kChannelFormSize = 17;
    // A system-exclusive record without its body.
    static constexpr size_t kSysExFormBaseSize = 17;

    // Takes a received record whole. A record longer than the copy is refused
    // (false, nothing stored): cut short, it would lose its F7. True when a
    // stored byte changed.
    bool Store(const uint8_t* bytes, size_t size);

    uint8_t Get(size_t position) const { return position < kCapacity ? bytes_[position] : 0; }
    // Writes a data byte (kept to 7 bits) at position.
    void Set(size_t position, uint8_t value);
    // Writes any byte, F7 included.
    void SetRaw(size_t position, uint8_t value);

    const uint8_t* Data() const { return bytes_; }
    uint8_t Length() const { return length_; }
    void SetLength(uint8_t length) { length_ = length <= kCapacity ? length : kCapacity; }

    // True when the record can go to the unit as it is: a whole frame, F0
    // first and F7 at its end.
    bool IsSendable() const;
    // True when bytes 12 on hold a complete channel or system-exclusive form.
    bool HasMessageForm() const;

    // The channel form: bytes 13-15, read this way whatever the data type.
    KNOB_PEDAL_CHANNEL_MIDI_MSG GetChannelForm() const;
    // Byte 12 = 0 and bytes 13-16; the record becomes 17 bytes.
    void SetChannelForm(const KNOB_PEDAL_CHANNEL_MIDI_MSG& message);
    // The system-exclusive form: body length from byte 14 (at most 28 taken),
    // cable from byte 15, body from byte 16.
    KNOB_PEDAL_SYS_EX_MSG GetSysExForm() const;
    // Byte 12 = 1, byte 13 = 0, bytes 14 on and F7; the record becomes
    // 17 + length bytes. The caller has checked the length.
    void SetSysExForm(const KNOB_PEDAL_SYS_EX_MSG& message);

private:
    uint8_t bytes_[kCapacity] = {};
    uint8_t length_ = 0;
};
