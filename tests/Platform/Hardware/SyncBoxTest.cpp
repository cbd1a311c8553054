// The emulated sync box answers the console's messages as the published
// layouts say: identity, GSID, the dump, sets, attributes, its ids, factory
// reset and machine control of itself and its tape machines.

#include "SyncBoxTestMessages.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <map>

using namespace syncbox_test;
using hardware::SyncBox;

namespace {

// Every record of every class-01 message, in order.
std::vector<Record> AllRecords(const std::vector<Bytes>& messages)
{
    // The records of several messages are joined into one list, so a test can look at a dump
    // without caring where the box cut it.
    std::vector<Record> all;
    for (const Bytes& message : messages) {
        // A message that cannot be taken apart fails the test but adds no records; the others are
        // still gathered.
        const auto records = RecordsOf(message);
        EXPECT_TRUE(records.has_value()) << "not a record message";
        if (records)
            all.insert(all.end(), records->begin(), records->end());
    }
    return all;
}

// The properties of a dump by path (attribute records apart).
std::map<Bytes, Bytes> Properties(const std::vector<Record>& records)
{
    // A path that comes twice keeps its last data. The end record has no path and is left out by
    // its type; attribute records are told by 33 just before the terminal, as in 01 32 33 40, and
    // the length check keeps that look-back inside the path.
    std::map<Bytes, Bytes> properties;
    for (const Record& record : records) {
        if (record.type != 0x40 && !(record.path.size() >= 2 && record.path[record.path.size() - 2] == 0x33))
            properties[record.path] = record.data;
    }
    return properties;
}

} // namespace

TEST(SyncBoxTest, AnswersTheIdentityRequestWithItsDeviceIDAndVersion)
{
    SyncBox box;
    const Bytes reply{0xF0, 0x7E, kBoxMMCDeviceID, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x01, 0x00,
                      0x01, 0x00, 0x14, 0x02, 0x00, 0x00, 0xF7};
    // The first request goes to 7F, every device, and the second to the box's own id; both must
    // bring the same reply, with the box's id in byte 2.
    EXPECT_BYTES_EQ(reply, Ask(box, kIdentityRequest));
    EXPECT_BYTES_EQ(reply, Ask(box, {0xF0, 0x7E, kBoxMMCDeviceID, 0x06, 0x01, 0xF7}));
    EXPECT_TRUE(Send(box, {0xF0, 0x7E, 0x33, 0x06, 0x01, 0xF7}).empty()) << "another device's request";
}

TEST(SyncBoxTest, AnswersTheGSIDRequestWithPAndItsGSIDInByte10)
{
    SyncBox box;
    // F0, three bytes of maker's id, 20, box and class fill bytes 0 to 6, so the body 01 50 00 05
    // puts the GSID in byte 10. The request itself goes to 7F, which the box answers without being
    // named.
    EXPECT_BYTES_EQ(GS(kBoxGSID, 0x02, {0x01, 0x50, 0x00, kBoxGSID}), Ask(box, GSIDRequest()));
    EXPECT_TRUE(Send(box, GS(0x06, 0x02, {0x20, 0x50})).empty()) << "addressed to another box";
}

TEST(SyncBoxTest, DumpsEveryPropertyInSeveralMessagesClosedByTheEndRecord)
{
    SyncBox box;
    const std::vector<Bytes> dump = Send(box, DumpRequest());
    ASSERT_GT(dump.size(), 3u);
    // The 8 bytes are the frame around the records: seven of header and the closing F7.
    for (const Bytes& message : dump)
        EXPECT_LE(message.size(), 8 + SyncBox::kDumpMessageRecordBytes + 16);
    const std::vector<Record> records = AllRecords(dump);
    ASSERT_FALSE(records.empty());
    // The last record is the end record and, by the count below, the only one, so no earlier
    // message of the dump can look like its close.
    EXPECT_EQ(0x40, records.back().type);
    EXPECT_EQ(1, std::count_if(records.begin(), records.end(), [](const Record& r) { return r.type == 0x40; }));

    // What the console's readers index, with the lengths they need.
    const std::map<Bytes, Bytes> properties = Properties(records);
    const struct {
        Bytes path;
        size_t length;
    } expected[] = {
        {{0x01, 0x32, 0x40}, 1},       {{0x01, 0x10, 0x00, 0x40}, 1}, {{0x01, 0x00, 0x20, 0x40}, 1},
        {{0x01, 0x00, 0x22, 0x40}, 2}, {{0x01, 0x00, 0x24, 0x40}, 1}, {{0x01, 0x00, 0x25, 0x40}, 1},
        {{0x01, 0x01, 0x00, 0x40}, 2}, {{0x01, 0x05, 0x40}, 1},       {{0x03, 0x02, 0x00, 0x40}, 1},
        {{0x03, 0x00, 0x40}, 1},       {{0x03, 0x00, 0x00, 0x40}, 2}, {{0x03, 0x00, 0x00, 0x00, 0x40}, 2},
        {{0x03, 0x00, 0x01, 0x40}, 2}, {{0x03, 0x00, 0x01, 0x00, 0x40}, 2},
        {{0x02, 0x04, 0x40}, 3},       {{0x02, 0x00, 0x40}, 4},       {{0x02, 0x01, 0x40}, 25},
        {{0x02, 0x03, 0x00, 0x40}, 16}, {{0x02, 0x03, 0x0B, 0x40}, 16},
        {{0x01, 0x11, 0x41}, 8}, // packed: 8 bytes that unpack to 7
    };
    // The lengths are those of the data as sent. For the packed property that is 8: seven bytes
    // are 56 bits, and at seven bits to a byte they take 8 bytes.
    for (const auto& row : expected) {
        SCOPED_TRACE(::testing::PrintToString(row.path));
        const auto found = properties.find(row.path);
        // Stops here when the path is missing, since the next line reads through the iterator.
        ASSERT_NE(properties.end(), found);
        EXPECT_EQ(row.length, found->second.size());
    }
    // The unpacked bytes include B8, which is above 7F and could not be sent as it stands; this is
    // why the property travels packed.
    EXPECT_BYTES_EQ((Bytes{0x00, 0x11, 0x00, 0x00, 0x00, 0xB8, 0x0B}), Unpacked(properties.at({0x01, 0x11, 0x41})));
    for (const Record& record : records) {
        for (uint8_t byte : record.data)
            EXPECT_LT(byte, 0x80) << "every byte of a SysEx message is a data byte";
    }
}

TEST(SyncBoxTest, ASecondDumpRequestGetsASecondWholeDump)
{
    SyncBox box;
    // The number of messages in one dump is measured, not written down, so the test holds when the
    // box's settings or message size change.
    const size_t single = Send(box, DumpRequest()).size();
    Bytes both = DumpRequest();
    const Bytes second = DumpRequest();
    // Both requests go in as one run of bytes, so the box has to find the second F0 after the
    // first F7 and act on each.
    both.insert(both.end(), second.begin(), second.end());
    const std::vector<Record> records = AllRecords(Send(box, both));
    EXPECT_EQ(2, std::count_if(records.begin(), records.end(), [](const Record& r) { return r.type == 0x40; }));
    // Sent again to the same box, the pair brings twice the messages of a single dump: none is
    // shared between the two dumps, and an earlier dump leaves nothing behind that would change a
    // later one.
    EXPECT_EQ(2 * single, Send(box, both).size());
}

TEST(SyncBoxTest, ASetIsStoredWithinItsLimitsAndAnsweredWithWhatTheBoxHolds)
{
    // Where a set is refused, the held bytes are the factory values: 01 for the frame format, 00
    // 03 for the freewheel and 02 for the machine list. The box answers a refused set too, with
    // what it kept, so the console can tell from the data that its value was not taken.
    const struct {
        const char* what;
        Bytes path;
        Bytes data;
        Bytes held; // the answer's data; empty: no answer at all
    } cases[] = {
        {"a frame format", {0x01, 0x00, 0x20, 0x40}, {0x05}, {0x05}},
        {"a frame format beyond 6 keeps the old one", {0x01, 0x00, 0x20, 0x40}, {0x07}, {0x01}},
        {"another length keeps the old data", {0x01, 0x00, 0x22, 0x40}, {0x01}, {0x00, 0x03}},
        {"a freewheel", {0x01, 0x00, 0x22, 0x40}, {0x01, 0x03}, {0x01, 0x03}},
        {"a read-only machine list", {0x03, 0x00, 0x40}, {0x05}, {0x02}},
        {"a machine's settings", {0x03, 0x00, 0x01, 0x00, 0x40}, {0x0A, 0x31}, {0x0A, 0x31}},
        {"a path the box does not have", {0x01, 0x77, 0x40}, {0x01}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new box for each row: the refused sets expect factory values, which an accepted set to
        // the same path in an earlier row would have replaced.
        SyncBox box;
        const std::vector<Bytes> answers = Send(box, PropertySet(c.path, c.data));
        // A path the box lacks gets silence, not an answer with empty data.
        if (c.held.empty()) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(1u, answers.size());
        const auto records = RecordsOf(answers.front());
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(1u, records->size());
        // The set went out as a record of type 01; the answer comes back as type 03 with the same
        // path.
        EXPECT_EQ(0x03, records->front().type);
        EXPECT_BYTES_EQ(c.path, records->front().path);
        EXPECT_BYTES_EQ(c.held, records->front().data);
        // The answer is compared with the memory as well, so a box that merely echoed the
        // console's bytes without storing them would fail.
        EXPECT_BYTES_EQ(c.held, box.memory().find(c.path)->data);
    }
}

TEST(SyncBoxTest, AnAttributeSetIsSilentAndComesBackInTheDump)
{
    SyncBox box;
    // The 33 before the terminal makes this an attribute of property 01 32, not the property
    // itself; unlike a property set, it gets no answer.
    EXPECT_TRUE(Send(box, PropertySet({0x01, 0x32, 0x33, 0x40}, {0x01})).empty());
    bool reported = false;
    for (const Record& record : AllRecords(Send(box, DumpRequest())))
        reported = reported || (record.path == Bytes{0x01, 0x32, 0x33, 0x40} && record.data == Bytes{0x01});
    // As the set was silent, the dump is where the console can see that it was kept.
    EXPECT_TRUE(reported);
}

TEST(SyncBoxTest, TheSyncStatusComesOncePerPeriodOnlyAfterItsAttributeWasSet)
{
    SyncBox box;
    // Without the attribute a tick sends nothing, so the status below can only come from the set
    // that follows.
    EXPECT_TRUE(box.tick(0).empty());
    Send(box, PropertySet({0x01, 0x11, 0x33, 0x40}, {0x01}));
    // The first tick after the set sends at once, and the period is counted from that tick's time,
    // here 1000.
    const std::vector<Bytes> first = box.tick(1000);
    ASSERT_EQ(1u, first.size());
    const auto records = RecordsOf(first.front());
    ASSERT_TRUE(records && records->size() == 1);
    EXPECT_BYTES_EQ((Bytes{0x01, 0x11, 0x41}), records->front().path);
    // One nanosecond before the period is over nothing is sent; exactly at its end the next status
    // is due.
    EXPECT_TRUE(box.tick(1000 + SyncBox::kSyncStatusPeriodNs - 1).empty());
    EXPECT_EQ(1u, box.tick(1000 + SyncBox::kSyncStatusPeriodNs).size());
}

TEST(SyncBoxTest, ANewMMCDeviceIDComesBackInTheNextIdentityReply)
{
    SyncBox box;
    // The same 01 50 00 layout that carries the GSID in the box's answer sets the MMC device id
    // when the console sends it. The set gets no answer, so the new id is read back through the
    // identity reply.
    EXPECT_TRUE(Send(box, GS(kBoxGSID, 0x02, {0x01, 0x50, 0x00, 0x22})).empty());
    EXPECT_EQ(0x22, Ask(box, kIdentityRequest)[2]);
    // Sent after 22 was stored, so a refusal has to leave 22 in place and not fall back to the
    // factory id.
    Send(box, GS(kBoxGSID, 0x02, {0x01, 0x50, 0x00, 0x7F}));
    EXPECT_EQ(0x22, Ask(box, kIdentityRequest)[2]) << "7F is every device's id, never the box's";
}

TEST(SyncBoxTest, AFactoryResetRestoresTheSettingsAndAnswersS)
{
    SyncBox box;
    // Property and device id are both moved off their factory values first; otherwise a reset that
    // did nothing would pass.
    Send(box, PropertySet({0x01, 0x32, 0x40}, {0x0A}));
    Send(box, GS(kBoxGSID, 0x02, {0x01, 0x50, 0x00, 0x22}));
    // The request 20 53 is answered by 01 53; 53 is the letter S, as 50 in the GSID exchange is P.
    EXPECT_BYTES_EQ(GS(kBoxGSID, 0x02, {0x01, 0x53, 0x00, 0x00}), Ask(box, GS(kBoxGSID, 0x02, {0x20, 0x53})));
    EXPECT_BYTES_EQ(Bytes{0x01}, box.memory().find({0x01, 0x32, 0x40})->data);
    EXPECT_EQ(kBoxMMCDeviceID, box.memory().mmcDeviceID());
    EXPECT_EQ(kBoxGSID, box.memory().gsid());
}

TEST(SyncBoxTest, ItsTransportRunsFromTheLocatedTimeAndSendsTimeCode)
{
    SyncBox box;
    constexpr uint64_t kSecond = 1'000'000'000;
    // Locates to 01:02:03:04. The 06 counts the bytes after it: 01, the four time bytes and a
    // zero.
    Send(box, MMC(kBoxMMCDeviceID, {0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00}));
    const Bytes located{0xF0, 0x7F, kBoxMMCDeviceID, 0x07, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7};
    // The time code is read through 7F, every device, and Ask accepts just one answer, so the
    // machines behind the box must keep silent here. The answer has 07 in place of 06 and carries
    // the box's own id.
    EXPECT_BYTES_EQ(located, Ask(box, MMC(0x7F, {0x42, 0x01, 0x01})));
    // The run begins at ten seconds on the caller's clock. The box takes its time from the values
    // passed in, so the test never has to wait.
    Send(box, MMC(kBoxMMCDeviceID, {0x03}), 10 * kSecond);
    EXPECT_TRUE(box.isRunning());

    // Eight quarter frames carry the time of the frame their run starts on.
    std::vector<Bytes> quarterFrames;
    // The step is a 120th of a second, one quarter frame at 30 frames of four each. The loop runs
    // until eight have come, however many a single tick returns.
    for (uint64_t t = 10 * kSecond; quarterFrames.size() < 8; t += kSecond / 120) {
        for (const Bytes& packet : box.tick(t))
            quarterFrames.push_back(packet);
    }
    uint8_t assembled[4] = {};
    for (size_t k = 0; k < 8; ++k) {
        ASSERT_EQ(2u, quarterFrames[k].size());
        EXPECT_EQ(0xF1, quarterFrames[k][0]);
        // The upper half of the data byte is the piece's number, so this proves that the run
        // starts with piece 0 and skips none.
        EXPECT_EQ(k, static_cast<size_t>(quarterFrames[k][1] >> 4));
        // Pieces come in pairs, low half first: pieces 6 and 7 carry 1 and 6, which make 61 in the
        // last byte.
        assembled[k / 2] |= static_cast<uint8_t>((quarterFrames[k][1] & 0x0F) << (k % 2 == 0 ? 0 : 4));
    }
    EXPECT_EQ(0x04, assembled[0]);
    EXPECT_EQ(0x03, assembled[1]);
    EXPECT_EQ(0x02, assembled[2]);
    // 61 is the hour 01 with 60 added, the rate code 3 shifted up by five bits, which stands for
    // 30 fps without drop frames.
    EXPECT_EQ(0x61, assembled[3]) << "hour 1 at 30 fps";

    Send(box, MMC(kBoxMMCDeviceID, {0x01}), 11 * kSecond);
    EXPECT_FALSE(box.isRunning());
    // Started at 10 s and stopped at 11 s, the time goes from 01:02:03:04 to 01:02:04:04. Asking
    // at 20 s shows that the stopped transport stays there.
    EXPECT_EQ((std::array<uint8_t, 4>{0x01, 0x02, 0x04, 0x04}), box.selectedTimeCode(20 * kSecond))
        << "one second later, then stopped";
}

TEST(SyncBoxTest, KeepsItsOffsetLocatePointsAndRecordMode)
{
    SyncBox box;
    EXPECT_TRUE(Send(box, MMC(kBoxMMCDeviceID, {0x40, 0x06, 0x03, 0x61, 0x02, 0x03, 0x44, 0x00})).empty())
        << "a write of the offset is not answered";
    // The hour went in as 61 and comes back as 01: the upper bits are dropped, while the other
    // bytes, the 44 among them, return as written.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, kBoxMMCDeviceID, 0x07, 0x03, 0x01, 0x02, 0x03, 0x44, 0x00, 0xF7}),
                    Ask(box, MMC(kBoxMMCDeviceID, {0x42, 0x01, 0x03})));
    Send(box, MMC(kBoxMMCDeviceID, {0x40, 0x06, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, kBoxMMCDeviceID, 0x07, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF7}),
                    Ask(box, MMC(kBoxMMCDeviceID, {0x42, 0x01, 0x0A})));
    // This locate names field 0A in place of a time, so the box goes to the 02:00:00:00 stored
    // there just before.
    Send(box, MMC(kBoxMMCDeviceID, {0x44, 0x02, 0x00, 0x0A}));
    EXPECT_EQ((std::array<uint8_t, 4>{0x02, 0x00, 0x00, 0x00}), box.selectedTimeCode(0));
    Send(box, MMC(kBoxMMCDeviceID, {0x40, 0x03, 0x4C, 0x01, 0x05}));
    EXPECT_EQ(5, box.recordMode());
    // A good mode is stored first, so that the refused 3 must leave 5 standing.
    Send(box, MMC(kBoxMMCDeviceID, {0x40, 0x03, 0x4C, 0x01, 0x03}));
    EXPECT_EQ(5, box.recordMode()) << "3 is no record mode";
    // A read of field 20 gets no value: the answer is 42 followed by the number asked for.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, kBoxMMCDeviceID, 0x07, 0x42, 0x20, 0xF7}),
                    Ask(box, MMC(kBoxMMCDeviceID, {0x42, 0x01, 0x20})));
}

TEST(SyncBoxTest, TheMachinesBehindItAnswerAtTheirOwnIDs)
{
    SyncBox box;
    // The second machine has id 31. Using it and not the first shows that the box tells its
    // machines apart.
    const uint8_t second = kFirstMachineID + 1;
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, second, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7}),
                    Ask(box, MMC(second, {0x42, 0x01, 0x03})));
    // Here a write is answered with the new offset, while the box itself stays silent when its own
    // offset is written.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, second, 0x07, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00, 0xF7}),
                    Ask(box, MMC(second, {0x40, 0x06, 0x03, 0x00, 0x00, 0x10, 0x00, 0x00})))
        << "a machine confirms a new offset";
    EXPECT_TRUE(Send(box, MMC(0x55, {0x42, 0x01, 0x03})).empty()) << "no machine has that id";
    // The new id counts from the next message on, with no reset between; the answer carries 45 in
    // byte 2.
    Send(box, PropertySet({0x03, 0x00, 0x01, 0x00, 0x40}, {0x00, 0x45}));
    EXPECT_EQ(0x45, Ask(box, MMC(0x45, {0x42, 0x01, 0x03}))[2]) << "a machine's id is its settings' byte 1";
}
