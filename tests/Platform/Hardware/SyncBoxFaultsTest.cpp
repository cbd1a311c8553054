// Each fault switch of the emulated sync box does what it says, and nothing else.

#include "SyncBoxTestMessages.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

using namespace syncbox_test;
using hardware::SyncBox;

TEST(SyncBoxFaultsTest, ASilentBoxAnswersNothingButStillStoresSets)
{
    SyncBox box;
    box.faults().silent = true;
    EXPECT_TRUE(Send(box, kIdentityRequest).empty());
    EXPECT_TRUE(Send(box, PropertySet({0x01, 0x32, 0x40}, {0x03})).empty());
    // No reply can confirm the set, so the box's memory is read directly.
    EXPECT_BYTES_EQ(Bytes{0x03}, box.memory().find({0x01, 0x32, 0x40})->data);
    box.faults().silent = false;
    EXPECT_EQ(17u, Ask(box, kIdentityRequest).size());
}

TEST(SyncBoxFaultsTest, TruncatedAndShortSwitchesCutOnlyFamily20Messages)
{
    SyncBox reference;
    // A box without faults supplies the reference, so both expected messages derive from a real
    // 12-byte answer.
    const Bytes gsid = Ask(reference, GSIDRequest());
    ASSERT_EQ(12u, gsid.size());
    Bytes truncated = gsid;
    // Drops the byte just before the closing F7: 11 bytes remain, still ending in F7.
    truncated.erase(truncated.end() - 2);
    // Its class byte (6), then the F7.
    Bytes shortened(gsid.begin(), gsid.begin() + 8);
    // Eight bytes were copied, indices 0 to 7; the last becomes F7, leaving 8 bytes instead of 12.
    shortened[7] = 0xF7;
    const struct {
        const char* what;
        bool truncate;
        Bytes expected;
    } cases[] = {{"truncated", true, truncated}, {"short", false, shortened}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh box per case keeps the two switches from acting together.
        SyncBox box;
        (c.truncate ? box.faults().truncateGSMessages : box.faults().shortGSMessages) = true;
        EXPECT_BYTES_EQ(c.expected, Ask(box, GSIDRequest()));
        EXPECT_EQ(17u, Ask(box, kIdentityRequest).size()) << "the identity reply is not family 20";
    }
}

TEST(SyncBoxFaultsTest, ALoneF7GoesBeforeTheNextAnswerOnce)
{
    SyncBox box;
    box.faults().loneF7BeforeNextReply = true;
    const std::vector<Bytes> first = Send(box, kIdentityRequest);
    ASSERT_EQ(2u, first.size());
    EXPECT_BYTES_EQ(Bytes{0xF7}, first[0]);
    EXPECT_EQ(17u, first[1].size());
    // The test never resets the switch, so a single packet here shows that the box used it up.
    EXPECT_EQ(1u, Send(box, kIdentityRequest).size());
}

TEST(SyncBoxFaultsTest, UnpluggedMidDumpItStopsInTheMiddleAndHearsNothingUntilPluggedIn)
{
    SyncBox box;
    box.faults().unplugAfterBytes = 100;
    const std::vector<Bytes> dump = Send(box, DumpRequest());
    // The limit counts bytes across packets, so their sizes are summed.
    size_t sent = 0;
    for (const Bytes& packet : dump)
        sent += packet.size();
    EXPECT_EQ(100u, sent);
    EXPECT_NE(0xF7, dump.back().back()) << "cut inside a message";
    EXPECT_FALSE(box.isOnline());
    // Unlike a silent box, an unplugged one must not store the set: 0x03 is sent, 0x01 stays.
    EXPECT_TRUE(Send(box, PropertySet({0x01, 0x32, 0x40}, {0x03})).empty());
    EXPECT_BYTES_EQ(Bytes{0x01}, box.memory().find({0x01, 0x32, 0x40})->data) << "input is ignored too";
    box.plugIn();
    // A whole 17-byte reply shows that the spent 100-byte limit no longer cuts.
    EXPECT_EQ(17u, Ask(box, kIdentityRequest).size());
}
