// The sync box's video overlay: each setter edits the box's properties and the
// box's answer is announced; values the box cannot take are never sent.

#include "SyncBoxRig.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace syncbox_rig;

namespace {

// Paths by which BoxData finds a property's stored bytes. User text lines have a longer one: 0x02,
// 0x03, the line number, 0x40.
const Bytes kSetup{0x02, 0x04, 0x40};
const Bytes kWindow{0x02, 0x00, 0x40};
const Bytes kCells{0x02, 0x01, 0x40};

class VideoListener : public VideoProvider::Listener {
public:
    void VideoChanged() override { ++changes; }
    int changes = 0;
};

class VideoKBRTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root's video provider is used only after a successful refresh. ForgetReceived comes
        // last, so the refresh's own messages are not counted.
        ASSERT_TRUE(rig.Refresh());
        video = rig.root().GetVideo();
        listener.DependUpon(video);
        rig.ForgetReceived();
    }
    // The listener is declared after the rig and so is destroyed first; it has to leave the
    // provider while both still exist.
    void TearDown() override { listener.CancelDepandancy(video); }

    // Runs the edit and lets the box answer; the number of messages sent.
    size_t Edit(const std::function<void()>& edit)
    {
        listener.changes = 0;
        edit();
        rig.Settle();
        return rig.Received().size();
    }
    void Deliver(Bytes message) { rig.mediator().HandleSysExMsg(message.data(), static_cast<uint32_t>(message.size())); }

    SyncBoxRig rig;
    VideoProvider* video = nullptr;
    VideoListener listener;
};

} // namespace

TEST_F(VideoKBRTest, SourceAndFormatKeepOnlyTheirAutomaticBits)
{
    EXPECT_EQ(255, video->GetVideoSource());
    EXPECT_EQ(255, video->GetVideoFormat());
    // Byte 0 holds the automatic bits, 0x01 for the source and 0x02 for the format. Setting source
    // 1 clears 0x01 alone and puts 1 in byte 1, so the box is left with 02 01 00.
    EXPECT_EQ(1u, Edit([&] { video->SetVideoSource(1); }));
    EXPECT_BYTES_EQ((Bytes{0x02, 0x01, 0x00}), rig.BoxData(kSetup));
    EXPECT_EQ(1, listener.changes);
    Edit([&] { video->SetVideoFormat(0); });
    EXPECT_BYTES_EQ((Bytes{0x00, 0x01, 0x00}), rig.BoxData(kSetup));
    // 255 sets bit 0x01 again but leaves the 1 in byte 1, so the getter has to go by the bit, not
    // the byte.
    Edit([&] { video->SetVideoSource(255); });
    EXPECT_BYTES_EQ((Bytes{0x01, 0x01, 0x00}), rig.BoxData(kSetup));
    EXPECT_EQ(255, video->GetVideoSource());
    EXPECT_EQ(0, video->GetVideoFormat());
    EXPECT_EQ(0u, Edit([&] { video->SetVideoFormat(0x90); })) << "no data byte";
}

TEST_F(VideoKBRTest, TheWindowsBytesAreSetOneSendEach)
{
    // Position, style and flags share one four-byte property in the order flags, x, y, style, and
    // each setter must keep the other bytes.
    EXPECT_EQ(1u, Edit([&] { video->SetVideoWindowPos(12, 20); }));
    Edit([&] { video->SetVideoCharStyle(2); });
    Edit([&] { video->SetVideoWindowFlags(1); });
    EXPECT_BYTES_EQ((Bytes{0x01, 12, 20, 0x02}), rig.BoxData(kWindow));
    EXPECT_EQ(12, video->GetVideoWindowXPos());
    EXPECT_EQ(20, video->GetVideoWindowYPos());
    EXPECT_EQ(2, video->GetVideoCharStyle());
    EXPECT_EQ(1, video->GetVideoWindowFlags());
    // 0x80 is above 0x7F, the largest MIDI data byte; the valid y of 1 is not written either.
    EXPECT_EQ(0u, Edit([&] { video->SetVideoWindowPos(0x80, 1); }));
    EXPECT_BYTES_EQ((Bytes{0x01, 12, 20, 0x02}), rig.BoxData(kWindow)) << "refused whole";
}

TEST_F(VideoKBRTest, AnItemIsShownInOneCellAtMost)
{
    EXPECT_EQ(2, video->GetVideoCellAssignment(2));
    Edit([&] { video->SetVideoCellAssignment(7, 2); });
    EXPECT_EQ(2, video->GetVideoCellAssignment(7));
    EXPECT_EQ(255, video->GetVideoCellAssignment(2)) << "taken from the cell that showed it";
    Edit([&] { video->SetVideoCellAssignment(7, 255); });
    EXPECT_EQ(255, video->GetVideoCellAssignment(7));
    // Cell 7's item byte is at 2 * 7 + 2 = 16. It still reads 2, so emptiness is kept outside this
    // byte.
    EXPECT_EQ(2, rig.BoxData(kCells)[2 * 7 + 2]) << "emptied, the item byte stays";
    EXPECT_EQ(0u, Edit([&] { video->SetVideoCellAssignment(12, 1); })) << "beyond the twelve cells";
    EXPECT_EQ(255, video->GetVideoCellAssignment(12));
}

TEST_F(VideoKBRTest, UserTextIsCutOrPaddedToTheStoredLength)
{
    char text[] = "Scene \xE9 forty-two and more";
    // "Scene " is 6 characters, the blank for 0xE9 the 7th and the real blank the 8th; "forty-tw"
    // fills the last 8 of 16.
    Edit([&] { video->SetVideoUserText(3, text); });
    EXPECT_BYTES_EQ((Bytes{'S', 'c', 'e', 'n', 'e', ' ', ' ', ' ', 'f', 'o', 'r', 't', 'y', '-', 't', 'w'}),
                    rig.BoxData({0x02, 0x03, 0x03, 0x40}))
        << "non-ASCII as a blank, cut to 16";
    char shortText[] = "Hi";
    Edit([&] { video->SetVideoUserText(3, shortText); });
    Bytes padded(16, 0);
    padded[0] = 'H';
    padded[1] = 'i';
    EXPECT_BYTES_EQ(padded, rig.BoxData({0x02, 0x03, 0x03, 0x40}));
    char buffer[24];
    std::memset(buffer, 'x', sizeof buffer);
    video->GetVideoUserText(3, buffer, sizeof buffer);
    EXPECT_STREQ("Hi", buffer);
    video->GetVideoUserText(3, buffer, 1);
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0u, Edit([&] { video->SetVideoUserText(12, shortText); })) << "no line 12";
    EXPECT_EQ(0u, Edit([&] { video->SetVideoUserText(3, nullptr); }));
}

TEST_F(VideoKBRTest, VideoPropertiesAreAnnouncedAndOthersAreNot)
{
    // In each record 0x40 is followed by the data's length and the data. Row four shares 0x02,
    // 0x03 with the text lines, but 0x33 is past the last line, so the prefix alone must not
    // announce.
    const struct {
        Bytes records;
        int changes;
    } cases[] = {
        {{0x00, 0x02, 0x03, 0x05, 0x40, 0x01, 0x41}, 1},
        {{0x00, 0x02, 0x02, 0x40, 0x01, 0x00}, 1},
        {{0x00, 0x02, 0x01, 0x31, 0x40, 0x01, 0x0C}, 1},
        {{0x00, 0x02, 0x03, 0x33, 0x40, 0x01, 0x01}, 0},
        {{0x00, 0x01, 0x32, 0x40, 0x01, 0x01}, 0},
    };
    for (const auto& c : cases) {
        listener.changes = 0;
        Deliver(Records(0x05, c.records));
        EXPECT_EQ(c.changes, listener.changes) << ::testing::PrintToString(c.records);
    }
}

TEST_F(VideoKBRTest, AShortWindowPropertyTakesNoWriteBeyondItsData)
{
    // The property has two bytes here, flags 1 and x 5. Style would be byte 3 and y byte 2, so
    // both edits are refused, the position even though its x exists.
    Deliver(Records(0x05, {0x00, 0x02, 0x00, 0x40, 0x02, 0x01, 0x05}));
    EXPECT_EQ(0u, Edit([&] { video->SetVideoCharStyle(1); }));
    EXPECT_EQ(0u, Edit([&] { video->SetVideoWindowPos(1, 2); }));
    EXPECT_EQ(0, video->GetVideoCharStyle());
}
