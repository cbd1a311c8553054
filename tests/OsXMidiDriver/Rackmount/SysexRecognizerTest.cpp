// The recognizers of the rack replies the driver waits for: whole replies, replies in
// pieces, replies that differ in a byte that must match, and a reply that follows a
// message cut short.

#include "SysexRecognizer.h"

#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Maker(const Bytes& body)
{
    Bytes bytes = {0xF0, zerv::kZervSysExID[0], zerv::kZervSysExID[1], zerv::kZervSysExID[2]};
    bytes.insert(bytes.end(), body.begin(), body.end());
    bytes.push_back(0xF7);
    return bytes;
}

const Bytes kIdentityMessage = {0xF0, 0x7E, 0x05, 0x06, 0x02, zerv::kZervSysExID[0], zerv::kZervSysExID[1],
                              zerv::kZervSysExID[2], 0x00, 0x01, 0x00, 0x11, 0x13, 0x02, 0x61, 0x00, 0xF7};
const Bytes kGSIDMessage = Maker({0x20, 0x03, 0x02, 0x00, 0x50, 0x00, 0x03});
const Bytes kDriverDataMessage = Maker({0x20, 0x03, 0x02, 0x00, 0x55, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05});
const Bytes kMemoryMessage = Maker({0x07, 0x29, 0x08, 0x01, 0x00});

SysexRecognizer Recognizer(RackmountReply reply)
{
    return SysexRecognizer(RackmountReplyTemplate(reply).entries, RackmountReplyTemplate(reply).count);
}

// Feeds the message in pieces of `piece` bytes; true when the last one completed it.
bool Feed(SysexRecognizer& recognizer, const Bytes& message, size_t piece)
{
    bool matched = false;
    for (size_t at = 0; at < message.size(); at += piece) {
        const size_t length = std::min(piece, message.size() - at);
        matched = recognizer.AnalyzeInput(message.data() + at, length);
    }
    return matched;
}

TEST(SysexRecognizer, RecognisesEachReplyWholeOrInPiecesAndCapturesItsBytes)
{
    struct Case {
        const char* name;
        RackmountReply reply;
        const Bytes& message;
        UInt64 position;
        Byte captured;
    };
    const Case cases[] = {
        {"identity reply, its member", kUniversalReplySysex, kIdentityMessage, 11, 0x11},
        {"identity reply, its device id", kUniversalReplySysex, kIdentityMessage, 2, 0x05},
        {"GS ID", kGSIDReplySysex, kGSIDMessage, 10, 0x03},
        {"driver data, its top group", kGSDriverDataReplySysex, kDriverDataMessage, 14, 0x05},
        {"memory reply, its box", kQBRIIReplySysex, kMemoryMessage, 6, 0x08},
    };
    for (const Case& test : cases) {
        for (size_t piece : {size_t{32}, size_t{5}, size_t{1}}) {
            SCOPED_TRACE(std::string(test.name) + ", pieces of " + std::to_string(piece));
            SysexRecognizer recognizer = Recognizer(test.reply);
            ASSERT_TRUE(Feed(recognizer, test.message, piece));
            EXPECT_EQ(recognizer.At(test.position), test.captured);
        }
    }
}

TEST(SysexRecognizer, RecognisesTheLongDumpAcrossPieces)
{
    Bytes dump(585, 0);
    dump[0] = 0xF0;
    std::copy(std::begin(zerv::kZervSysExID), std::end(zerv::kZervSysExID), dump.begin() + 1);
    dump[4] = 0x02;
    dump[5] = 0x20;
    dump[6] = 0x08;
    dump[569] = 0x02;
    dump[584] = 0xF7;
    SysexRecognizer recognizer = Recognizer(kQBRDumpReplySysex);
    ASSERT_TRUE(Feed(recognizer, dump, 32));
    EXPECT_EQ(recognizer.At(6), 0x08);
    EXPECT_EQ(recognizer.At(569), 0x02);
}

TEST(SysexRecognizer, RefusesRepliesThatDifferInAByteThatMustMatchOrRunLonger)
{
    Bytes otherMaker = kGSIDMessage;
    otherMaker[2] ^= 0x01;
    Bytes otherCommand = kGSIDMessage;
    otherCommand[8] = 0x55;
    Bytes longer = kGSIDMessage;
    longer.insert(longer.end() - 1, 0x00);
    for (const Bytes* message : {&otherMaker, &otherCommand, &longer}) {
        SysexRecognizer recognizer = Recognizer(kGSIDReplySysex);
        EXPECT_FALSE(Feed(recognizer, *message, 32));
    }
    // A piece that ends past the last entry does not count: the reply's F7 must end it.
    SysexRecognizer recognizer = Recognizer(kGSIDReplySysex);
    Bytes withMore = kGSIDMessage;
    withMore.push_back(0x01);
    EXPECT_FALSE(recognizer.AnalyzeInput(withMore.data(), withMore.size()));
}

TEST(SysexRecognizer, AfterAMessageCutShortAResetLetsTheNextReplyBeRecognised)
{
    SysexRecognizer recognizer = Recognizer(kGSIDReplySysex);
    const Bytes cut(kGSIDMessage.begin(), kGSIDMessage.begin() + 6);
    EXPECT_FALSE(recognizer.AnalyzeInput(cut.data(), cut.size()));
    // Without the reset the next reply's F0 would be taken as byte 6 of the first.
    recognizer.Reset();
    EXPECT_TRUE(recognizer.AnalyzeInput(kGSIDMessage.data(), kGSIDMessage.size()));
}

} // namespace
