// The driver's MIDI input parser fed any byte stream, with and without the cable
// prefix (the first input byte chooses), as the rack input pipe feeds it frame by
// frame (the second byte cuts the rest into frames). Whatever the bytes, every result
// leaves the position inside the buffer, every message is 1 to 32 bytes and begins
// with a status byte or continues a SysEx with a data byte, an interrupted SysEx ends
// with F7, a cable change names a cable below 16, and each frame is done in a bounded
// number of steps.

#include "FuzzSupport.h"
#include "MIDIInputParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    MIDIInputParser parser(input.Byte() % 2 == 1);
    const size_t frameLength = 1 + input.Byte() % 64;
    const std::vector<uint8_t> stream = input.Rest();
    bool insideSysEx = false;
    for (size_t start = 0; start < stream.size(); start += frameLength) {
        const size_t length = std::min(frameLength, stream.size() - start);
        const uint8_t* frame = stream.data() + start;
        size_t position = 0;
        // Each step takes a byte, or re-parses one after closing a SysEx.
        for (size_t steps = 0;; ++steps) {
            FUZZ_CHECK(steps <= 2 * length + 1);
            const MIDIInputParser::Result result = parser.ParseInput(frame, length, position, start);
            if (result == MIDIInputParser::kNeedMore)
                break;
            FUZZ_CHECK(position < length);
            switch (result) {
            case MIDIInputParser::kMessageComplete:
            case MIDIInputParser::kSysExInterrupted: {
                const size_t messageLength = parser.MessageLength();
                const uint8_t* message = parser.Message();
                FUZZ_CHECK(messageLength >= 1 && messageLength <= MIDIInputParser::kBufferBytes);
                FUZZ_CHECK(message[0] >= 0x80 || insideSysEx);
                if (result == MIDIInputParser::kSysExInterrupted)
                    FUZZ_CHECK(message[messageLength - 1] == 0xF7);
                if (message[0] == 0xF0)
                    insideSysEx = true;
                if (message[messageLength - 1] == 0xF7 || (message[0] >= 0x80 && message[0] != 0xF0))
                    insideSysEx = false;
                if (result == MIDIInputParser::kMessageComplete)
                    ++position;
                break;
            }
            case MIDIInputParser::kRealTime:
                FUZZ_CHECK(frame[position] >= 0xF8 && frame[position] <= 0xFD);
                ++position;
                break;
            case MIDIInputParser::kCableChange:
                FUZZ_CHECK(parser.CurrentCable() < 16);
                ++position;
                break;
            case MIDIInputParser::kNeedMore:
                break;
            }
        }
    }
    return 0;
}
