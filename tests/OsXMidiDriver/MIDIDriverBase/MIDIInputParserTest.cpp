/*
 * Checks the input parser in three ways: a table of short streams with the events they must give,
 * a byte-by-byte call that shows which position, time and extra value a message carries, and
 * random traffic compared with a second, simpler parser. ParseAll turns a stream into a list of
 * events for the table and for the random test. The parser hands out SysEx in pieces while the
 * reference gives it whole, so JoinedMessages puts the pieces together before the two are
 * compared.
 */
#include "MIDIInputParser.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the parser gave, in order: "msg" (a message or SysEx piece, complete), "cut"
// (a SysEx closed by another status byte), "rt" (a real-time byte), "cable".
struct Event {
    std::string kind;
    Bytes bytes;
    // Offset in the stream of the first byte that belongs to the event. For a message under
    // running status that is its first data byte, since the status isn't in the stream there.
    size_t position = 0;
    // Compares kind, bytes and position, so a right message at a wrong offset fails as well.
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& event)
{
    out << event.kind << "@" << event.position << " " << testing_helpers::HexAround(event.bytes, 0);
    return out;
}

constexpr UInt64 kTimeStamp = 0x1234;

// Feeds the whole stream through ParseInput as an input pipe does.
std::vector<Event> ParseAll(MIDIInputParser& parser, const Bytes& stream)
{
    std::vector<Event> events;
    size_t position = 0;
    // ParseInput moves position itself and stops on the byte that gave the result. The loop steps
    // over that byte, except after a cut: in F0 01 02 90 3C 40 the cut comes at offset 3, and the
    // note-on is then read from offset 3 too.
    for (;;) {
        const MIDIInputParser::Result result = parser.ParseInput(stream.data(), stream.size(), position, kTimeStamp);
        switch (result) {
        case MIDIInputParser::kMessageComplete:
        case MIDIInputParser::kSysExInterrupted:
            EXPECT_EQ(parser.MessageTimeStamp(), kTimeStamp);
            events.push_back({result == MIDIInputParser::kMessageComplete ? "msg" : "cut",
                              Bytes(parser.Message(), parser.Message() + parser.MessageLength()),
                              static_cast<size_t>(parser.MessagePosition())});
            if (result == MIDIInputParser::kMessageComplete)
                ++position; // an interrupting byte is parsed again
            break;
        case MIDIInputParser::kRealTime:
            // The byte is taken from the stream and not from Message(), as a message may still be
            // half collected.
            events.push_back({"rt", {stream[position]}, position});
            ++position;
            break;
        case MIDIInputParser::kCableChange:
            // The offset is that of the cable number, not of the F5 before it: F5 03 gives
            // position 1.
            events.push_back({"cable", {parser.CurrentCable()}, position});
            ++position;
            break;
        // The input is used up. An unfinished message gives no event.
        case MIDIInputParser::kNeedMore:
            return events;
        }
    }
}

// Makes dataBytes + 2 bytes. The data wraps at 0x70 and so stays below 0x80, where it would be
// read as a status byte.
Bytes SysEx(size_t dataBytes)
{
    Bytes bytes{0xF0};
    for (size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(static_cast<uint8_t>(i % 0x70));
    bytes.push_back(0xF7);
    return bytes;
}

// The range must lie within bytes; nothing here checks it.
Bytes Slice(const Bytes& bytes, size_t from, size_t count)
{
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

TEST(MIDIInputParser, StreamsGiveWholeMessagesPiecesAndRealTimeBytes)
{
    // 68 data bytes with F0 and F7 make 70, which is 32 + 32 + 6.
    const Bytes seventy = SysEx(68);
    // F0 and 31 data bytes fill the 32 bytes of a piece, so the F7 is byte 33 and comes alone at
    // position 32.
    const Bytes exactPiece = [] {
        Bytes bytes = SysEx(31);
        bytes.pop_back();
        bytes.push_back(0xF7);
        return bytes;
    }();
    struct Case {
        const char* what;
        bool cablePrefix;
        Bytes stream;
        std::vector<Event> expected;
    };
    // Events stand in the order they are reported, not by position: a clock at offset 1 inside a
    // note-on precedes the note, whose position is 0.
    const Case cases[] = {
        {"running status restores the note-on's status",
         false,
         {0x90, 0x3C, 0x40, 0x3E, 0x40},
         {{"msg", {0x90, 0x3C, 0x40}, 0}, {"msg", {0x90, 0x3E, 0x40}, 3}}},
        {"program changes are two bytes", false, {0xC0, 0x05, 0x06}, {{"msg", {0xC0, 0x05}, 0}, {"msg", {0xC0, 0x06}, 2}}},
        {"a SysEx of 70 bytes comes in pieces of 32, 32 and 6, continuations with a data byte first",
         false,
         seventy,
         {{"msg", Slice(seventy, 0, 32), 0}, {"msg", Slice(seventy, 32, 32), 32}, {"msg", Slice(seventy, 64, 6), 64}}},
        {"a SysEx that fills its piece exactly ends with a lone F7",
         false,
         exactPiece,
         {{"msg", Slice(exactPiece, 0, 32), 0}, {"msg", {0xF7}, 32}}},
        {"a status byte closes a SysEx with an added F7 and is parsed again",
         false,
         {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x40},
         {{"cut", {0xF0, 0x01, 0x02, 0xF7}, 0}, {"msg", {0x90, 0x3C, 0x40}, 3}}},
        {"a clock inside a note-on goes first and leaves the note whole",
         false,
         {0x90, 0xF8, 0x3C, 0x40},
         {{"rt", {0xF8}, 1}, {"msg", {0x90, 0x3C, 0x40}, 0}}},
        {"real-time bytes inside a SysEx leave it alone",
         false,
         {0xF0, 0x01, 0xFA, 0x02, 0xF7},
         {{"rt", {0xFA}, 2}, {"msg", {0xF0, 0x01, 0x02, 0xF7}, 0}}},
        {"active sensing, reset and data without a status are dropped", false, {0xFE, 0x3C, 0xFF, 0x40}, {}},
        {"tune request completes at once and cancels running status",
         false,
         {0x90, 0x3C, 0x40, 0xF6, 0x3E, 0x40},
         {{"msg", {0x90, 0x3C, 0x40}, 0}, {"msg", {0xF6}, 3}}},
        {"an end of SysEx outside one is a message of its own", false, {0xF7}, {{"msg", {0xF7}, 0}}},
        {"song position and quarter frames are system common",
         false,
         {0xF2, 0x10, 0x20, 0xF1, 0x31, 0x32},
         {{"msg", {0xF2, 0x10, 0x20}, 0}, {"msg", {0xF1, 0x31}, 3}}},
        {"the cable prefix selects a cable", true, {0xF5, 0x03}, {{"cable", {0x03}, 1}}},
        {"after F5 anything but a cable number is dropped", true, {0xF5, 0x40, 0x02}, {{"cable", {0x02}, 2}}},
        {"bytes after a cable change belong to it",
         true,
         {0xF5, 0x03, 0x90, 0x40, 0x7F},
         {{"cable", {0x03}, 1}, {"msg", {0x90, 0x40, 0x7F}, 2}}},
        {"without the prefix F5 is a one-byte message", false, {0xF5, 0x03}, {{"msg", {0xF5}, 0}}},
    };
    for (const Case& c : cases) {
        // A new parser for each case, so no running status, open SysEx or cable is carried over.
        MIDIInputParser parser(c.cablePrefix);
        EXPECT_EQ(ParseAll(parser, c.stream), c.expected) << c.what;
    }
}

TEST(MIDIInputParser, ParseByteStoresThePositionAndExtraValueOfEachMessage)
{
    MIDIInputParser parser(true);
    const Bytes bytes = {0x90, 0x3C, 0x40, 0xF5, 0x07};
    std::vector<MIDIInputParser::Result> results;
    // Each byte gets its own position, time and extra value, so the values kept with a message
    // tell which byte they came from.
    for (size_t i = 0; i < bytes.size(); ++i)
        results.push_back(parser.ParseByte(bytes[i], 100 + i, 500 + i, static_cast<UInt32>(i * 10)));
    const std::vector<MIDIInputParser::Result> expected = {
        MIDIInputParser::kNeedMore, MIDIInputParser::kNeedMore, MIDIInputParser::kMessageComplete,
        MIDIInputParser::kNeedMore, MIDIInputParser::kMessageComplete};
    EXPECT_EQ(results, expected);
    // F5 n is a two-byte message here, not a cable change.
    EXPECT_BYTES_EQ((Bytes{0xF5, 0x07}), Bytes(parser.Message(), parser.Message() + parser.MessageLength()));
    // The F5 at index 3 gives 103, 503 and 30. The completing 07 would have given 104, 504 and 40,
    // so the first byte of a message counts.
    EXPECT_EQ(parser.MessagePosition(), 103u);
    EXPECT_EQ(parser.MessageTimeStamp(), 503u);
    EXPECT_EQ(parser.MessageExtra(), 30u);
    EXPECT_EQ(parser.CurrentCable(), 0);
}

// --- An independent reference, from the MIDI 1.0 rules --------------------------------
//
// Real-time bytes (F8-FF) may come anywhere and are passed on at once, except active
// sensing (FE) and reset (FF), which an input port does not pass on. Every other
// status byte ends a SysEx (EOX implied) and any incomplete message. Channel messages
// set running status; system common messages clear it. Data bytes with nothing to
// belong to are ignored.
std::vector<Bytes> ReferenceMessages(const Bytes& stream)
{
    std::vector<Bytes> out;
    Bytes message;
    Bytes sysex;
    bool inSysEx = false;
    // Zero means no running status; a real one is at least 0x80.
    uint8_t running = 0;
    // Data bytes the message needs, without its status byte.
    size_t needed = 0;
    for (uint8_t byte : stream) {
        // Handled before any state is touched, so a message or SysEx around the byte stays whole.
        if (byte >= 0xF8) {
            if (byte != 0xFE && byte != 0xFF)
                out.push_back({byte});
            continue;
        }
        if (byte >= 0x80) {
            // The SysEx gets its F7 whether the stream had one or not. A real F7 is then used up,
            // while any other status byte goes on below to start its own message.
            if (inSysEx) {
                sysex.push_back(0xF7);
                out.push_back(sysex);
                inSysEx = false;
                if (byte == 0xF7)
                    continue;
            }
            message.clear();
            needed = 0;
            if (byte == 0xF0) {
                inSysEx = true;
                sysex = {0xF0};
                running = 0;
            } else if (byte < 0xF0) {
                running = byte;
                message = {byte};
                // Program change (Cn) and channel pressure (Dn) have one data byte, the other
                // channel messages two.
                needed = (byte & 0xF0) == 0xC0 || (byte & 0xF0) == 0xD0 ? 1 : 2;
            } else {
                running = 0;
                if (byte == 0xF6) {
                    out.push_back({byte});
                } else {
                    message = {byte};
                    needed = byte == 0xF2 ? 2 : 1;
                }
            }
            continue;
        }
        if (inSysEx) {
            sysex.push_back(byte);
        } else if (!message.empty()) {
            message.push_back(byte);
        } else if (running != 0) {
            // For 90 3C 40 3E 40, the first note is complete and cleared when 3E arrives; 3E then
            // starts a new message with the stored 90, and 40 completes it.
            message = {running, byte};
            needed = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
        }
        if (!message.empty() && message.size() == needed + 1) {
            out.push_back(message);
            message.clear();
        }
    }
    // A message or SysEx still open at the end of the stream is left out.
    return out;
}

// The parser's output with SysEx pieces joined into whole messages.
std::vector<Bytes> JoinedMessages(const std::vector<Event>& events)
{
    std::vector<Bytes> out;
    Bytes sysex;
    for (const Event& event : events) {
        if (event.kind == "cable")
            continue;
        // The limit also holds for a cut piece with its added F7.
        EXPECT_LE(event.bytes.size(), MIDIInputParser::kBufferBytes);
        const bool startsSysEx = event.bytes.front() == 0xF0;
        if (!sysex.empty() || startsSysEx) {
            // A real-time byte goes out ahead of the SysEx it came in, in the same order as in the
            // reference.
            if (event.kind == "rt") {
                out.push_back(event.bytes);
                continue;
            }
            // Either nothing is held and the piece opens with F0, or something is held and the
            // piece does not.
            EXPECT_TRUE(sysex.empty() == startsSysEx) << "a continuation begins with a data byte";
            sysex.insert(sysex.end(), event.bytes.begin(), event.bytes.end());
            // Data bytes are below 0x80, so a last byte of F7 can only be the end of the SysEx.
            if (sysex.back() == 0xF7) {
                out.push_back(sysex);
                sysex.clear();
            }
            continue;
        }
        out.push_back(event.bytes);
    }
    // A SysEx whose end never came stays in sysex and is not returned, to agree with the
    // reference.
    return out;
}

// Valid and broken traffic: channel messages with and without running status, SysEx of
// any length (also cut off by another status byte), system common messages, stray
// data bytes, messages missing their last byte, and real-time bytes anywhere. Status
// bytes without a defined message (F4, F5, a lone F7) are left out: MIDI 1.0 does not
// say what they mean, and the parser's own choice is checked above.
Bytes RandomStream(std::mt19937& random)
{
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> data(0, 0x7F);
    Bytes stream;
    // The range includes FE and FF, which both sides must drop.
    const auto maybeRealTime = [&] {
        if (percent(random) < 15)
            stream.push_back(static_cast<uint8_t>(0xF8 + percent(random) % 8));
    };
    // A real-time byte may come before each data byte, and so in the middle of a message.
    const auto putData = [&](int count) {
        for (int i = 0; i < count; ++i) {
            maybeRealTime();
            stream.push_back(static_cast<uint8_t>(data(random)));
        }
    };
    for (int item = 0; item < 40; ++item) {
        const int kind = percent(random);
        if (kind < 45) {
            // Gives 0x80 to 0xEF: seven kinds of channel message on 16 channels.
            const uint8_t status = static_cast<uint8_t>(0x80 + (percent(random) % 7) * 0x10 + percent(random) % 16);
            const int length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            const int repeats = 1 + percent(random) % 3;
            stream.push_back(status);
            // The repeats share one status byte and so use running status. When a run lacks a
            // byte, the next data fills the gap: 90 3C followed by 3E 40 reads as 90 3C 3E, with
            // 40 beginning another message.
            for (int r = 0; r < repeats; ++r)
                putData(length - (percent(random) < 5 ? 1 : 0));
        } else if (kind < 70) {
            stream.push_back(0xF0);
            // Up to 99 data bytes, so a SysEx may be up to 101 bytes long and span four pieces.
            putData(percent(random));
            // About one in seven has no F7 and stays open, taking in data that follows, until a
            // status byte closes it.
            if (percent(random) < 85)
                stream.push_back(0xF7);
        } else if (kind < 85) {
            const uint8_t common[] = {0xF1, 0xF2, 0xF3, 0xF6};
            const uint8_t status = common[percent(random) % 4];
            stream.push_back(status);
            putData(status == 0xF2 ? 2 : (status == 0xF6 ? 0 : 1));
        } else {
            // Depending on what came before, these bytes are ignored, continue under running
            // status or fall into an open SysEx.
            putData(1 + percent(random) % 3);
        }
        maybeRealTime();
    }
    return stream;
}

TEST(MIDIInputParser, ItAgreesWithAReferenceWrittenFromTheMidiRules)
{
    // The fixed seed lets a failing round be run again with the same streams.
    std::mt19937 random(20240615);
    for (int round = 0; round < 300; ++round) {
        const Bytes stream = RandomStream(random);
        MIDIInputParser parser;
        const std::vector<Bytes> parsed = JoinedMessages(ParseAll(parser, stream));
        const std::vector<Bytes> reference = ReferenceMessages(stream);
        // Must stop the test on a difference, because the loop below indexes both lists by the
        // size of one.
        ASSERT_EQ(parsed.size(), reference.size()) << "round " << round;
        for (size_t i = 0; i < parsed.size(); ++i)
            ASSERT_BYTES_EQ(reference[i], parsed[i]) << "round " << round << ", message " << i;
    }
}

} // namespace
