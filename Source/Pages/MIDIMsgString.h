#pragma once

// Velmo::MIDIMsgString: one MIDI message as the accessory pages type and show
// it: its bytes in wire order, its hexadecimal text (each byte "%x " with a
// trailing blank) and a display name ("%s -"). A plain copyable value.
//
// The free functions are the one place where typed text becomes bytes and
// bytes become text: the hexadecimal text rule (digits pair up left to right,
// any other character separates, a lone digit is a byte of its own value),
// MIDI note names, and the check a typed system-exclusive message passes
// before a device record takes it.
//
// Nothing here reports an error or touches the platform.
//
// Thread: main (GetString shares one buffer between all messages).

#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Velmo {

class MIDIMsgString {
public:
    // The longest message: what 254 typed characters can hold. Longer input
    // is cut there, at a byte boundary; an index beyond it is ignored.
    static constexpr size_t kMaxBytes = 127;

    MIDIMsgString() = default;
    // Empty bytes and text; the name is "<name> -".
    explicit MIDIMsgString(const char* name);

    // Replaces the bytes with hex parsed by the text rule; it does not stop at
    // F7. A null text gives an empty message.
    void SetData(const char* hex);
    // Replaces the bytes with the first length bytes of data (at most kMaxBytes).
    void SetData(const uint8_t* data, size_t length);
    // Grows the message with zero bytes to index + 1 when it is shorter, then
    // sets byte index.
    void SetDataAt(size_t index, uint8_t value);

    std::span<const uint8_t> GetData() const { return fBytes; }
    size_t GetLength() const { return fBytes.size(); }
    // 0 past the end.
    uint8_t GetDataAt(size_t index) const { return index < fBytes.size() ? fBytes[index] : 0; }
    // The text, or the name, a blank and the text. The answer is one buffer
    // shared by every message, valid until the next GetString on any of them.
    const char* GetString(bool withName) const;

    friend bool operator==(const MIDIMsgString& a, const MIDIMsgString& b) = default;

private:
    void UpdateString();

    std::vector<uint8_t> fBytes;
    std::string fText;
    std::string fName;
};

// '0'-'9', 'A'-'F', 'a'-'f' give 0-15 in value; any other character answers
// false and leaves value as it was.
bool CharToNum(char c, char& value);

// "C-2" for 0 to "G8" for 127 (sharps, "Bb" for the tenth pitch class); a
// note of 128 or more names note 64.
UString NumToNoteStr(uint8_t note);

// Each byte as "%02x "; empty for a count below 1.
UString MidiToStr(const uint8_t* data, long count);

// Parses text by the text rule into out, every character of 80h or above read
// as a blank, and stops right after the first F7. At most capacity bytes are
// written; count says how many. False when the text holds more bytes than fit
// (the first capacity bytes are written).
bool StrToMidi(const UString& text, uint8_t* out, size_t capacity, size_t& count);

// A system-exclusive message as a device record stores it: F0, a body of data
// bytes, and a last byte taken as its F7 whatever it is. The record keeps its
// body in 7-bit bytes and has room for maxLength bytes in all.
enum class SysExCheck {
    kStorable,
    kUnframed,     // fewer than two bytes: no frame to drop
    kTooLong,      // more than maxLength bytes
    kStatusInBody, // a byte of 80h or above between the first and the last
};
SysExCheck CheckSysEx(std::span<const uint8_t> message, size_t maxLength);

} // namespace Velmo
