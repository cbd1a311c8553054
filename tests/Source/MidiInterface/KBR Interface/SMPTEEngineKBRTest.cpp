// The sync box's sync engine: every edit reaches the box's memory and comes
// back announced; reads come from the stored properties.

#include "SyncBoxRig.h"

#include "ByteCompare.h"
#include "SMPTEEngineKBR.h"

#include <gtest/gtest.h>

using namespace syncbox_rig;

namespace {

// The engine's announcements, by name.
class EngineListener : public SMPTEEngineProvider::Listener {
public:
    // Events whose value a test checks carry it as decimal text, so source 0x0B is heard as
    // "source 11". The others record just a name, which is enough to show that the announcement
    // came.
    void SmpteFrameFormatChanged(uint8_t format) override { Add("format " + std::to_string(format)); }
    void SmpteFreewheelChanged(uint8_t) override { Add("freewheel"); }
    void SmpteOutputVUSettingChanged(uint8_t) override { Add("level"); }
    void SmpteStartTimeChanged(SYNCCOUNT) override { Add("start"); }
    void SmpteOffsetChanged(SYNCCOUNT) override { Add("offset"); }
    void SyncTimebaseAddressChanged(uint8_t source) override { Add("source " + std::to_string(source)); }
    void SyncWordClockModeChanged(uint8_t) override { Add("word clock"); }
    void SyncWordClockOutputChanged(uint8_t) override { Add("word clock output"); }
    void SyncInputCableAttributeChanged(uint8_t, uint8_t) override { Add("input attribute"); }
    void SyncOutputCableAttributeChanged(uint8_t, uint8_t) override { Add("output attribute"); }
    void SyncAttributeChanged() override { Add("attribute"); }
    void SyncStillFrameSensitivityChanged(uint8_t) override { Add("still frame"); }
    void MMCDeviceIDChanged(uint8_t) override { Add("mmc"); }
    void UpdateMTCTime(SYNCCOUNT time) override { Add("time " + std::to_string(time)); }
    void SyncStatusChanged() override { Add("status"); }

    // Looks for an exact match anywhere in the list, so neither the order of the events nor how
    // often one came matters here.
    bool Heard(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::vector<std::string> events;

private:
    void Add(std::string event) { events.push_back(std::move(event)); }
};

class SMPTEEngineKBRTest : public ::testing::Test {
protected:
    // Refresh comes first because the engine reads and edits the properties that the box's dump
    // brings in. Listening starts after it and the box's log is emptied, so a test sees what its
    // own edits cause and nothing of the dump.
    void SetUp() override
    {
        ASSERT_TRUE(rig.Refresh());
        engine = rig.root().GetSMPTEEngine();
        listener.DependUpon(engine);
        rig.ForgetReceived();
    }
    // The listener is destroyed before the rig, so it has to leave the engine while both still
    // exist.
    void TearDown() override { listener.CancelDepandancy(engine); }

    // Runs the edit, lets the box answer; the messages the box received.
    std::vector<Bytes> Edit(const std::function<void()>& edit)
    {
        // Old events go first and Received empties the box's log, so each call reports its own
        // edit alone. Settle has to lie between the two: the box answers while the main loop runs,
        // not inside edit().
        listener.events.clear();
        edit();
        rig.Settle();
        return rig.Received();
    }

    // Declared first and so destroyed last, because engine points into a root that the rig holds.
    SyncBoxRig rig;
    SMPTEEngineProvider* engine = nullptr;
    EngineListener listener;
};

} // namespace

TEST_F(SMPTEEngineKBRTest, EachEditReachesTheBoxAndComesBackAnnounced)
{
    // One row is one edit, checked from three sides: the bytes in the box's memory, the
    // announcement, and the value the engine then reads back.
    const struct {
        const char* what;
        std::function<void(SMPTEEngineProvider&)> edit;
        // Address of the property in the box. Different edits can share one: flag 0x10 and
        // attribute 1 are the bits 0x04 and 0x01 of the same byte, and attribute 2 sits in front
        // of the output level.
        Bytes path;
        // The whole property, including what the edit must leave alone. A level is stored as its
        // number times 18, so 7 gives 126, while 8 would give 144 and no longer fit seven bits.
        // Attribute 2 off clears the first byte and keeps level 4 as 72. Flag 0x01 ends as 0x03
        // because the bit 0x02 of flag 0x81 was already set.
        Bytes stored;
        // The format is announced as it reads back from the box's code, not as it was asked for:
        // 23.976 is stored as 0x00, the code of 30 fps, and is heard as "format 3".
        const char* announced;
        // Asked after the box has answered, so a value that cannot survive the trip shows here:
        // level 9 must read as 7.
        std::function<bool(SMPTEEngineProvider&)> readsBack;
    } cases[] = {
        {"frame format 24 fps", [](SMPTEEngineProvider& e) { e.SetSmpteFrameFormat(kSmpte24); }, {0x01, 0x00, 0x20, 0x40},
         {0x05}, "format 0", [](SMPTEEngineProvider& e) { return e.GetSmpteFrameFormat() == kSmpte24; }},
        {"frame format 23.976 reads as 30", [](SMPTEEngineProvider& e) { e.SetSmpteFrameFormat(kSmpte23976); },
         {0x01, 0x00, 0x20, 0x40}, {0x00}, "format 3",
         [](SMPTEEngineProvider& e) { return e.GetSmpteFrameFormat() == kSmpte30; }},
        {"freewheel 16", [](SMPTEEngineProvider& e) { e.SetSmpteFreewheel(kFreewheel16); }, {0x01, 0x00, 0x22, 0x40},
         {0x00, 0x05}, "status", [](SMPTEEngineProvider& e) { return e.GetSmpteFreewheel() == kFreewheel16; }},
        {"freewheel infinite keeps the length", [](SMPTEEngineProvider& e) { e.SetSmpteFreewheel(kFreewheelInfinite); },
         {0x01, 0x00, 0x22, 0x40}, {0x01, 0x03}, "status",
         [](SMPTEEngineProvider& e) { return e.GetSmpteFreewheel() == kFreewheelInfinite; }},
        {"level 7", [](SMPTEEngineProvider& e) { e.SetSmpteOutputVUSetting(7); }, {0x01, 0x01, 0x00, 0x40},
         {0x01, 126}, "status", [](SMPTEEngineProvider& e) { return e.GetSmpteOutputVUSetting() == 7; }},
        {"level 9 is taken as 7", [](SMPTEEngineProvider& e) { e.SetSmpteOutputVUSetting(9); },
         {0x01, 0x01, 0x00, 0x40}, {0x01, 126}, "status",
         [](SMPTEEngineProvider& e) { return e.GetSmpteOutputVUSetting() == 7; }},
        {"sync source", [](SMPTEEngineProvider& e) { e.SetSyncTimebaseAddress(0x0B); }, {0x01, 0x32, 0x40}, {0x0B},
         "source 11", [](SMPTEEngineProvider& e) { return e.GetSyncTimebaseAddress() == 0x0B; }},
        {"word clock", [](SMPTEEngineProvider& e) { e.SetSyncWordClockMode(2); }, {0x01, 0x10, 0x00, 0x40}, {0x02},
         "status", [](SMPTEEngineProvider& e) { return e.GetSyncWordClockMode() == 2; }},
        {"still frame", [](SMPTEEngineProvider& e) { e.SetSyncStillFrameSensitivity(0x21); }, {0x01, 0x00, 0x24, 0x40},
         {0x21}, "status", [](SMPTEEngineProvider& e) { return e.GetSyncStillFrameSensitivity() == 0x21; }},
        {"flag 0x10", [](SMPTEEngineProvider& e) { e.EnableGlobalFlag(kGlobalFlagNoFrameRateDetection, true); },
         {0x01, 0x00, 0x25, 0x40}, {0x04}, "status",
         [](SMPTEEngineProvider& e) { return e.IsEnabledGlobalFlag(kGlobalFlagNoFrameRateDetection); }},
        {"flag 0x01", [](SMPTEEngineProvider& e) { e.EnableGlobalFlag(kGlobalFlagAutoAdatDetection, true); },
         {0x03, 0x02, 0x00, 0x40}, {0x03}, "status",
         [](SMPTEEngineProvider& e) { return e.IsEnabledGlobalFlag(kGlobalFlagAutoAdatDetection); }},
        {"attribute 1", [](SMPTEEngineProvider& e) { e.EnableSyncAttribute(0x01, true); }, {0x01, 0x00, 0x25, 0x40},
         {0x01}, "status", [](SMPTEEngineProvider& e) { return e.IsEnabledSyncAttribute(0x03); }},
        {"attribute 2 off", [](SMPTEEngineProvider& e) { e.EnableSyncAttribute(0x02, false); },
         {0x01, 0x01, 0x00, 0x40}, {0x00, 4 * 18}, "status",
         [](SMPTEEngineProvider& e) { return !e.IsEnabledSyncAttribute(0x02); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a box in its initial state, since the expected bytes contain what was
        // there before. After the row for freewheel 16 the same box would keep length 0x05, and
        // the infinite row would not find its 0x03.
        SyncBoxRig fresh;
        ASSERT_TRUE(fresh.Refresh());
        SMPTEEngineProvider& freshEngine = *fresh.root().GetSMPTEEngine();
        EngineListener heard;
        // Joined after the refresh, otherwise an announcement from the dump could pass for the
        // edit's own.
        heard.DependUpon(&freshEngine);
        c.edit(freshEngine);
        fresh.Settle();
        // Compares the emulated box's own memory, so an edit that changed just the engine's stored
        // copy would fail here.
        EXPECT_BYTES_EQ(c.stored, fresh.BoxData(c.path));
        EXPECT_TRUE(heard.Heard(c.announced));
        EXPECT_TRUE(c.readsBack(freshEngine));
        heard.CancelDepandancy(&freshEngine);
    }
}

TEST_F(SMPTEEngineKBRTest, TheOffsetIsWrittenByMMCWithTheRateOfTheFrameFormat)
{
    // The rate bits of the offset message come from the current frame format, so the format has to
    // be set and answered first. Its own write is then forgotten, which leaves the offset as the
    // one message counted below.
    engine->SetSmpteFrameFormat(kSmpte2997DropFrame);
    rig.Settle();
    rig.ForgetReceived();
    const std::vector<Bytes> sent =
        Edit([&] { engine->SetSmpteOffset(MakeSyncCount(1, 2, 3, 4 | kSyncCountNegativeOffset)); });
    ASSERT_EQ(1u, sent.size());
    // After the id 0x12 come write (40), six bytes, field 03 and the time. The hour byte 0x41 is
    // hour 1 with the drop-frame rate bits 0x40; the frame byte 0x44 is frame 4 with the negative
    // sign 0x40.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, 0x12, 0x06, 0x40, 0x06, 0x03, 0x41, 0x02, 0x03, 0x44, 0x00, 0xF7}), sent[0]);
    // The sign stays in the frame byte on reading, while the rate bits of the hour are not part of
    // the value.
    EXPECT_EQ(MakeSyncCount(1, 2, 3, 0x44), engine->GetSmpteOffset());
    std::array<uint8_t, 4> offset{};
    rig.WithBox([&](hardware::SyncBox& box) { offset = box.requestedOffset(); });
    EXPECT_EQ((std::array<uint8_t, 4>{0x01, 0x02, 0x03, 0x44}), offset);
}

TEST_F(SMPTEEngineKBRTest, TheMMCDeviceIDIsShownOneHigherAndZeroIsRefused)
{
    // The box's id is 0x12. The engine adds one for display and takes one off when writing, so
    // 0x21 is stored as 0x20 below.
    EXPECT_EQ(0x13, engine->GetMMCDeviceID());
    Edit([&] { engine->SetMMCDeviceID(0x21); });
    EXPECT_EQ(0x21, engine->GetMMCDeviceID()) << "read back through the identity reply";
    uint8_t boxID = 0;
    rig.WithBox([&](hardware::SyncBox& box) { boxID = box.memory().mmcDeviceID(); });
    EXPECT_EQ(0x20, boxID);
    EXPECT_TRUE(Edit([&] { engine->SetMMCDeviceID(0); }).empty()) << "0 would make the id FF";
    // 200 would be sent as 199, which is more than a seven-bit data byte can hold.
    EXPECT_TRUE(Edit([&] { engine->SetMMCDeviceID(200); }).empty());
}

TEST_F(SMPTEEngineKBRTest, SwitchingFlag0x81SendsItsSettingAndReadsTheBoxAgain)
{
    // Off takes three steps in this order: the property record with the bit 0x02 cleared, a
    // class-02 setting message, then the identity request that starts the read-back.
    const std::vector<Bytes> off = Edit([&] { engine->EnableGlobalFlag(kGlobalFlagAlwaysSendAdat, false); });
    // A lower bound, because the messages of the read-back follow; it also guards the indexing
    // below.
    ASSERT_GE(off.size(), 3u);
    EXPECT_BYTES_EQ(Records(0x05, {0x01, 0x03, 0x02, 0x00, 0x40, 0x01, 0x00}), off[0]);
    EXPECT_BYTES_EQ(GS(0x05, 0x02, {0x01, 0x10, 0x00, 0x7F}), off[1]);
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), off[2]);
    EXPECT_FALSE(engine->IsEnabledGlobalFlag(kGlobalFlagAlwaysSendAdat));
    // While the box reports the flag off, each report sends the setting again.
    size_t settings = 0;
    for (const Bytes& message : off)
        settings += message == GS(0x05, 0x02, {0x01, 0x10, 0x00, 0x7F}) ? 1 : 0;
    EXPECT_GE(settings, 2u) << "once from the switch, again for the read-back's report";

    // Switching on writes the bit 0x02 and goes straight to the identity request, with no setting
    // message between them.
    const std::vector<Bytes> on = Edit([&] { engine->EnableGlobalFlag(kGlobalFlagAlwaysSendAdat, true); });
    ASSERT_GE(on.size(), 2u);
    EXPECT_BYTES_EQ(Records(0x05, {0x01, 0x03, 0x02, 0x00, 0x40, 0x01, 0x02}), on[0]);
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), on[1]);
}

TEST_F(SMPTEEngineKBRTest, TheStatusAndTimeCodeOfTheBoxAreRead)
{
    // These two values come from the dump that SetUp read; nothing is asked of the box here.
    EXPECT_EQ(0x11, engine->GetSyncStatusTimebaseFlags1());
    EXPECT_EQ(3000u, engine->GetSyncStatusMeasuredTimebase());
    MIDIMediatorKBR& mediator = rig.mediator();
    // A response (07) from the box's id with field 01 and the time 01:02:03:04. It is handed
    // straight to the mediator, which announces the time within the call, so no Settle is needed.
    Bytes reply{0xF0, 0x7F, 0x12, 0x07, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7};
    mediator.HandleSysExMsg(reply.data(), static_cast<uint32_t>(reply.size()));
    EXPECT_TRUE(listener.Heard("time " + std::to_string(MakeSyncCount(1, 2, 3, 4))));
}

// Stands outside the fixture because SetUp would read the dump, and this test needs an engine
// whose properties have not arrived yet.
TEST(SMPTEEngineKBRBeforeTheDumpTest, ReadsGiveZeroAndWritesAreDropped)
{
    SyncBoxRig rig;
    SMPTEEngineProvider& engine = *rig.root().GetSMPTEEngine();
    EXPECT_EQ(kSmpte30, engine.GetSmpteFrameFormat()) << "box code 0";
    EXPECT_EQ(0, engine.GetSmpteFreewheel());
    EXPECT_EQ(0, engine.GetSyncTimebaseAddress());
    EXPECT_FALSE(engine.IsEnabledGlobalFlag(kGlobalFlagAlwaysSendAdat));
    // With no stored property to change, an edit has nothing to send. That holds for flag 0x81
    // too: neither its setting message nor the identity request may go out.
    engine.SetSmpteFrameFormat(kSmpte25);
    engine.SetSmpteFreewheel(kFreewheel2);
    engine.EnableGlobalFlag(kGlobalFlagAlwaysSendAdat, false);
    engine.EnableSyncAttribute(0x07, true);
    rig.Settle();
    EXPECT_TRUE(rig.Received().empty());
}

TEST(SMPTEEngineKBRShortPropertiesTest, ABoxThatReportsShortPropertiesReadsZeroAndTakesNoWriteBeyondThem)
{
    SyncBoxRig rig;
    MIDIMediatorKBR& mediator = rig.mediator();
    // A freewheel and an LTC level of one byte each, and a frame code beyond the table.
    Bytes records = Records(0x00, {0x00, 0x01, 0x00, 0x22, 0x40, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x40, 0x01,
                                   0x01, 0x00, 0x01, 0x00, 0x20, 0x40, 0x01, 0x09});
    // Each record is a lead byte, a path ending in 0x40, a length and the data. Here the lengths
    // are 1 where the freewheel and the level normally have two bytes.
    mediator.HandleSysExMsg(records.data(), static_cast<uint32_t>(records.size()));
    SMPTEEngineProvider& engine = *rig.root().GetSMPTEEngine();
    EXPECT_EQ(0, engine.GetSmpteFreewheel());
    // The one byte present is 0x01, yet the level reads 0, because the level is the second byte.
    EXPECT_EQ(0, engine.GetSmpteOutputVUSetting());
    EXPECT_EQ(kSmpte30, engine.GetSmpteFrameFormat()) << "a code beyond 6 reads as 30 fps";
    rig.ForgetReceived();
    // The length and the level would go into a second byte that these properties lack, so the
    // edits must be dropped and not written past the end.
    engine.SetSmpteFreewheel(kFreewheel2);
    engine.SetSmpteOutputVUSetting(3);
    engine.SetSmpteFrameFormat(6);
    rig.Settle();
    EXPECT_TRUE(rig.Received().empty());
    // The stored property must not have grown to make room for the level either.
    EXPECT_EQ(1u, GetPropertyByPath(kGSPathSyncLTCOutputLevel, mediator.propertyList)->data.size());
}
