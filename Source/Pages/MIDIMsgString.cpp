/*
 * Turns typed hexadecimal text into MIDI bytes and bytes back into text, names notes and checks
 * system-exclusive messages. Both text parsers, SetData and StrToMidi, run through ParseHex and
 * differ in the function they pass, which stores each byte and decides when to stop. In
 * MIDIMsgString every change to fBytes is followed by UpdateString, which keeps fText in step.
 */
#include "MIDIMsgString.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace Velmo {

namespace {

constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstStatusByte = 0x80;
constexpr uint16_t kFirstNonASCII = 0x80;
constexpr uint8_t kNoteCount = 128;
// A note number past the table names the middle of the keyboard.
constexpr uint8_t kFallbackNote = 64;

// The hexadecimal text rule over characters: with a digit pending, a digit
// completes the byte and any other character closes it as a byte of its own;
// without one, a digit is pending and any other character is skipped; a digit
// still pending at the end is a byte. emit answers false to stop the parse.
template <class Characters, class Emit>
void ParseHex(const Characters& characters, Emit emit)
{
    // "9 3C 7" gives 09, 3C and 07: the blank after 9 closes it, the blank after C finds nothing
    // pending and is skipped, and 7 is still pending at the end.
    bool pending = false;
    char high = 0;
    for (const char c : characters) {
        char digit = 0;
        const bool isDigit = CharToNum(c, digit);
        if (pending) {
            pending = false;
            const auto byte = static_cast<uint8_t>(isDigit ? high * 16 + digit : high);
            if (!emit(byte))
                return;
        } else if (isDigit) {
            pending = true;
            high = digit;
        }
    }
    if (pending)
        emit(static_cast<uint8_t>(high));
}

using NoteName = std::array<char, 5>;

constexpr std::array<NoteName, kNoteCount> MakeNoteStrings()
{
    constexpr const char* kPitchClasses[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
    std::array<NoteName, kNoteCount> names{};
    for (int n = 0; n < kNoteCount; ++n) {
        NoteName& name = names[static_cast<size_t>(n)];
        size_t at = 0;
        for (const char* c = kPitchClasses[n % 12]; *c != 0; ++c)
            name[at++] = *c;
        // Note 60 is pitch class 0 in octave 60 / 12 - 2 = 3, so "C3". The longest names, such as
        // "C#-2", take four characters and the closing zero, which fills NoteName.
        const int octave = n / 12 - 2;
        if (octave < 0)
            name[at++] = '-';
        name[at++] = static_cast<char>('0' + (octave < 0 ? -octave : octave));
        name[at] = 0;
    }
    return names;
}

// The name of every MIDI note: its pitch class followed by its octave.
constexpr std::array<NoteName, kNoteCount> NoteStrings = MakeNoteStrings();

} // namespace

MIDIMsgString::MIDIMsgString(const char* name) : fName(std::string(name != nullptr ? name : "") + " -") {}

void MIDIMsgString::SetData(const char* hex)
{
    fBytes.clear();
    if (hex != nullptr) {
        ParseHex(std::string_view(hex), [this](uint8_t byte) {
            fBytes.push_back(byte);
            return fBytes.size() < kMaxBytes;
        });
    }
    UpdateString();
}

void MIDIMsgString::SetData(const uint8_t* data, size_t length)
{
    if (data == nullptr)
        length = 0;
    // data must not point into this message's own bytes, because assign replaces them while it
    // reads.
    fBytes.assign(data, data + std::min(length, kMaxBytes));
    UpdateString();
}

void MIDIMsgString::SetDataAt(size_t index, uint8_t value)
{
    if (index >= kMaxBytes)
        return;
    // Setting index 5 of a three-byte message makes it six bytes long, with zeros at 3 and 4.
    if (index >= fBytes.size())
        fBytes.resize(index + 1, 0);
    fBytes[index] = value;
    UpdateString();
}

const char* MIDIMsgString::GetString(bool withName) const
{
    static std::string gString;
    gString = withName ? fName + " " + fText : fText;
    return gString.c_str();
}

void MIDIMsgString::UpdateString()
{
    fText.clear();
    // Room for two digits, the blank and the closing zero. A value below 10h gets one digit, and
    // SetData still reads "5 " back as 05.
    char byte[4];
    for (const uint8_t value : fBytes) {
        std::snprintf(byte, sizeof byte, "%x ", value);
        fText += byte;
    }
}

bool CharToNum(char c, char& value)
{
    if (c >= '0' && c <= '9')
        value = static_cast<char>(c - '0');
    else if (c >= 'A' && c <= 'F')
        value = static_cast<char>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        value = static_cast<char>(c - 'a' + 10);
    else
        return false;
    return true;
}

UString NumToNoteStr(uint8_t note)
{
    return UString(NoteStrings[note < kNoteCount ? note : kFallbackNote].data(), UString::kASCII);
}

UString MidiToStr(const uint8_t* data, long count)
{
    std::string text;
    char byte[4];
    for (long i = 0; data != nullptr && i < count; ++i) {
        std::snprintf(byte, sizeof byte, "%02x ", data[i]);
        text += byte;
    }
    return UString(text, UString::kASCII);
}

bool StrToMidi(const UString& text, uint8_t* out, size_t capacity, size_t& count)
{
    count = 0;
    std::string ascii;
    ascii.reserve(text.length());
    // Blanked before narrowing: a character such as 0141h would otherwise lose its high byte and
    // pass for the digit A.
    for (const uint16_t unit : text)
        ascii.push_back(unit < kFirstNonASCII ? static_cast<char>(unit) : ' ');
    bool fits = true;
    ParseHex(ascii, [&](uint8_t byte) {
        // Tested before the byte is stored, so text that fills out exactly still answers true and
        // only a further byte makes it false. A null out counts as full.
        if (count == capacity || out == nullptr) {
            fits = false;
            return false;
        }
        out[count++] = byte;
        return byte != kSysExEnd;
    });
    return fits;
}

SysExCheck CheckSysEx(std::span<const uint8_t> message, size_t maxLength)
{
    // Comes first because size() - 2 below would wrap around for a shorter message. The first byte
    // is not compared with F0; that is left to the caller.
    if (message.size() < 2)
        return SysExCheck::kUnframed;
    if (message.size() > maxLength)
        return SysExCheck::kTooLong;
    const auto body = message.subspan(1, message.size() - 2);
    if (std::any_of(body.begin(), body.end(), [](uint8_t byte) { return byte >= kFirstStatusByte; }))
        return SysExCheck::kStatusInBody;
    return SysExCheck::kStorable;
}

} // namespace Velmo
