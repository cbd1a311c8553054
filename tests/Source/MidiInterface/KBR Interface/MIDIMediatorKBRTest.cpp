// The sync box's mediator reads the whole box back, keeps its property list,
// and takes apart what comes from the box, checking every length before a
// byte is read: whatever else arrives leaves the list as it was.

#include "SyncBoxRig.h"

#include "ByteCompare.h"
#include "DiscoveryTestDialogs.h"
#include "TempolarisError.h"

#include <gtest/gtest.h>

using namespace syncbox_rig;

namespace {

// The ids the rig's box answers with. The mediator knows neither before a read-back, so tests that
// skip Refresh address it with GSID 0x00.
constexpr uint8_t kGSID = 0x05;
constexpr uint8_t kMMCDeviceID = 0x12;

// What the mediator announces, in order: "U <path>" for each stored record,
// "P <code>" for each progress code, "T <time>" for each time code.
class Announcements : public MIDIMediatorKBR::GSPropertyListener,
                      public MIDIMediatorKBR::DataIsCurrentListener,
                      public MIDIMediatorKBR::MTCListener,
                      public MIDIMediatorKBR::UnknownMsgListener {
public:
    // This one call subscribes to all four kinds of announcement, so they land in one list and
    // their relative order can be compared.
    explicit Announcements(MIDIMediatorKBR& mediator) { DependUpon(&mediator); }
    void UpdateGSProperty(GSProperty* stored) override
    {
        // Recorded before the throw, so the list shows the update even when the listener fails.
        events.push_back("U " + ::testing::PrintToString(stored->path.Bytes()));
        if (throwOnUpdate)
            throw TempolarisError(5);
    }
    void AsyncronousOperationMsg(uint32_t code) override { events.push_back("P " + std::to_string(code)); }
    void UpdateMTCTime(SYNCCOUNT time) override { events.push_back("T " + std::to_string(time)); }
    // Logged as "? <size>", with the size counting the whole message from F0 to F7.
    void HandleUnknownMessage(uint8_t*, uint32_t size) override { events.push_back("? " + std::to_string(size)); }

    std::vector<std::string> events;
    bool throwOnUpdate = false;
};

// Has to print exactly as UpdateGSProperty does, because the tests compare the events as strings.
std::string Path(const Bytes& bytes) { return "U " + ::testing::PrintToString(bytes); }

// Hands a message straight to the mediator, past the port, so its effects can be checked as soon
// as this returns. The message is taken by value because HandleSysExMsg wants a pointer to bytes
// it may write.
void Deliver(MIDIMediatorKBR& mediator, Bytes message)
{
    mediator.HandleSysExMsg(message.data(), static_cast<uint32_t>(message.size()));
}

// The list as path and data, for comparison.
std::vector<std::pair<Bytes, Bytes>> Snapshot(const GSPropertyList& list)
{
    // Copies raw bytes instead of comparing GSPath objects, whose equality ignores the kind of
    // terminal. A swap of 0x40 for 0x41 therefore shows up as a change.
    std::vector<std::pair<Bytes, Bytes>> snapshot;
    for (const GSProperty& property : list)
        snapshot.emplace_back(property.path.Bytes(), property.data);
    return snapshot;
}

const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

} // namespace

TEST(MIDIMediatorKBRTest, TheReadBackFillsTheListWithEveryPropertyTheBoxHolds)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    const MIDIMediatorKBR& mediator = rig.mediator();
    EXPECT_EQ(kGSID, mediator.gsid);
    EXPECT_EQ(kMMCDeviceID, mediator.mmcDeviceID);
    EXPECT_EQ(0x02040100U, mediator.version) << "1.4.2: bug fix << 24, minor << 16, major << 8";
    std::vector<hardware::SyncBoxProperty> properties;
    // The list is copied out inside the callback, so the comparison below works on the test's own
    // copy and not on the box's memory.
    rig.WithBox([&](hardware::SyncBox& box) { properties = box.memory().properties(); });
    // Stops the test on a difference, since the loop indexes both lists with the same i.
    ASSERT_EQ(properties.size(), mediator.propertyList.size()) << "each path once, no attributes";
    for (size_t i = 0; i < properties.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_BYTES_EQ(properties[i].path, mediator.propertyList[i].path.Bytes()) << "in the order of the dump";
        EXPECT_BYTES_EQ(properties[i].data, mediator.propertyList[i].data) << "packed data unpacked";
    }
    EXPECT_TRUE(mediator.HasReadAllData());
}

TEST(MIDIMediatorKBRTest, EachReplyLeadsToTheNextStepOfTheReadBack)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    const std::vector<Bytes> sent = rig.Received();
    // The paths whose attributes are set before the dump is asked for, without the 0x33 and
    // terminal that the loop below adds.
    const Bytes attributeSets[] = {
        {0x01, 0x00, 0x20}, {0x01, 0x32}, {0x01, 0x10, 0x00}, {0x03, 0x00}, {0x03, 0x00, 0x00}, {0x01, 0x11}};
    // The order shows what each reply supplies. The second message already carries the MMC device
    // id, so the identity reply must have been handled. The GSID request still goes out under
    // 0x7F, and only the messages after the start-up sequence carry the GSID.
    std::vector<Bytes> expected{kIdentityRequest,
                                {0xF0, 0x7F, kMMCDeviceID, 0x06, 0x42, 0x01, 0x03, 0xF7},
                                GS(0x7F, 0x02, {0x20, 0x50}),
                                {0xF0, 0x7F, 0x7F, 0x06, 0x42, 0x01, 0x01, 0xF7}};
    // For the prefix 01 32 the records are 01 01 32 33 40 01 01: type 01, the attribute path,
    // length 1 and the value 1.
    for (const Bytes& prefix : attributeSets)
        expected.push_back(Records(kGSID, Concat({{0x01}, prefix, {0x33, 0x40, 0x01, 0x01}})));
    // The dump request comes last, after every attribute set.
    expected.push_back(Records(kGSID, {0x21, 0x40}));
    // More may follow the dump request, so only the leading messages are compared.
    ASSERT_GE(sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_BYTES_EQ(expected[i], sent[i]);
    }
}

TEST(MIDIMediatorKBRTest, APFromAnyBoxAndClassSetsTheGSIDAndAnSKeepsIt)
{
    SyncBoxRig rig;
    MIDIMediatorKBR& mediator = rig.mediator();
    // Neither 0x44 nor class 0x09 matches anything the mediator knows. The key 0x50, 'P', is
    // enough, and the new GSID is the last byte before F7.
    Deliver(mediator, GS(0x44, 0x09, {0x01, 0x50, 0x00, 0x09}));
    EXPECT_EQ(0x09, mediator.gsid);
    // The 0x00 in the place of the GSID must not be taken over when the key is 0x53, 'S'.
    Deliver(mediator, GS(0x33, 0x02, {0x01, 0x53, 0x00, 0x00}));
    EXPECT_EQ(0x09, mediator.gsid);
    // Sending to the box goes on after Deliver returns, so the messages are counted only once the
    // traffic is quiet.
    rig.Settle();
    size_t startUps = 0;
    for (const Bytes& message : rig.Received())
        startUps += message == Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x42, 0x01, 0x01, 0xF7} ? 1 : 0;
    EXPECT_EQ(2u, startUps) << "each answer sends the start-up sequence";
}

TEST(MIDIMediatorKBRTest, AFamily20MessageTooShortForItsFieldsIsIgnored)
{
    SyncBoxRig rig;
    MIDIMediatorKBR& mediator = rig.mediator();
    // GS adds eight bytes around its body, so a GSID at byte 10 needs a message of at least 12
    // bytes. The last case is long enough, but its 0x90 is above 0x7F.
    const Bytes cases[] = {
        GS(0x00, 0x02, {}),                 // 8 bytes: no key
        GS(0x00, 0x02, {0x01, 0x50}),       // 10 bytes: 'P' but no GSID before the F7
        GS(0x00, 0x02, {0x01, 0x50, 0x00}), // 11 bytes: byte 10 is the F7
        GS(0x00, 0x02, {0x01, 0x50, 0x00, 0x90}), // a GSID that is no data byte
    };
    for (const Bytes& message : cases)
        Deliver(mediator, message);
    // A new mediator has the GSID 0, so this shows that none of the cases wrote to it.
    EXPECT_EQ(0, mediator.gsid);
    rig.Settle();
    EXPECT_TRUE(rig.Received().empty()) << "no start-up sequence";
}

TEST(MIDIMediatorKBRTest, RecordsAreStoredAndAnnouncedThenTheEndThenTheTick)
{
    SyncBoxRig rig;
    MIDIMediatorKBR& mediator = rig.mediator();
    Announcements heard(mediator);
    // Five records and the end mark. The second has no data, the fourth is an attribute record,
    // and the fifth is packed. The GSID 0x00 matches that of a mediator which has not yet heard
    // from a box.
    Deliver(mediator, Records(0x00, {0x00, 0x01, 0x32, 0x40, 0x01, 0x02, 0x03, 0x01, 0x05, 0x40, 0x00, 0x00, 0x02,
                                     0x04, 0x40, 0x03, 0x01, 0x02, 0x03, 0x00, 0x01, 0x32, 0x33, 0x40, 0x01, 0x01,
                                     0x00, 0x01, 0x11, 0x41, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x40}));
    // "P 0" is announced once for the end mark, after every record of the message, and "P 2"
    // closes the handling.
    const std::vector<std::string> expected{Path({0x01, 0x32, 0x40}), Path({0x01, 0x05, 0x40}),
                                            Path({0x02, 0x04, 0x40}), Path({0x01, 0x11, 0x41}), "P 0", "P 2"};
    EXPECT_EQ(expected, heard.events) << "the attribute record is read past";
    ASSERT_EQ(4u, mediator.propertyList.size());
    EXPECT_BYTES_EQ(Bytes(7, 0xFF), mediator.propertyList[3].data) << "8 packed bytes make 7";
}

TEST(MIDIMediatorKBRTest, HostileMessagesLeaveTheListAsItWas)
{
    SyncBoxRig rig;
    // The read-back comes first so that the GSID is the box's own and the list holds 01 32 40, the
    // path many of the rows try to overwrite.
    ASSERT_TRUE(rig.Refresh());
    MIDIMediatorKBR& mediator = rig.mediator();
    const auto before = Snapshot(mediator.propertyList);
    // The rows fail at different stages: the wrong GSID or class, too few bytes for the header, a
    // missing F7, then each part of a record in turn. The attribute record is well formed and
    // addressed to this mediator, yet must not be stored.
    const struct {
        const char* what;
        Bytes message;
    } cases[] = {
        {"from another box", Records(0x06, {0x00, 0x01, 0x32, 0x40, 0x01, 0x09})},
        {"a control message", GS(kGSID, 0x02, {0x00, 0x01, 0x32, 0x40, 0x01, 0x09})},
        {"6 bytes", {0xF0, 0x00, 0x7F, 0x7E, 0x20, 0xF7}},
        {"7 bytes", {0xF0, 0x00, 0x7F, 0x7E, 0x20, kGSID, 0xF7}},
        {"8 bytes", {0xF0, 0x00, 0x7F, 0x7E, 0x20, kGSID, 0x01, 0xF7}},
        {"no F7", {0xF0, 0x00, 0x7F, 0x7E, 0x20, kGSID, 0x01, 0x00, 0x01, 0x32, 0x40, 0x01, 0x09}},
        {"an unterminated path", Records(kGSID, {0x00, 0x01, 0x32})},
        {"a path run into the F7", Records(kGSID, {0x00, 0x01, 0x32, 0x02})},
        {"no length byte", Records(kGSID, {0x00, 0x01, 0x32, 0x40})},
        {"data past the end", Records(kGSID, {0x00, 0x01, 0x32, 0x40, 0x05, 0x01})},
        {"a path byte of 80h", Records(kGSID, {0x00, 0x01, 0x80, 0x40, 0x01, 0x09})},
        {"a length byte of 80h", Records(kGSID, {0x00, 0x01, 0x32, 0x40, 0x80, 0x09})},
        {"a data byte of 80h", Records(kGSID, {0x00, 0x01, 0x32, 0x40, 0x01, 0x89})},
        {"a data byte of F7", Records(kGSID, {0x00, 0x01, 0x32, 0x40, 0x01, 0xF7})},
        {"an unknown record type first", Records(kGSID, {0x22, 0x01, 0x32, 0x40, 0x01, 0x09})},
        {"an attribute record", Records(kGSID, {0x00, 0x01, 0x32, 0x33, 0x40, 0x01, 0x09})},
        {"an identity reply of another family", {0xF0, 0x7E, 0x12, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x02, 0x00, 0x01,
                                                 0x00, 0x14, 0x02, 0x00, 0x00, 0xF7}},
        {"a lone status byte", {0x90}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and the handler takes a writable pointer, hence the copy.
        Bytes message = c.message;
        // In the empty row data() may be null and the size is 0, so the handler has to look at the
        // size before any byte.
        mediator.HandleSysExMsg(message.data(), static_cast<uint32_t>(message.size()));
        // Compared after each row, so the trace names the message that changed the list.
        EXPECT_EQ(before, Snapshot(mediator.propertyList));
    }
    EXPECT_EQ(kGSID, mediator.gsid);
    // Bad input is dropped quietly; an alert would mean that it had raised an error.
    EXPECT_TRUE(discovery_test::ShownAlertTexts().empty());
}

TEST(MIDIMediatorKBRTest, RecordsBeforeABadOneStay)
{
    SyncBoxRig rig;
    MIDIMediatorKBR& mediator = rig.mediator();
    // The second record breaks the rule with its data byte 0x90. The third is whole, but the
    // reader cannot tell where a record begins after a bad one, so it is not reached.
    Deliver(mediator, Records(0x00, {0x00, 0x01, 0x32, 0x40, 0x01, 0x02, 0x00, 0x01, 0x05, 0x40, 0x01, 0x90, 0x00,
                                     0x02, 0x04, 0x40, 0x01, 0x01}));
    ASSERT_EQ(1u, mediator.propertyList.size());
    EXPECT_BYTES_EQ((Bytes{0x01, 0x32, 0x40}), mediator.propertyList[0].path.Bytes());
}

TEST(MIDIMediatorKBRTest, TheSelectedTimeCodeFromTheBoxBecomesThePortsTimeCode)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    MIDIMediatorKBR& mediator = rig.mediator();
    Announcements heard(mediator);
    // The hours byte 0x21 is 001 00001 in binary: the low five bits give 1 hour and the bits above
    // them the frame rate. 0x3B is 59 and 0x1D is 29, so the time is 1:59:59:29.
    Deliver(mediator, {0xF0, 0x7F, kMMCDeviceID, 0x07, 0x01, 0x21, 0x3B, 0x3B, 0x1D, 0x00, 0xF7});
    const SYNCCOUNT time = MakeSyncCount(1, 59, 59, 29);
    EXPECT_EQ(time, mediator.mtcTime) << "the rate bits of the hours are dropped";
    // The same time under device id 0x13 instead of 0x12. The message after it has the right id
    // but 12 bytes instead of 11.
    Deliver(mediator, {0xF0, 0x7F, 0x13, 0x07, 0x01, 0x21, 0x3B, 0x3B, 0x1D, 0x00, 0xF7});
    Deliver(mediator, {0xF0, 0x7F, kMMCDeviceID, 0x07, 0x01, 0x21, 0x3B, 0x3B, 0x1D, 0x00, 0x00, 0xF7});
    // The tick "P 2" follows every message, whether or not it was understood.
    const std::vector<std::string> expected{"T " + std::to_string(time), "P 2", "? 11", "P 2", "? 12", "P 2"};
    EXPECT_EQ(expected, heard.events) << "from another id or of another length: not the box's time";
}

TEST(MIDIMediatorKBRTest, ALoneF7ReadsTheBoxAgain)
{
    SyncBoxRig rig;
    // One byte without an F0 is no message in itself, yet it starts the whole read-back from the
    // identity request.
    Deliver(rig.mediator(), {0xF7});
    ASSERT_TRUE(RunUntil([&] { return rig.mediator().HasReadAllData(); }));
    rig.Settle();
    const std::vector<Bytes> sent = rig.Received();
    ASSERT_FALSE(sent.empty());
    EXPECT_BYTES_EQ(kIdentityRequest, sent.front());
}

TEST(MIDIMediatorKBRTest, AFailureWhileAMessageIsHandledIsShownAndTheTickStillFollows)
{
    SyncBoxRig rig;
    MIDIMediatorKBR& mediator = rig.mediator();
    Announcements heard(mediator);
    heard.throwOnUpdate = true;
    // Drops alerts left by earlier work, so the comparison below sees only this one.
    discovery_test::ForgetShownAlerts();
    // The listener throws in the middle of the handling. The mediator has to catch it, show it and
    // still send the tick.
    Deliver(mediator, Records(0x00, {0x00, 0x01, 0x32, 0x40, 0x01, 0x02}));
    EXPECT_EQ((std::vector<std::string>{"Tempolaris Error: Invalid msg recieved."}), discovery_test::ShownAlertTexts());
    // Calling back() on an empty list would be undefined, so the test stops here first.
    ASSERT_FALSE(heard.events.empty());
    EXPECT_EQ("P 2", heard.events.back());
}

TEST(MIDIMediatorKBRTest, EditsThatCannotReachTheBoxChangeNothing)
{
    SyncBoxRig rig;
    ASSERT_TRUE(rig.Refresh());
    MIDIMediatorKBR& mediator = rig.mediator();
    // Refresh has just sent the whole read-back; without this the check for silence below would
    // fail on it.
    rig.ForgetReceived();
    const auto before = Snapshot(mediator.propertyList);
    // 0x90 cannot travel as a data byte, so neither the list nor the box may take it.
    mediator.SetPropertyDataAt(kGSPathVideoCellsLimit, mediator.propertyList, 0, 0x90);
    // The sync mode has a single data byte, so index 1 is past its end and must not make it
    // longer.
    mediator.SetPropertyDataAt(kGSPathSyncMode, mediator.propertyList, 1, 0x02);
    // The temporary Bytes lives until the end of the whole statement, so the pointer into it is
    // valid while the path is built.
    mediator.SetPropertyDataAt(GSPath(Bytes{0x01, 0x77, 0x40}.data(), 3), mediator.propertyList, 0, 0x02);
    mediator.SendGSProperty(*GetPropertyByPath(kGSPathSyncStatus, mediator.propertyList));
    mediator.SetMMCDevID(0x80);
    EXPECT_EQ(before, Snapshot(mediator.propertyList));
    rig.Settle();
    EXPECT_TRUE(rig.Received().empty());

    // The same property as above with a valid index and value. It reaches the box, which shows
    // that the earlier silence came from refusal and not from a dead connection.
    mediator.SetPropertyDataAt(kGSPathSyncMode, mediator.propertyList, 0, 0x0A);
    rig.Settle();
    EXPECT_BYTES_EQ(Bytes{0x0A}, rig.BoxData({0x01, 0x32, 0x40}));
}
