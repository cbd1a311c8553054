/*
 * Pins down the message base class through a 17-byte sample layout that mixes field sizes, a
 * constant and an array. A message is either built with the class's own values or filled from
 * received bytes; both ways run the same layout, which links each body byte to the field that owns
 * it. From there the tests follow field writes, Copy and the two kinds of mark: dirty belongs to
 * the message, changed to each field. CanBuildFrom stands apart as the check to make on raw bytes
 * before building from them.
 */
#include "MidiMsg.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint8_t kM1 = zerv::kZervSysExID[0];
constexpr uint8_t kM2 = zerv::kZervSysExID[1];
constexpr uint8_t kM3 = zerv::kZervSysExID[2];

// A layout with every kind of member: a selector with a value of its class, a
// two-byte and a three-byte field, a constant byte inside the body and an array.
class SampleMsg : public SizedMidiMsg<17> {
public:
    Field<1> selector;
    Field<2> word;
    Field<3> triple;
    ArrayField<1, 3> small;

    // Passes true, so selector takes its class value 5 and the message starts dirty.
    SampleMsg() { Build(true); }
    // Passes false, so the received selector is kept and the message starts clean.
    SampleMsg(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size) { Build(false); }

private:
    // The order of the calls fixes the offsets: header 0 to 5, selector 6, word 7 and 8, constant
    // 9, triple 10 to 12, array 13 to 15, end 16. That makes 17, which must match the template
    // argument; the tests use these positions as plain numbers.
    void Build(bool assign)
    {
        AppendHeader(0x02, 0x7A);
        AppendField(selector, 5, assign);
        AppendField(word);
        AppendConstant(0x11);
        AppendField(triple);
        AppendArray(small);
        AppendEnd();
    }
};

std::vector<uint8_t> Bytes(const SampleMsg& message)
{
    return {message.Data(), message.Data() + message.Size()};
}

TEST(MidiMsgTest, BuildingWritesTheLayoutAndMarksDirtyOnlyForValuesOfTheClass)
{
    SampleMsg message;
    EXPECT_BYTES_EQ((std::vector<uint8_t>{0xF0, kM1, kM2, kM3, 0x02, 0x7A, 0x05, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0xF7}),
                    Bytes(message));
    EXPECT_TRUE(message.IsDirty());
    EXPECT_EQ(message.BuiltSize(), 17u);
    EXPECT_EQ(message.OwnerOf(0), nullptr);
    EXPECT_EQ(message.OwnerOf(9), nullptr) << "a constant byte has no owner";
    EXPECT_EQ(message.OwnerOf(7), message.OwnerOf(8)) << "both bytes of word belong to one field";
    EXPECT_NE(message.OwnerOf(13), message.OwnerOf(14)) << "each array element is a field of its own";
}

TEST(MidiMsgTest, ReceivedBytesGetTheClassHeaderAndEnd)
{
    // Wrong id, family and command, a constant byte that differs, no F7 at the end, and one extra byte.
    const uint8_t received[] = {0xF0, 1, 2, 3, 4, 5, 0x09, 0x12, 0x34, 0x55, 1, 2, 3, 7, 8, 9, 0x40, 0x41};
    // Of 18 bytes the first 17 are used: 0x40 at position 16 becomes F7 and 0x41 is dropped. The
    // constant at 9 turns from 0x55 into 0x11, while the field bytes stay as received.
    SampleMsg message(received, sizeof received);
    EXPECT_BYTES_EQ((std::vector<uint8_t>{0xF0, kM1, kM2, kM3, 0x02, 0x7A, 0x09, 0x12, 0x34, 0x11, 1, 2, 3, 7, 8, 9,
                                          0xF7}),
                    Bytes(message));
    EXPECT_FALSE(message.IsDirty());
    EXPECT_EQ(message.selector, 0x09);
    EXPECT_EQ(message.word, 0x1234);
    EXPECT_EQ(message.triple.Get(), 0x010203u);
    EXPECT_EQ(message.small[2], 9);
}

TEST(MidiMsgTest, FieldWritesAreBigEndianDataBytesAndAlwaysMarkDirty)
{
    // All zero after F0. Being built from bytes the message starts clean, so the dirty mark below
    // comes from the writes.
    const uint8_t received[17] = {0xF0};
    SampleMsg message(received, sizeof received);
    message.word = 0x0102;
    message.triple = 0x030405;
    EXPECT_EQ(message.Data()[7], 0x01);
    EXPECT_EQ(message.Data()[8], 0x02);
    EXPECT_EQ(message.Data()[12], 0x05);
    EXPECT_TRUE(message.IsDirty());

    message.ClearDirty();
    message.word = 0x0102;
    EXPECT_TRUE(message.IsDirty()) << "writing the stored value still marks the message";

    // Nothing a field holds may read as a status byte on the wire.
    message.selector = 0xF7;
    message.word = 0x80FF;
    // Each byte keeps its low seven bits: 0xF7 becomes 0x77, and 0x80FF is split into 0x80 and
    // 0xFF, which become 0x00 and 0x7F.
    EXPECT_EQ(message.Data()[6], 0x77);
    EXPECT_EQ(message.Data()[7], 0x00);
    EXPECT_EQ(message.Data()[8], 0x7F);
    EXPECT_FALSE(message.selector.changed) << "a field write leaves the changed mark";
}

TEST(MidiMsgTest, ArrayIndexOutOfRangeIsADetachedValue)
{
    SampleMsg message;
    message.ClearDirty();
    // The array has elements 0 to 2. Writing to index 3 is swallowed: it reads back as 0, and
    // neither the bytes nor the dirty mark change.
    message.small[3] = 9;
    EXPECT_EQ(message.small[3], 0);
    EXPECT_FALSE(message.IsDirty());
    EXPECT_BYTES_EQ(Bytes(SampleMsg()), Bytes(message));
}

TEST(MidiMsgTest, CopyMarksTheOwnersOfDifferingBytesOnly)
{
    const struct {
        const char* what;
        size_t position;
        bool selector, word, triple, small0, small1;
    } cases[] = {
        {"identical bytes", 0, false, false, false, false, false},
        {"constant byte, rewritten by the class", 9, false, false, false, false, false},
        {"second byte of word", 8, false, true, false, false, false},
        {"last byte of triple", 12, false, false, true, false, false},
        {"array element 1", 14, false, false, false, false, true},
    };
    for (const auto& row : cases) {
        // A new image for each row, so changed flags from an earlier row cannot leak into this
        // one.
        SampleMsg image;
        image.ClearDirty();
        uint8_t bytes[17];
        std::memcpy(bytes, image.Data(), sizeof bytes);
        // Position 0 stands for no difference. Flipping the lowest bit keeps a data byte below
        // 0x80; at position 9 it turns 0x11 into 0x10, which the constructor sets back, so Copy
        // sees no difference there.
        if (row.position != 0)
            bytes[row.position] ^= 0x01;
        SampleMsg received(bytes, sizeof bytes);
        image.Copy(received);
        EXPECT_EQ(image.selector.changed, row.selector) << row.what;
        EXPECT_EQ(image.word.changed, row.word) << row.what;
        EXPECT_EQ(image.triple.changed, row.triple) << row.what;
        EXPECT_EQ(image.small.Elements()[0].changed, row.small0) << row.what;
        EXPECT_EQ(image.small.Elements()[1].changed, row.small1) << row.what;
        EXPECT_FALSE(image.IsDirty()) << row.what << ": copying leaves the dirty mark";
        EXPECT_BYTES_EQ(Bytes(received), Bytes(image));
    }
}

TEST(MidiMsgTest, CopyOntoItselfChangesNothing)
{
    SampleMsg message;
    message.Copy(message);
    // Comparing a message with itself finds no differing byte, so no field is marked, and the
    // dirty mark from construction stays.
    EXPECT_FALSE(message.selector.changed);
    EXPECT_TRUE(message.IsDirty());
}

TEST(MidiMsgTest, AllChangedFlagsAreSetAndClearedWithoutTouchingDirty)
{
    SampleMsg message;
    message.ClearDirty();
    message.SetAllChangedFlags();
    EXPECT_TRUE(message.selector.changed);
    EXPECT_TRUE(message.word.changed);
    EXPECT_TRUE(message.triple.changed);
    for (const auto& element : message.small.Elements())
        EXPECT_TRUE(element.changed);
    // Changed flags are no request to send: setting them all leaves a clean message clean.
    EXPECT_FALSE(message.IsDirty());
    message.ClearFieldChangedFlags();
    EXPECT_FALSE(message.word.changed);
    EXPECT_FALSE(message.small.Elements()[2].changed);
}

// The constructor repairs a wrong header or end, so this check is what turns such bytes away. F0
// must come first, F7 must be the last byte given, and nothing between may be 0x80 or above. The
// longer row has its F7 at position 17, not 16, and still passes.
TEST(MidiMsgTest, OnlyWholeDataOnlyMessagesCanBeBuilt)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"exact size", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7}, true},
        {"longer", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xF7}, true},
        {"one byte short", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7}, false},
        {"interior status byte", {0xF0, 1, 2, 3, 4, 5, 6, 0x90, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7}, false},
        {"interior F7", {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7, 9, 10, 11, 12, 13, 14, 15, 0xF7}, false},
        {"no F7 at the end", {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
        {"no F0 first", {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7}, false},
        {"empty", {}, false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(SampleMsg::CanBuildFrom(row.bytes.data(), row.bytes.size()), row.accepted) << row.what;
    // The size alone would do, so this shows that null is refused before a byte is read.
    EXPECT_FALSE(SampleMsg::CanBuildFrom(nullptr, 17));
}

} // namespace
