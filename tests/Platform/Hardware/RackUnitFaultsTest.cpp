// Each fault switch of the emulated rack unit does what it says, and nothing else.

#include "RackTestMessages.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

using namespace rack_test;
using hardware::RackUnit;
using hardware::RackUnitType;

namespace {

// Turns on one fault at a time in an emulated RackUnit and checks the packets that Send returns.
// Where a fault only reshapes a reply, a second unit without it supplies the reference bytes, and
// the test undoes or repeats the change before comparing. The switches live in faults() and take
// effect on the next message; bareF7BeforeNextReply and restartNextReply clear themselves after
// one use. A spent unplugAfterBytes budget takes the unit offline until plugIn() is called.
const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

} // namespace

TEST(RackUnitFaultsTest, SilentUnitAnswersNothingButStillStoresWrites)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    unit.faults().silent = true;
    EXPECT_TRUE(Send(unit, kIdentityRequest).empty());
    // A MIDI interface normally confirms an activation, so the empty result here is the work of
    // the switch. The setup request below then shows that setup 4 was activated all the same.
    EXPECT_TRUE(Send(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x04})).empty());
    unit.faults().silent = false;
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x04}), Ask(unit, Rack({0x07, 0x21, 0x00, 0x00, 0x00})));
}

TEST(RackUnitFaultsTest, TruncatedRepliesLoseTheByteBeforeTheirEnd)
{
    struct Case {
        const char* what;
        Bytes request;
        size_t fullSize;
    };
    const std::vector<Case> cases{
        {"unique id", Rack({0x20, 0x05, 0x02, 0x20, 0x55}), 16},
        {"identity word", Rack({0x20, 0x7F, 0x02, 0x20, 0x50}), 12},
        {"bulk dump", Rack({0x02, 0x30, 0x00}), 585},
        {"global parameters", Rack({0x02, 0x1C, 0x00}), 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RackUnit reference(RackUnitType::kMidi6, TestIdentity());
        Bytes expected = Ask(reference, c.request);
        // Ask returns an empty message unless there was exactly one reply, so this check must stop
        // the test before the erase below steps back from the end.
        ASSERT_EQ(c.fullSize, expected.size());
        // The last data byte goes and the F7 stays: a 16-byte reply becomes 15 bytes that still
        // look like a closed SysEx.
        expected.erase(expected.end() - 2);
        RackUnit unit(RackUnitType::kMidi6, TestIdentity());
        unit.faults().truncateReplies = true;
        EXPECT_BYTES_EQ(expected, Ask(unit, c.request));
    }
}

TEST(RackUnitFaultsTest, SplitsSysExInto32BytePiecesClosedByALoneF7)
{
    RackUnit reference(RackUnitType::kMidi8, TestIdentity());
    const Bytes dump = Ask(reference, Rack({0x02, 0x30, 0x00}));
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    unit.faults().splitInto32BytePieces = true;
    const auto packets = Send(unit, Rack({0x02, 0x30, 0x00}));
    // 584 bytes before the F7: eighteen full pieces and one of 8, then the F7.
    ASSERT_EQ(20u, packets.size());
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(32u, packets[i].size()) << i;
    EXPECT_EQ(8u, packets[18].size());
    EXPECT_BYTES_EQ(Bytes{0xF7}, packets[19]);
    EXPECT_BYTES_EQ(dump, Joined(packets));

    // A reply shorter than a piece still ends with its own F7 packet.
    const auto shortReply = Send(unit, Rack({0x07, 0x21, 0x00, 0x00, 0x00}));
    // The reply has 10 bytes, so nine travel in the first packet and the F7 alone in the second.
    ASSERT_EQ(2u, shortReply.size());
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x01}), Joined(shortReply));
}

TEST(RackUnitFaultsTest, PutsRealTimeAndTimeCodeInsideEverySysEx)
{
    RackUnit reference(RackUnitType::kMidi8, TestIdentity());
    const Bytes globals = Ask(reference, Rack({0x02, 0x1C, 0x00}));
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    unit.faults().realTimeInsideSysEx = true;
    const auto packets = Send(unit, Rack({0x02, 0x1C, 0x00}));
    ASSERT_EQ(3u, packets.size());
    EXPECT_EQ(0xF0, packets[0].front());
    EXPECT_EQ(0xF8, packets[0].back()) << "a clock byte inside the first half";
    // The middle packet is a complete two-byte time code message, sent while the SysEx around it
    // is still open.
    EXPECT_BYTES_EQ((Bytes{0xF1, 0x21}), packets[1]);
    EXPECT_EQ(0xF7, packets[2].back());
    // Dropping the clock byte at the end of the first packet and leaving out the middle one must
    // give back the undisturbed reply.
    Bytes withoutRealTime(packets[0].begin(), packets[0].end() - 1);
    withoutRealTime.insert(withoutRealTime.end(), packets[2].begin(), packets[2].end());
    EXPECT_BYTES_EQ(globals, withoutRealTime);
}

TEST(RackUnitFaultsTest, SendsOneBareF7BeforeTheNextReplyOnly)
{
    RackUnit unit(RackUnitType::kMidi6, TestIdentity());
    unit.faults().bareF7BeforeNextReply = true;
    // Two packets are the bare F7 and the usual confirmation of the activation.
    EXPECT_TRUE(Send(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x02})).size() == 2);
    // Only once: a start-up error on every reply would restart the console's
    // refresh for ever.
    const auto next = Send(unit, kIdentityRequest);
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(17u, next.front().size());
    EXPECT_FALSE(unit.faults().bareF7BeforeNextReply);

    // A new unit is needed because the first has used up its switch; this one shows that the F7
    // comes ahead of the reply.
    RackUnit fresh(RackUnitType::kMidi6, TestIdentity());
    fresh.faults().bareF7BeforeNextReply = true;
    const auto first = Send(fresh, kIdentityRequest);
    ASSERT_EQ(2u, first.size());
    EXPECT_BYTES_EQ(Bytes{0xF7}, first[0]);
}

TEST(RackUnitFaultsTest, RestartsTheNextReplyOnceAfterItsFirstFourBytes)
{
    RackUnit unit(RackUnitType::kMidi6, TestIdentity());
    unit.faults().restartNextReply = true;
    const auto first = Send(unit, kIdentityRequest);
    ASSERT_EQ(2u, first.size());
    ASSERT_EQ(17u, first[1].size());
    // The first packet is a beginning without an end: four bytes, then the whole 17-byte reply
    // starts again from its F0.
    EXPECT_BYTES_EQ(Bytes(first[1].begin(), first[1].begin() + 4), first[0]);
    EXPECT_FALSE(unit.faults().restartNextReply);
    EXPECT_EQ(1u, Send(unit, kIdentityRequest).size());
}

TEST(RackUnitFaultsTest, NetworkedPairAnswersForTheSecondUnitToo)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    unit.faults().networkedPair = true;
    const auto identity = Send(unit, kIdentityRequest);
    ASSERT_EQ(2u, identity.size());
    EXPECT_EQ(0x01, identity[0][15]) << "the second unit's reply carries the networked bit";
    EXPECT_EQ(0x00, identity[1][15]);
    EXPECT_EQ(0x10, identity[0][11]);

    // Cables 8-15 exist now and come back in the box-8 dump.
    Send(unit, Rack({0x02, 0x09, 0x0C, 0x2A}));
    const Bytes dump = Ask(unit, Rack({0x02, 0x30, 0x08}));
    ASSERT_EQ(585u, dump.size());
    EXPECT_EQ(0x08, dump[6]);
    // The write above went to cable 12 (0x0C). In the box-8 dump it is cable 12 - 8 = 4, so its
    // system muting lies at 527 + 4 = 531.
    EXPECT_EQ(0x2A, dump[527 + 4]);
    EXPECT_BYTES_EQ(Rack({0x07, 0x29, 0x08, 0x1F, 0x40}), Ask(unit, Rack({0x07, 0x26, 0x08, 0x00})));
}

TEST(RackUnitFaultsTest, UnplugsInTheMiddleOfATransferAndThenIgnoresInput)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    unit.faults().unplugAfterBytes = 100;
    const Bytes nameRequest = Rack({0x07, 0x28, 0x00, 0x00, 0x01});
    EXPECT_EQ(1u, Send(unit, nameRequest).size()); // 23 bytes, 77 left
    const auto cut = Send(unit, Rack({0x02, 0x30, 0x00}));
    ASSERT_EQ(1u, cut.size());
    // The 23 bytes of the name reply count against the budget of 100 too, which leaves 77 of the
    // 585-byte dump. The missing F7 leaves the receiver with an open SysEx.
    EXPECT_EQ(77u, cut.front().size());
    EXPECT_NE(0xF7, cut.front().back());
    EXPECT_FALSE(unit.isOnline());
    EXPECT_TRUE(Send(unit, nameRequest).empty());
    EXPECT_TRUE(unit.tick(1).empty());

    unit.plugIn();
    // A full reply after plugging in shows that the spent budget no longer cuts anything.
    EXPECT_EQ(23u, Ask(unit, nameRequest).size());
}

TEST(RackUnitFaultsTest, UnplugCutsThePacketThatCrossesTheByteBudget)
{
    struct Case {
        size_t budget;
        std::vector<size_t> packetSizes; // the knob records are 17 bytes each
    };
    // A budget of 0 is a real limit and lets nothing out. 17 ends exactly on a packet boundary and
    // must not add an empty packet, while 20 lets 3 bytes of the second record through.
    for (const Case& c : {Case{0, {}}, Case{17, {17}}, Case{20, {17, 3}}}) {
        SCOPED_TRACE(c.budget);
        RackUnit unit(RackUnitType::kSync, TestIdentity());
        unit.faults().unplugAfterBytes = c.budget;
        const auto packets = Send(unit, Rack({0x07, 0x2D, 0x00, 0x00, 0x00}));
        std::vector<size_t> sizes;
        for (const Bytes& packet : packets)
            sizes.push_back(packet.size());
        EXPECT_EQ(c.packetSizes, sizes);
        EXPECT_FALSE(unit.isOnline());
    }
}
