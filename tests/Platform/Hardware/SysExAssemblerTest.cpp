/*
 * Feeds MIDI bytes to the assembler in packets cut at various places and checks which whole SysEx
 * messages come out and how many were dropped. Every packet goes through one helper, which
 * collects the messages the assembler hands to its callback. The assembler keeps an unfinished
 * message from one packet to the next, so the packets must be fed in order to the same object.
 */
#include "SysExAssembler.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

using hardware::SysExAssembler;
using Bytes = std::vector<uint8_t>;

namespace {

// The callback copies each message, so the result holds them in the order they were finished.
std::vector<Bytes> FeedAll(SysExAssembler& assembler, const std::vector<Bytes>& packets)
{
    std::vector<Bytes> messages;
    for (const Bytes& packet : packets)
        assembler.feed(packet.data(), packet.size(), [&](const Bytes& message) { messages.push_back(message); });
    return messages;
}

} // namespace

TEST(SysExAssemblerTest, GathersMessagesHoweverTheStreamIsCut)
{
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<Bytes> messages;
        size_t dropped;
    };
    const Bytes message{0xF0, 0x01, 0x02, 0x03, 0xF7};
    // Only a message that had begun counts as dropped: after the quarter frame the late 03 F7 is
    // stray data and adds nothing to the 1.
    const std::vector<Case> cases{
        {"one packet", {message}, {message}, 0},
        {"one byte per packet", {{0xF0}, {0x01}, {0x02}, {0x03}, {0xF7}}, {message}, 0},
        {"two messages in one packet", {{0xF0, 0x01, 0x02, 0x03, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0xF7}},
         {message, message}, 0},
        {"clock and active sensing inside", {{0xF0, 0x01, 0xF8, 0x02}, {0xFE, 0x03, 0xF7}}, {message}, 0},
        {"a quarter frame ends the message unfinished", {{0xF0, 0x01, 0x02}, {0xF1, 0x21}, {0x03, 0xF7}}, {}, 1},
        {"a new F0 restarts", {{0xF0, 0x09, 0x09}, message}, {message}, 1},
        {"lone F7 and stray data ignored", {{0xF7}, {0x10, 0x20}, {0x90, 0x3C, 0x40}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SysExAssembler assembler;
        const auto messages = FeedAll(assembler, c.packets);
        // The counts must agree before the loop below indexes both lists.
        ASSERT_EQ(c.messages.size(), messages.size());
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_BYTES_EQ(c.messages[i], messages[i]);
        EXPECT_EQ(c.dropped, assembler.droppedMessages());
    }
}

TEST(SysExAssemblerTest, DropsAMessageLongerThanItsLimitAndRecovers)
{
    SysExAssembler assembler;
    Bytes overlong(SysExAssembler::kMaxMessageSize + 10, 0x11);
    overlong.front() = 0xF0;
    overlong.back() = 0xF7;
    const Bytes next{0xF0, 0x22, 0xF7};
    // The short message after the long one shows that the assembler starts afresh at the next F0.
    const auto messages = FeedAll(assembler, {overlong, next});
    ASSERT_EQ(1u, messages.size());
    EXPECT_BYTES_EQ(next, messages.front());
    EXPECT_EQ(1u, assembler.droppedMessages());

    // A message of exactly the limit, F0 and F7 included, still passes, even on the assembler that
    // has just dropped one.
    Bytes longest(SysExAssembler::kMaxMessageSize, 0x11);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    EXPECT_EQ(1u, FeedAll(assembler, {longest}).size());
}
