// The write message of one output pass: leading empty frames are not sent, an empty
// frame between two with bytes is sent empty, trailing ones are not sent.

#include "USBPipes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The message starts with the number of its first frame, eight bytes in host order; copying them
// out makes no demand on alignment.
UInt64 FirstFrameOf(const USBOutputMsg& message)
{
    UInt64 frame = 0;
    std::memcpy(&frame, message.Bytes(), sizeof frame);
    return frame;
}

TEST(USBOutputMsg, EmptyFramesAreSentOnlyBetweenFramesWithBytes)
{
    USBOutputMsg message(0, 8);
    struct Case {
        const char* name;
        size_t counts[2];
        size_t frames;
        UInt64 firstFrame;
        size_t length;
    };
    // The length is 14 plus the data bytes, however many frames are sent: two full frames give 30,
    // an empty message 14.
    const Case cases[] = {
        {"both frames with bytes", {8, 8}, 2, 103, 14 + 16},
        {"an empty first frame is left out", {0, 3}, 1, 104, 14 + 3},
        {"an empty last frame is left out", {8, 0}, 1, 103, 14 + 8},
        {"nothing at all", {0, 0}, 0, 0, 14},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        message.Clear();
        for (UInt64 i = 0; i < 2; ++i) {
            // The data is put at the cursor before FrameWritten counts it, and the cursor is asked
            // for anew for each frame.
            std::memset(message.Cursor(), 0x40, test.counts[i]);
            // The last argument is the index of the last byte: 7 for eight bytes. For none, 0 - 1
            // wraps and the cast leaves 0xFF.
            message.FrameWritten(103 + i, test.counts[i], static_cast<Byte>(test.counts[i] - 1));
        }
        EXPECT_EQ(message.FrameCount(), test.frames);
        if (test.frames != 0) {
            EXPECT_EQ(FirstFrameOf(message), test.firstFrame);
        }
        EXPECT_EQ(message.Length(), test.length);
        EXPECT_EQ(message.Bytes()[8], 0) << "the pipe";
    }
}

TEST(USBOutputMsg, ATrailingEmptyFrameWaitsAndALeadingOneIsLeftOutWithTheEntriesOfTheOther)
{
    USBOutputMsg message(1, 4);
    message.FrameWritten(200, 2, 1);
    message.FrameWritten(201, 0, 0xFF);
    EXPECT_EQ(message.FrameCount(), 1u) << "a trailing empty frame waits";
    message.Clear();
    message.FrameWritten(300, 0, 0xFF);
    message.FrameWritten(301, 4, 3);
    EXPECT_EQ(message.FrameCount(), 1u);
    EXPECT_EQ(FirstFrameOf(message), 301u);
    // The first entry must be frame 301's, count 4 and last index 3; frame 300's would read 0 and
    // 0xFF.
    EXPECT_EQ(message.Bytes()[10], 4);
    EXPECT_EQ(message.Bytes()[11], 3);
    EXPECT_EQ(message.Bytes()[8], 1) << "the pipe";
}

} // namespace
