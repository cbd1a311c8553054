// The MIDI message text: every kind of message from bytes to text and back,
// the text rule on what users type, the note names, the output bound of
// StrToMidi, and the check a typed system-exclusive message passes.

#include "MIDIMsgString.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Velmo::MIDIMsgString;

// Takes a copy of the bytes, which can then be compared as a whole with a literal list, the empty
// one included.
Bytes BytesOf(const MIDIMsgString& message)
{
    const auto data = message.GetData();
    return Bytes(data.begin(), data.end());
}

// StrToMidi takes a UString where SetData takes plain characters. This lets one table of texts
// feed both.
UString Ascii(const std::string& text) { return UString(text, UString::kASCII); }

// Parses with a buffer of exactly capacity bytes on the heap, so that a write
// past it is an address-sanitizer error, not a silent overwrite.
Bytes Parse(const UString& text, size_t capacity, bool& fits)
{
    std::vector<uint8_t> out(capacity);
    size_t count = 0;
    fits = Velmo::StrToMidi(text, out.data(), out.size(), count);
    // Checked before the resize, which would quietly fill up with zeros if the reported count were
    // larger than the buffer.
    EXPECT_LE(count, capacity);
    // Cuts the buffer to the bytes reported as written, so that its unused zeros are not compared.
    out.resize(count);
    return out;
}

TEST(MIDIMsgStringTest, EveryKindOfMessageGoesToTextAndBackToTheSameBytes)
{
    // The two texts differ only for bytes below 10: 07 is "7 " in the message's own text and "07 "
    // in the padded one. Both parse back to the same byte, because the blank ends a lone digit.
    const struct {
        const char* kind;
        Bytes bytes;
        const char* text;    // the message's own "%x " text
        const char* padded;  // MidiToStr's "%02x " text
    } rows[] = {
        {"note on", {0x90, 0x3C, 0x40}, "90 3c 40 ", "90 3c 40 "},
        {"note off, channel 16", {0x8F, 0x00, 0x7F}, "8f 0 7f ", "8f 00 7f "},
        {"poly aftertouch", {0xA3, 0x40, 0x05}, "a3 40 5 ", "a3 40 05 "},
        {"controller", {0xB0, 0x07, 0x64}, "b0 7 64 ", "b0 07 64 "},
        {"patch change", {0xC9, 0x0A}, "c9 a ", "c9 0a "},
        {"channel aftertouch", {0xD1, 0x40}, "d1 40 ", "d1 40 "},
        {"pitch bend", {0xE0, 0x00, 0x40}, "e0 0 40 ", "e0 00 40 "},
        {"system exclusive", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, "f0 7e 7f 9 1 f7 ", "f0 7e 7f 09 01 f7 "},
        {"empty system exclusive", {0xF0, 0xF7}, "f0 f7 ", "f0 f7 "},
        {"quarter frame", {0xF1, 0x23}, "f1 23 ", "f1 23 "},
        {"song position", {0xF2, 0x10, 0x02}, "f2 10 2 ", "f2 10 02 "},
        {"song select", {0xF3, 0x05}, "f3 5 ", "f3 05 "},
        {"tune request", {0xF6}, "f6 ", "f6 "},
        {"beat clock", {0xF8}, "f8 ", "f8 "},
        {"start", {0xFA}, "fa ", "fa "},
        {"continue", {0xFB}, "fb ", "fb "},
        {"stop", {0xFC}, "fc ", "fc "},
        {"active sensing", {0xFE}, "fe ", "fe "},
        {"system reset", {0xFF}, "ff ", "ff "},
        {"nothing", {}, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        MIDIMsgString message;
        message.SetData(row.bytes.data(), row.bytes.size());
        // Made into a std::string because EXPECT_EQ on two character pointers would compare
        // addresses, not text.
        EXPECT_EQ(row.text, std::string(message.GetString(false)));
        const UString padded = Velmo::MidiToStr(row.bytes.data(), static_cast<long>(row.bytes.size()));
        EXPECT_EQ(row.padded, padded.utf8_str());

        MIDIMsgString parsed;
        parsed.SetData(message.GetString(false));
        EXPECT_BYTES_EQ(row.bytes, BytesOf(parsed));
        bool fits = false;
        // The buffer has exactly the size of the message, so a parser that wanted one spare byte
        // would fail here. In the last row it has no room at all, and a text without digits still
        // fits.
        EXPECT_BYTES_EQ(row.bytes, Parse(padded, row.bytes.size(), fits));
        EXPECT_TRUE(fits);
    }
}

TEST(MIDIMsgStringTest, DigitsPairUpLeftToRightAndAnythingElseSeparates)
{
    // A digit waits for a second one, and a separator or the end of the text closes it as a byte
    // by itself. "123" is thus 12 and 03, and "1g2" is 01 and 02. The two columns part only where
    // something follows the first F7: SetData reads on, StrToMidi stops after it.
    const struct {
        const char* text;
        Bytes setData;    // SetData: the whole text
        Bytes strToMidi;  // StrToMidi: up to the first F7
    } rows[] = {
        {"", {}, {}},
        {"xyz -+ :", {}, {}},
        {"90 3c 40", {0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x40}},
        {"903c40", {0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x40}},
        {"9 3c", {0x09, 0x3C}, {0x09, 0x3C}},
        {"123", {0x12, 0x03}, {0x12, 0x03}},
        {"abc", {0xAB, 0x0C}, {0xAB, 0x0C}},
        {"ABC", {0xAB, 0x0C}, {0xAB, 0x0C}},
        {"1g2", {0x01, 0x02}, {0x01, 0x02}},
        {"f0,7e;f7", {0xF0, 0x7E, 0xF7}, {0xF0, 0x7E, 0xF7}},
        {"f0 7e f7 01", {0xF0, 0x7E, 0xF7, 0x01}, {0xF0, 0x7E, 0xF7}},
        {"f7 f7", {0xF7, 0xF7}, {0xF7}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        MIDIMsgString message;
        message.SetData(row.text);
        EXPECT_BYTES_EQ(row.setData, BytesOf(message));
        bool fits = false;
        EXPECT_BYTES_EQ(row.strToMidi, Parse(Ascii(row.text), 64, fits));
        EXPECT_TRUE(fits);
    }
}

TEST(MIDIMsgStringTest, CharactersBeyondAsciiSeparateDigits)
{
    // "f0" U+00E9 "7e" U+4E2D "f7": each non-ASCII unit is read as a blank.
    const uint16_t units[] = {'f', 0x00E9, '0', ' ', '7', 'e', 0x4E2D, 'f', '7', 0};
    bool fits = false;
    // U+00E9 stands between f and 0, so they do not pair to F0 but give 0F and 00. U+4E2D
    // separates 7E from F7 in the same way.
    EXPECT_BYTES_EQ((Bytes{0x0F, 0x00, 0x7E, 0xF7}), Parse(UString(units), 8, fits));
    EXPECT_TRUE(fits);
}

TEST(MIDIMsgStringTest, TheTextFollowsEveryChangeOfTheBytes)
{
    MIDIMsgString message;
    // Writing behind the end makes the message longer and fills the gap with zeros: index 3 on an
    // empty message gives four bytes.
    message.SetDataAt(3, 7);
    EXPECT_BYTES_EQ((Bytes{0, 0, 0, 7}), BytesOf(message));
    EXPECT_STREQ("0 0 0 7 ", message.GetString(false));
    // Reading behind the end gives 0 and leaves the length alone.
    EXPECT_EQ(0, message.GetDataAt(5));

    message.SetData("9 3c");
    EXPECT_STREQ("9 3c ", message.GetString(false));
    // Only the first byte is replaced. The text has to be made anew, since "9 " grows to "95 " and
    // moves everything behind it.
    message.SetDataAt(0, 0x95);
    EXPECT_STREQ("95 3c ", message.GetString(false));

    MIDIMsgString named("Note on");
    named.SetData("90 3c 40");
    EXPECT_STREQ("Note on - 90 3c 40 ", named.GetString(true));
    // The name is followed by " - ", but without a name only one blank is left in front. The
    // lambda returns a std::string copy because its message is gone by the time the texts are
    // compared.
    EXPECT_STREQ(" 90 3c 40 ", [] {
        MIDIMsgString unnamed;
        unnamed.SetData("90 3c 40");
        return std::string(unnamed.GetString(true));
    }().c_str());

    // A copy carries bytes, text and name.
    const MIDIMsgString copy = named;
    EXPECT_EQ(named, copy);
    EXPECT_STREQ("Note on - 90 3c 40 ", copy.GetString(true));
}

TEST(MIDIMsgStringTest, LongMessagesKeepTheirWholeTextAndStopAtTheLongestMessage)
{
    // 85 bytes of FF: a text of 255 characters, more than a 254-character
    // buffer would hold.
    const Bytes ff(85, 0xFF);
    MIDIMsgString message;
    message.SetData(ff.data(), ff.size());
    const std::string text = message.GetString(false);
    // Each FF takes two digits and a blank, and 85 times 3 is 255.
    EXPECT_EQ(255U, text.size());
    MIDIMsgString back;
    back.SetData(text.c_str());
    EXPECT_BYTES_EQ(ff, BytesOf(back));

    // What 254 characters can hold is all a message takes; the rest of a
    // longer input is cut at a byte boundary.
    std::string typed;
    for (int i = 0; i < 200; ++i)
        typed += "7f ";
    message.SetData(typed.c_str());
    // The text holds 200 groups and only the first kMaxBytes are kept. As each of them is 7F, the
    // cut did not split a pair and leave a lone 07.
    EXPECT_BYTES_EQ(Bytes(MIDIMsgString::kMaxBytes, 0x7F), BytesOf(message));
    const Bytes many(300, 0x01);
    // The same limit holds when bytes are handed in and no text is parsed.
    message.SetData(many.data(), many.size());
    EXPECT_EQ(MIDIMsgString::kMaxBytes, message.GetLength());

    // An index beyond the longest message is ignored, never wrapped.
    MIDIMsgString small;
    small.SetData("90 3c");
    // Growing to index plus one would wrap to a length of 0 for SIZE_MAX and empty the message.
    // kMaxBytes in the next line is the first index out of range, as the last valid one is one
    // less.
    small.SetDataAt(SIZE_MAX, 0x40);
    small.SetDataAt(MIDIMsgString::kMaxBytes, 0x40);
    EXPECT_BYTES_EQ((Bytes{0x90, 0x3C}), BytesOf(small));
}

TEST(MIDIMsgStringTest, StrToMidiNeverWritesPastItsBufferAndSaysWhenTextWasLeft)
{
    std::string typed;
    for (int i = 0; i < 150; ++i)
        typed += "12";
    bool fits = true;
    // fits starts as true, so the false below comes from the call. The buffer is filled to its
    // last byte before parsing gives up.
    EXPECT_BYTES_EQ(Bytes(30, 0x12), Parse(Ascii(typed), 30, fits));
    EXPECT_FALSE(fits) << "300 characters hold 150 bytes";

    // Exactly full is no overflow, nor is text after the F7 that ends it.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x01, 0xF7}), Parse(Ascii("f0 01 f7"), 3, fits));
    EXPECT_TRUE(fits);
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x01, 0xF7}), Parse(Ascii("f0 01 f7 55 66"), 3, fits));
    EXPECT_TRUE(fits);
    // The two bytes fill the buffer and F7 is still to come. What was written stays valid, and the
    // false result is the only sign that the message is cut short.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x01}), Parse(Ascii("f0 01 f7"), 2, fits));
    EXPECT_FALSE(fits);
    // No room at all: nothing written.
    size_t count = 99;
    // A single digit is a byte too and needs room. With a capacity of 0 the null buffer is not
    // touched, and count is set to 0 in place of the 99 it held.
    EXPECT_FALSE(Velmo::StrToMidi(Ascii("1"), nullptr, 0, count));
    EXPECT_EQ(0U, count);
    // Blanks hold no byte, so nothing was left over and even a buffer without room is enough.
    EXPECT_TRUE(Velmo::StrToMidi(Ascii("   "), nullptr, 0, count));
}

TEST(MIDIMsgStringTest, NotesAreNamedByPitchClassAndOctave)
{
    // The octave is the note divided by 12, less 2: 58 is 4 times 12 plus 10, so Bb in octave 2.
    // The black key above C is written as a sharp and the one below B as a flat. Numbers above 127
    // are no notes and get the name of 64, E3.
    const struct {
        uint8_t note;
        const char* name;
    } rows[] = {{0, "C-2"},  {1, "C#-2"}, {11, "B-2"}, {12, "C-1"},  {24, "C0"},  {58, "Bb2"},
                {60, "C3"},  {64, "E3"},  {70, "Bb3"}, {127, "G8"}, {128, "E3"}, {200, "E3"}};
    for (const auto& row : rows)
        EXPECT_EQ(row.name, Velmo::NumToNoteStr(row.note).utf8_str()) << int(row.note);
}

TEST(MIDIMsgStringTest, OnlyHexadecimalDigitsAreNumbers)
{
    // The characters just outside the digit ranges are the likely mistakes: '/' and ':' on either
    // side of 0 to 9, G and g behind F and f. '\xE9' is negative where char is signed.
    const struct {
        char c;
        bool digit;
        char value;
    } rows[] = {{'0', true, 0}, {'9', true, 9}, {'a', true, 10}, {'F', true, 15}, {'G', false, 42},
                {'g', false, 42}, {' ', false, 42}, {'/', false, 42}, {':', false, 42}, {'\xE9', false, 42}};
    for (const auto& row : rows) {
        // 42 is no digit's value, so a rejected character that still wrote something would be
        // noticed.
        char value = 42;
        EXPECT_EQ(row.digit, Velmo::CharToNum(row.c, value)) << row.c;
        EXPECT_EQ(row.value, value) << row.c;
    }
    // A null pointer gives an empty text even when the count claims three bytes. Counts of zero
    // and below do the same for real data.
    EXPECT_EQ("", Velmo::MidiToStr(nullptr, 3).utf8_str());
    const uint8_t two[] = {0x90, 0x05};
    EXPECT_EQ("", Velmo::MidiToStr(two, 0).utf8_str());
    EXPECT_EQ("", Velmo::MidiToStr(two, -1).utf8_str());
}

TEST(MIDIMsgStringTest, ASystemExclusiveIsStorableOnlyFramedWithDataBytesWithinItsLength)
{
    using Velmo::SysExCheck;
    // The limit of 28 counts the frame: F0, 26 data bytes and F7.
    Bytes longest(28, 0x01);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    Bytes tooLong = longest;
    // Inserted behind F0, so that the message is one byte too long but still properly framed, and
    // length is the only thing wrong with it.
    tooLong.insert(tooLong.begin() + 1, 0x02);
    // A frame needs two bytes, which is why F0 alone is unframed while F0 F7 with an empty body is
    // storable. The last byte counts as the frame whatever its value, so only the bytes between
    // the first and the last are searched for a status.
    const struct {
        const char* name;
        Bytes message;
        SysExCheck expected;
    } rows[] = {
        {"nothing", {}, SysExCheck::kUnframed},
        {"F0 alone", {0xF0}, SysExCheck::kUnframed},
        {"empty body", {0xF0, 0xF7}, SysExCheck::kStorable},
        {"a body", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, SysExCheck::kStorable},
        {"no final F7: the last byte is the frame", {0xF0, 0x7E, 0x01}, SysExCheck::kStorable},
        {"28 bytes", longest, SysExCheck::kStorable},
        {"29 bytes", tooLong, SysExCheck::kTooLong},
        {"a status byte inside", {0xF0, 0x7E, 0x90, 0xF7}, SysExCheck::kStatusInBody},
        {"an F7 inside", {0xF0, 0x7E, 0xF7, 0x01, 0xF7}, SysExCheck::kStatusInBody},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, Velmo::CheckSysEx(row.message, 28)) << row.name;
}

} // namespace
