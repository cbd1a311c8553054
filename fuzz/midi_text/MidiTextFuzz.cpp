// The MIDI message text on what users might type. The first input byte is the
// size of StrToMidi's buffer (0-63); the rest are the text's UTF-16 units, low
// byte first. Checked: StrToMidi never writes past its buffer, writes the
// prefix an independent reading of the text rule gives and says when text was
// left; nothing follows an F7; every message goes to text and back unchanged.

#include "FuzzSupport.h"
#include "MIDIMsgString.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kLargestBuffer = 64;
constexpr uint8_t kSysExEnd = 0xF7;

int DigitValue(uint16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    return -1;
}

// The text rule read independently: digits pair up left to right, anything
// else closes a lone digit as a byte of its own and is otherwise skipped.
std::vector<uint8_t> Reference(const UString& text, bool stopAtF7)
{
    std::vector<uint8_t> bytes;
    int pending = -1;
    for (const uint16_t unit : text) {
        const int digit = DigitValue(unit);
        if (pending < 0) {
            pending = digit;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(digit >= 0 ? pending * 16 + digit : pending));
        pending = -1;
        if (stopAtF7 && bytes.back() == kSysExEnd)
            return bytes;
    }
    if (pending >= 0)
        bytes.push_back(static_cast<uint8_t>(pending));
    return bytes;
}

std::vector<uint8_t> BytesOf(const Velmo::MIDIMsgString& message)
{
    const auto data = message.GetData();
    return std::vector<uint8_t>(data.begin(), data.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    const size_t capacity = input.Byte() % kLargestBuffer;
    std::vector<uint16_t> units;
    while (!input.empty()) {
        const uint8_t low = input.Byte();
        units.push_back(static_cast<uint16_t>(low | input.Byte() << 8));
    }
    const UString text(units.data(), units.size());

    // Exactly capacity bytes on the heap: a write past them is a finding.
    std::unique_ptr<uint8_t[]> out(capacity > 0 ? new uint8_t[capacity] : nullptr);
    size_t count = capacity + 1;
    const bool fits = Velmo::StrToMidi(text, out.get(), capacity, count);
    const std::vector<uint8_t> expected = Reference(text, true);
    FUZZ_CHECK(count <= capacity);
    FUZZ_CHECK(fits == (expected.size() <= capacity));
    FUZZ_CHECK(count == std::min(expected.size(), capacity));
    const std::vector<uint8_t> parsed(out.get(), out.get() + count);
    FUZZ_CHECK(std::equal(parsed.begin(), parsed.end(), expected.begin()));
    for (size_t i = 0; i + 1 < parsed.size(); ++i)
        FUZZ_CHECK(parsed[i] != kSysExEnd);

    // Written as text and read again, the bytes come back.
    const UString written = Velmo::MidiToStr(parsed.data(), static_cast<long>(parsed.size()));
    FUZZ_CHECK(written.length() == 3 * parsed.size());
    std::vector<uint8_t> again(kLargestBuffer);
    size_t againCount = 0;
    FUZZ_CHECK(Velmo::StrToMidi(written, again.data(), again.size(), againCount));
    again.resize(againCount);
    FUZZ_CHECK(again == parsed);

    // The message's own text: the whole text, cut at the longest message.
    // As a typed text reaches it: ASCII, up to the first NUL.
    std::string ascii = text.string(UString::kASCII, ' ');
    ascii.resize(std::strlen(ascii.c_str()));
    Velmo::MIDIMsgString message;
    message.SetData(ascii.c_str());
    std::vector<uint8_t> whole = Reference(UString(ascii, UString::kASCII), false);
    if (whole.size() > Velmo::MIDIMsgString::kMaxBytes)
        whole.resize(Velmo::MIDIMsgString::kMaxBytes);
    FUZZ_CHECK(BytesOf(message) == whole);
    Velmo::MIDIMsgString copy;
    copy.SetData(message.GetString(false));
    FUZZ_CHECK(copy == message);

    // A SysEx the check passes keeps data bytes between its frame.
    if (Velmo::CheckSysEx(message.GetData(), 28) == Velmo::SysExCheck::kStorable) {
        for (size_t i = 1; i + 1 < whole.size(); ++i)
            FUZZ_CHECK(whole[i] < 0x80);
        FUZZ_CHECK(whole.size() >= 2 && whole.size() <= 28);
    }
    return 0;
}
