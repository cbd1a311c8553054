// The sync box's messages byte for byte, and the record reader against what a
// box, or something pretending to be one, may send.

#include "KBRMessages.h"

#include "ByteCompare.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<uint8_t>;

// F0, the maker's id, then the bytes, F7.
Bytes Maker(const Bytes& body)
{
    // Filling with F7 leaves the closing byte in place once the rest is overwritten. A body of 5
    // bytes makes a message of 10: F0 at 0, the id at 1 to 3, the body at 4 to 8 and F7 at 9.
    Bytes message(4 + body.size() + 1, 0xF7);
    message[0] = 0xF0;
    std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), message.begin() + 1);
    std::copy(body.begin(), body.end(), message.begin() + 4);
    return message;
}

GSProperty Property(const Bytes& path, const Bytes& data) { return {GSPath(path.data(), path.size()), data}; }

// Gathers all that ReadGSRecords reports: the records in order, how often the end mark was met,
// and why the reading stopped.
struct Read {
    std::vector<GSProperty> properties;
    size_t ends = 0;
    GSRecordsResult result;
};

Read ReadAll(const Bytes& records)
{
    Read read;
    read.result = ReadGSRecords(
        records.data(), records.size(), [&](const GSProperty& p) { read.properties.push_back(p); },
        [&] { ++read.ends; });
    return read;
}

} // namespace

TEST(KBRMessagesTest, TheBuildersLayOutEachMessage)
{
    // The GSID sits at byte 5, after F0, the three id bytes and 0x20. The GSID request has 0x7F
    // there instead, because it is sent to learn the id.
    const uint8_t g = 0x05;
    // The builders that are dereferenced return an optional, empty for input they refuse. The rows
    // are built before any check runs, so those need arguments that are accepted.
    const struct {
        const char* what;
        Bytes built;
        Bytes expected;
    } cases[] = {
        {"identity request", IdentityRequest(), {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"GSID request", GSIDRequest(), Maker({0x20, 0x7F, 0x02, 0x20, 0x50})},
        {"factory reset", FactoryResetRequest(g), Maker({0x20, g, 0x02, 0x20, 0x53})},
        {"MMC device id", *SetMMCDeviceIDMessage(g, 0x10), Maker({0x20, g, 0x02, 0x01, 0x50, 0x00, 0x10})},
        {"flag 0x81 off", GlobalFlag81OffSetting(g), Maker({0x20, g, 0x02, 0x01, 0x10, 0x00, 0x7F})},
        {"property set", *PropertySetMessage(g, Property({0x01, 0x32, 0x40}, {0x02})),
         Maker({0x20, g, 0x01, 0x01, 0x01, 0x32, 0x40, 0x01, 0x02})},
        {"attribute set", AttributeSetMessage(g, {0x03, 0x00, 0x02, 0x00}),
         Maker({0x20, g, 0x01, 0x01, 0x03, 0x00, 0x02, 0x00, 0x33, 0x40, 0x01, 0x01})},
        {"dump request", DumpRequest(g), Maker({0x20, g, 0x01, 0x21, 0x40})},
        {"MMC", *MMCCommand(0x10, Bytes{0x42, 0x01, 0x03}.data(), 3), {0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x03, 0xF7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_BYTES_EQ(c.expected, c.built);
    }
}

TEST(KBRMessagesTest, NothingThatCannotTravelInsideASysExIsBuilt)
{
    // Seven zero bytes could travel as they are; it is the 0x41 terminal that gets this one
    // refused.
    EXPECT_FALSE(PropertySetMessage(5, Property({0x01, 0x11, 0x41}, Bytes(7, 0))).has_value()) << "packed";
    EXPECT_FALSE(PropertySetMessage(5, Property({0x01, 0x01, 0x00, 0x40}, {0x01, 0x90})).has_value()) << "0x90";
    EXPECT_FALSE(PropertySetMessage(5, Property({0x01, 0x02}, {0x01})).has_value()) << "unterminated";
    // Each 0x20 is a legal data byte, but the count of 128 would need a length byte with the top
    // bit set.
    EXPECT_FALSE(PropertySetMessage(5, Property({0x02, 0x03, 0x00, 0x40}, Bytes(128, 0x20))).has_value())
        << "a length byte of 0x80";
    // The path is 201 bytes with its terminal. Eight bytes stand before it, and a length byte and
    // F7 are added, so 45 data bytes make 8 + 201 + 1 + 45 + 1 = 256 in all, and 46 make 257,
    // which is refused.
    Bytes longPath(200, 0x01);
    longPath.push_back(0x40);
    EXPECT_TRUE(PropertySetMessage(5, Property(longPath, Bytes(45, 0))).has_value()) << "246 bytes fit";
    EXPECT_FALSE(PropertySetMessage(5, Property(longPath, Bytes(46, 0))).has_value()) << "247 do not";
    EXPECT_FALSE(SetMMCDeviceIDMessage(5, 0xFF).has_value());
    // The check covers every command byte, not just the first: here only the last, 0x81, is out of
    // range.
    EXPECT_FALSE(MMCCommand(0x10, Bytes{0x44, 0x06, 0x01, 0x81}.data(), 4).has_value());
    EXPECT_FALSE(MMCCommand(0xFF, Bytes{0x01}.data(), 1).has_value());
}

TEST(KBRMessagesTest, UnpackByteTakesSevenBitsAPackedByteLeastSignificantFirst)
{
    // The bytes 01 02 ... 07 as a bit stream of seven bits a packed byte.
    const Bytes data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    // Seven bytes are 56 bits, which fill eight packed bytes of seven bits exactly.
    Bytes packed(8, 0);
    for (size_t bit = 0; bit < 56; ++bit) {
        // Shifts bind tighter than & and |, so this tests one bit of the source and sets one bit
        // of the target. The 02 in data[1] is stream bit 9, which lands in bit 2 of packed[1] and
        // makes it 0x04.
        if ((data[bit / 8] >> (bit % 8) & 1) != 0)
            packed[bit / 7] = static_cast<uint8_t>(packed[bit / 7] | 1u << (bit % 7));
    }
    // Byte k may span two packed bytes. For k = 1 the stream bits 8 to 15 are the upper six of
    // packed[1] and the lower two of packed[2]: 0x04 >> 1 gives 02.
    for (long k = 0; k < 7; ++k)
        EXPECT_EQ(data[static_cast<size_t>(k)], UnpackByte(packed.data(), k)) << k;
}

TEST(KBRMessagesTest, RecordsAreReadUntilTheFirstThatIsNotWhole)
{
    // A record is a type, a path up to its terminal, a length byte and that many data bytes; 0x40
    // in the place of a type is the end mark. In the first row the second record has length 0, so
    // the 0x00 after it opens the third. Input that stops between records counts as complete even
    // without the mark, hence kComplete with no end in the second row. 0xC0 has the terminal bit
    // but also the top bit, so it is malformed.
    const struct {
        const char* what;
        Bytes records;
        size_t properties;
        size_t ends;
        GSRecordsEnd end;
    } cases[] = {
        {"three records and the end", {0x00, 0x01, 0x32, 0x40, 0x01, 0x02, 0x03, 0x01, 0x05, 0x40, 0x00, 0x00, 0x02,
                                        0x04, 0x40, 0x03, 0x01, 0x02, 0x03, 0x40},
         3, 1, GSRecordsEnd::kComplete},
        {"an attribute record is read", {0x00, 0x01, 0x32, 0x33, 0x40, 0x01, 0x01}, 1, 0, GSRecordsEnd::kComplete},
        {"an unterminated path", {0x00, 0x01, 0x32, 0x40, 0x01, 0x02, 0x00, 0x01, 0x32}, 1, 0, GSRecordsEnd::kMalformed},
        {"no length byte", {0x00, 0x01, 0x32, 0x40}, 0, 0, GSRecordsEnd::kMalformed},
        {"data past the end", {0x00, 0x01, 0x32, 0x40, 0x03, 0x01}, 0, 0, GSRecordsEnd::kMalformed},
        {"a path byte of 80h", {0x00, 0x01, 0x80, 0x40, 0x01, 0x01}, 0, 0, GSRecordsEnd::kMalformed},
        {"a length byte of 80h", {0x00, 0x01, 0x32, 0x40, 0x80}, 0, 0, GSRecordsEnd::kMalformed},
        {"a data byte of 80h", {0x00, 0x01, 0x32, 0x40, 0x01, 0x90, 0x40}, 0, 0, GSRecordsEnd::kMalformed},
        {"a status byte as a terminal", {0x00, 0x01, 0xC0, 0x01, 0x01}, 0, 0, GSRecordsEnd::kMalformed},
        {"an unknown type keeps what came before", {0x00, 0x01, 0x32, 0x40, 0x01, 0x02, 0x22, 0x01, 0x32, 0x40, 0x01},
         1, 0, GSRecordsEnd::kUnknownType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = ReadAll(c.records);
        // Records are handed over as they are read, so those before a bad one have already been
        // counted.
        EXPECT_EQ(c.properties, read.properties.size());
        EXPECT_EQ(c.ends, read.ends);
        EXPECT_EQ(c.end, read.result.end);
    }
    // The result also carries the type byte that stopped the reading.
    EXPECT_EQ(0x22, ReadAll({0x22}).result.type);
}

TEST(KBRMessagesTest, APackedRecordUnpacksToAtMostSevenBytes)
{
    // Eight bytes of 0x7F are 56 one bits, which unpack to seven bytes of 0xFF.
    const Bytes eight{0x00, 0x01, 0x11, 0x41, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    Read read = ReadAll(eight);
    ASSERT_EQ(1u, read.properties.size());
    EXPECT_BYTES_EQ(Bytes(7, 0xFF), read.properties[0].data);

    // Twelve packed bytes hold 84 bits, enough for ten whole bytes, yet only seven may come out.
    // The 0x40 at the end is met as the end mark only if the reader skips all twelve; stopping
    // after eight would take a 0x7F for the next record's type.
    Bytes twelve{0x00, 0x01, 0x11, 0x41, 0x0C};
    twelve.insert(twelve.end(), 12, 0x7F);
    twelve.push_back(0x40);
    read = ReadAll(twelve);
    ASSERT_EQ(1u, read.properties.size());
    EXPECT_EQ(7u, read.properties[0].data.size()) << "capped, and read past all twelve";
    EXPECT_EQ(1u, read.ends);
}
