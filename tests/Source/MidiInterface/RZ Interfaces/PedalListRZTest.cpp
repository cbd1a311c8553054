/*
 * Checks how a pedal list turns incoming records and curve tables into pedals A and B, and what it
 * announces and sends when they are edited. The helpers build whole messages with the selector in
 * byte 6 and the contents from byte 8 on. The fixture tests feed these straight into the list,
 * with no unit attached, and read back the stored record and the collected events. The later tests
 * go through a mediator: one rig records what is sent, the other runs an emulated unit whose
 * memory is compared with the list.
 */
#include "PedalListRZ.h"

#include "ByteCompare.h"
#include "DeviceProviderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace device_provider_test;

// A pedal record with pedal byte selector and the bytes from 8 on.
Bytes PedalRecord(uint8_t pedalByte, const Bytes& from8)
{
    // The body starts at message byte 6, so pedalByte lands in byte 6 and the zero in byte 7; the
    // tests read the selector back as stored[6].
    Bytes body = {pedalByte, 0x00};
    // from8 must hold at least its F7, because end() - 1 of an empty vector is undefined.
    // kJTMLayout holds nothing else, so its record is 9 bytes: six of header, two of body and the
    // F7.
    body.insert(body.end(), from8.begin(), from8.end() - 1); // from8 ends with the F7 Family07 adds
    return Family07(0x15, body);
}

// Bytes 8 on of each layout, F7 included.
const Bytes kChannelLayout = {0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x08, 0x3C, 0xF7};
// Byte 12 is 1 for the system-exclusive form, byte 14 is the body length, byte 15 the cable, and
// the body follows from byte 16. Here two body bytes, 0x43 and 0x10, make a record of 19 bytes.
const Bytes kSysExLayout = {0x10, 0x10, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x43, 0x10, 0xF7};
// The status byte is split: byte 10 has its low nibble and byte 11 its high one, so 0x00 and 0x08
// stand for 0x80.
const Bytes kClickLayout = {0x0A, 0x0A, 0x00, 0x08, 0x3C, 0x40, 0xF7};
const Bytes kJTMLayout = {0xF7};

// A curve message of 137 bytes: the selector in byte 6, zero in byte 7, 128 values in bytes 8 to
// 135, then F7. Its selector names pedal B by bit 0, whereas a pedal record does so by bit 4.
Bytes CurveTable(uint8_t select, uint8_t base)
{
    Bytes body = {select, 0x00};
    // The mask keeps the values below 0x80, as data inside a system-exclusive message must be.
    // With base 5 the last value is 132 & 0x7F, which is 4.
    for (int i = 0; i < 128; ++i)
        body.push_back(static_cast<uint8_t>((base + i) & 0x7F));
    return Family07(0x16, body);
}

// Returns a copy, so a record taken before an edit can still be compared with the one after it.
Bytes RecordOf(const PedalRZ& pedal)
{
    return Bytes(pedal.Record().Data(), pedal.Record().Data() + pedal.Record().Length());
}

// Whether both pedals of list hold the records and curves of the unit's memory.
::testing::AssertionResult PedalsMatchTheUnit(PedalListRZ& list, hardware::RackUnit& unit)
{
    // An empty list passes this loop without a comparison, so callers first assert that both
    // pedals are there.
    for (uint32_t index = 0; index < list.GetNumPedals(); ++index) {
        auto* pedal = dynamic_cast<PedalRZ*>(list.GetNthPedal(index));
        if (pedal == nullptr)
            return ::testing::AssertionFailure() << "pedal " << index << " is no rack pedal";
        // The unit keeps pedal A in slot 0 and B in slot 1, while the list keeps them in order of
        // arrival. The slot therefore comes from the ID and not from index.
        const size_t slot = pedal->GetID() == kPedalBID ? 1 : 0;
        const hardware::RackRawRecord& record = unit.memory().pedals()[slot];
        // Comparing vectors also compares their lengths, so a record that is right but too long or
        // too short fails as well.
        if (Bytes(record.bytes.begin(), record.bytes.begin() + static_cast<long>(record.length)) != RecordOf(*pedal))
            return ::testing::AssertionFailure() << "the record of pedal " << index << " differs";
        PEDAL_CURVE curve;
        pedal->GetCurve(curve);
        const auto& unitCurve = unit.memory().curves()[slot];
        // The eight leading bytes and the final F7 are cut off, because GetCurve yields the 128
        // values alone.
        if (Bytes(unitCurve.begin() + 8, unitCurve.end() - 1) != Bytes(curve.curve, curve.curve + 128))
            return ::testing::AssertionFailure() << "the curve of pedal " << index << " differs";
    }
    return ::testing::AssertionSuccess();
}

// A list on a mediator without a unit, with an event collector attached before the first record.
// Members are destroyed in reverse order, so the list goes before the mediator whose pointer it
// was given.
class PedalListRZTest : public ::testing::Test {
protected:
    void SetUp() override { events.DependUpon(list.get()); }

    // The record is taken by value, which gives Update a writable buffer that lives until the call
    // returns.
    void Receive(Bytes record) { list->Update(record.data(), static_cast<uint32_t>(record.size())); }
    void ReceiveCurve(const Bytes& table)
    {
        PedalCurveTableMsg curve(table.data(), table.size());
        list->Update(&curve);
    }
    // Gives nullptr when index is past the end, since a dynamic_cast of a null pointer is null. A
    // test should assert the count before it uses the result.
    PedalRZ* Pedal(uint32_t index) { return dynamic_cast<PedalRZ*>(list->GetNthPedal(index)); }

    mediator_test::MediatorPtr mediator = UnconnectedMediator(zerv::kDeviceTypeRack3);
    Owned<PedalListRZ> list{new PedalListRZ(mediator.get())};
    PedalEvents events;
};

// In the pedal byte, bits 0 to 2 are the type code, bit 3 rules the record out, bit 4 selects
// pedal B and bit 5 the second polarity. So 0x21 is pedal A, code 1, polarity 2, and 0x17 is pedal
// B with code 7, read as Off. Code 2 depends on the pedal: Click to MIDI on A, JTM on B.
TEST_F(PedalListRZTest, RecordsAreSortedIntoPedalsAAndBByTheirPedalByte)
{
    const struct {
        const char* what;
        Bytes record;
        int id; // -1: dropped
        PEDAL_TYPE type;
        uint8_t polarity;
    } cases[] = {
        {"7 bytes are too short", Family07(0x15, {}), -1, kPedalOff, 1},
        {"8 bytes, pedal B with code 2 is JTM", Family07(0x15, {0x12}), 0x11, kPedalJTM, 1},
        {"pedal A with code 2 is Click to MIDI", PedalRecord(0x02, kClickLayout), 0x01, kPedalClickToMidi, 1},
        {"code 3 is a footswitch", PedalRecord(0x03, kSysExLayout), 0x01, kPedalFootswitch, 1},
        {"bit 3 set is no pedal", PedalRecord(0x0B, kChannelLayout), -1, kPedalOff, 1},
        {"bit 5 is the second polarity, code 1 Korg", PedalRecord(0x21, kChannelLayout), 0x01, kPedalKorg, 2},
        {"codes 4 to 7 are Off", PedalRecord(0x17, kChannelLayout), 0x11, kPedalOff, 1},
        {"47 bytes would not fit", Family07(0x15, Bytes(40, 0x00)), -1, kPedalOff, 1},
    };
    for (const auto& row : cases) {
        // A new list for each row, so that the count of 0 or 1 speaks for this record alone.
        mediator_test::MediatorPtr own = UnconnectedMediator(zerv::kDeviceTypeRack3);
        Owned<PedalListRZ> pedals(new PedalListRZ(own.get()));
        Bytes record = row.record;
        pedals->Update(record.data(), static_cast<uint32_t>(record.size()));
        // A dropped record leaves no pedal to read, so the row's type and polarity are fillers
        // here.
        if (row.id < 0) {
            EXPECT_EQ(pedals->GetNumPedals(), 0u) << row.what;
            continue;
        }
        ASSERT_EQ(pedals->GetNumPedals(), 1u) << row.what;
        PedalProvider* pedal = pedals->GetNthPedal(0);
        EXPECT_EQ(pedal->GetID(), row.id) << row.what;
        EXPECT_EQ(pedal->GetType(), row.type) << row.what;
        EXPECT_EQ(pedal->GetPolarity(), row.polarity) << row.what;
    }
}

TEST_F(PedalListRZTest, APedalIsFoundOnceAndChangedOnlyWhenItsBytesDiffer)
{
    Receive(PedalRecord(0x10, kChannelLayout));
    // The same bytes again must neither add a second pedal nor announce a change.
    Receive(PedalRecord(0x10, kChannelLayout));
    ASSERT_EQ(list->GetNumPedals(), 1u);
    EXPECT_EQ(events.found.size(), 1u);
    EXPECT_TRUE(events.changed.empty());
    // Only the code in the pedal byte differs, 0 against 1, and that is enough for one change
    // event.
    Receive(PedalRecord(0x11, kChannelLayout));
    EXPECT_EQ(events.changed.size(), 1u);
    EXPECT_EQ(Pedal(0)->GetType(), kPedalKorg);
    // Pedal A arrives second and so gets index 1: the list appends and does not sort by ID.
    Receive(PedalRecord(0x00, kChannelLayout));
    ASSERT_EQ(list->GetNumPedals(), 2u);
    EXPECT_EQ(Pedal(1)->GetID(), kPedalAID);
    EXPECT_EQ(list->GetNthPedal(2), nullptr);
}

// SetType has to change both the code in byte 6 and the layout from byte 8 on, and the record may
// grow or shrink by it. In the last row 0x71 becomes 0x33: bits 4 and 5 stay, bit 6 is cleared and
// code 3 replaces code 1. An earlier layout is not restored, as the second row shows: it starts
// with system-exclusive data and ends with the channel default.
TEST_F(PedalListRZTest, SetTypeWritesTheLayoutOfTheNewTypeAndKeepsEveryRecordTerminated)
{
    const struct {
        const char* what;
        Bytes received;
        std::vector<PEDAL_TYPE> types; // set in turn
        uint8_t pedalByte;             // afterwards
        Bytes from8;                   // afterwards, to the record's end
        PEDAL_TYPE readBack;
    } cases[] = {
        {"Roland to Click to MIDI takes the click defaults", PedalRecord(0x00, kChannelLayout),
         {kPedalClickToMidi}, 0x02, kClickLayout, kPedalClickToMidi},
        {"leaving Click to MIDI resets to the channel default", PedalRecord(0x00, kSysExLayout),
         {kPedalClickToMidi, kPedalRoland}, 0x00, kChannelLayout, kPedalRoland},
        {"JTM on pedal A is code 2, read as Click to MIDI", PedalRecord(0x00, kChannelLayout), {kPedalJTM}, 0x02,
         kJTMLayout, kPedalClickToMidi},
        {"JTM on pedal B", PedalRecord(0x10, kChannelLayout), {kPedalJTM}, 0x12, kJTMLayout, kPedalJTM},
        {"footswitch takes an empty system-exclusive message", PedalRecord(0x00, kChannelLayout),
         {kPedalFootswitch}, 0x03, {0x40, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7}, kPedalFootswitch},
        {"JTM to footswitch still ends in F7", PedalRecord(0x12, kJTMLayout), {kPedalFootswitch}, 0x13,
         {0x40, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7}, kPedalFootswitch},
        {"JTM to Korg gets the channel default", PedalRecord(0x12, kJTMLayout), {kPedalKorg}, 0x11, kChannelLayout,
         kPedalKorg},
        {"a received click layout set to Roland gets the channel default", PedalRecord(0x02, kClickLayout),
         {kPedalRoland}, 0x00, kChannelLayout, kPedalRoland},
        {"Off changes the code alone", PedalRecord(0x01, kSysExLayout), {kPedalOff}, 0x04, kSysExLayout, kPedalOff},
        {"bits 3 to 5 stay, 6 and 7 are cleared", PedalRecord(0x71, kSysExLayout), {kPedalFootswitch}, 0x33,
         {0x40, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7}, kPedalFootswitch},
    };
    for (const auto& row : cases) {
        mediator_test::MediatorPtr own = UnconnectedMediator(zerv::kDeviceTypeRack3);
        Owned<PedalListRZ> pedals(new PedalListRZ(own.get()));
        PedalEvents seen;
        seen.DependUpon(pedals.get());
        Bytes record = row.received;
        pedals->Update(record.data(), static_cast<uint32_t>(record.size()));
        auto* pedal = dynamic_cast<PedalRZ*>(pedals->GetNthPedal(0));
        ASSERT_NE(pedal, nullptr) << row.what;
        for (PEDAL_TYPE type : row.types)
            pedal->SetType(type);
        const Bytes stored = RecordOf(*pedal);
        // from8 counts its F7, so 8 plus its size is the whole record. This has to be an assertion
        // that stops the test, because the next lines index into stored.
        ASSERT_EQ(stored.size(), 8 + row.from8.size()) << row.what;
        EXPECT_EQ(stored[6], row.pedalByte) << row.what;
        EXPECT_BYTES_EQ(row.from8, Bytes(stored.begin() + 8, stored.end())) << row.what;
        EXPECT_EQ(pedal->GetType(), row.readBack) << row.what;
        // One change event for each SetType call, including the step in between when a row sets
        // two types.
        EXPECT_EQ(seen.changed.size(), row.types.size()) << row.what;
    }
}

TEST_F(PedalListRZTest, ASecondFootswitchWritesNoDefaults)
{
    Receive(PedalRecord(0x00, kChannelLayout));
    PedalRZ* pedal = Pedal(0);
    pedal->SetType(kPedalFootswitch);
    // The 0x05 and the final 0x00 are values that must not reach the record: the reserved byte is
    // written as 0, and the data type stays at the 1 that the footswitch default put there.
    PEDAL_NON_CLICK_COMMON common = {0x11, 0x22, 0x01, 0x05, 0x00};
    pedal->SetPedalNonClickCommon(common);
    // Setting the type it already has must not bring back the default 0x40, 0x40 over the edited
    // values.
    pedal->SetType(kPedalFootswitch);
    const PEDAL_NON_CLICK_COMMON read = pedal->GetPedalNonClickCommon();
    EXPECT_EQ(read.value0, 0x11);
    EXPECT_EQ(read.value1, 0x22);
    EXPECT_EQ(read.option, 0x01);
    EXPECT_EQ(read.reserved, 0x00) << "the reserved byte is always written 0";
    EXPECT_EQ(read.dataType, 0x01) << "the data type is not the common setter's";
    EXPECT_EQ(RecordOf(*pedal)[6], 0x03);
}

// These getters can write: asked for the form the record does not have, they replace its contents
// with that form's default. Calling one just to look at a pedal of the other form loses the stored
// message.
TEST_F(PedalListRZTest, FormGettersSwitchTheRecordToTheirFormAndAnnounceIt)
{
    Receive(PedalRecord(0x00, kSysExLayout));
    PedalRZ* pedal = Pedal(0);
    // Drops the found event of the setup, so the change counts below start from zero.
    events.Clear();
    const KNOB_PEDAL_CHANNEL_MIDI_MSG channel = pedal->GetChannelMidiMsg();
    EXPECT_EQ(channel.cable, 0);
    EXPECT_EQ(channel.status, 0x80);
    EXPECT_EQ(channel.data1, 0x40);
    EXPECT_EQ(pedal->Record().Length(), 17u);
    EXPECT_EQ(events.changed.size(), 1u);
    pedal->GetChannelMidiMsg();
    EXPECT_EQ(events.changed.size(), 1u) << "in the channel form the getter only reads";

    // Back to the system-exclusive form, but the former body 0x43, 0x10 is gone. Both default
    // forms are 17 bytes long, so byte 12 and not the length tells them apart.
    const KNOB_PEDAL_SYS_EX_MSG empty = pedal->GetSysExMidiMsg();
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(empty.cable, 0);
    EXPECT_EQ(pedal->Record().Length(), 17u);
    EXPECT_EQ(pedal->Record().Get(12), 1);
    EXPECT_EQ(events.changed.size(), 2u);

    KNOB_PEDAL_SYS_EX_MSG body = {2, 1, {0x43, 0x10}};
    pedal->SetSysExMidiMsg(body);
    const Bytes stored = RecordOf(*pedal);
    // The 17 bytes of the empty form plus two body bytes. Bytes 8 and 9 also take the first body
    // byte, 0x43.
    ASSERT_EQ(stored.size(), 19u);
    EXPECT_EQ(stored[8], 0x43);
    EXPECT_EQ(stored[9], 0x43);
    EXPECT_BYTES_EQ((Bytes{0x01, 0x00, 0x02, 0x01, 0x43, 0x10, 0xF7}), Bytes(stored.begin() + 12, stored.end()));

    // A body of 29 bytes is refused as a whole, and the record stays as it was.
    KNOB_PEDAL_SYS_EX_MSG tooLong = {29, 0, {}};
    pedal->SetSysExMidiMsg(tooLong);
    EXPECT_BYTES_EQ(stored, RecordOf(*pedal));
}

TEST_F(PedalListRZTest, PolarityAndClickSettings)
{
    Receive(PedalRecord(0x02, kClickLayout));
    PedalRZ* pedal = Pedal(0);
    events.Clear();
    pedal->SetPolarity(2);
    EXPECT_EQ(pedal->GetPolarity(), 2);
    // The second polarity sets bit 5, which turns 0x02 into 0x22 and leaves the type code alone.
    EXPECT_EQ(RecordOf(*pedal)[6], 0x22);
    pedal->SetPolarity(1);
    EXPECT_EQ(pedal->GetPolarity(), 1);
    EXPECT_TRUE(events.changed.empty()) << "polarity is announced by nobody";

    PEDAL_CLICK_MSG click = {0x20, 0x30, 9, 0x9C, 0x24, 0x7F};
    pedal->SetClickMsg(click);
    const Bytes stored = RecordOf(*pedal);
    // Cable 9 is cut to 9 & 7 = 1 and shares byte 10 with the low nibble of status 0x9C, giving
    // 0x1C. The high nibble follows as 0x09.
    EXPECT_BYTES_EQ((Bytes{0x20, 0x30, 0x1C, 0x09, 0x24, 0x7F, 0xF7}), Bytes(stored.begin() + 8, stored.end()));
    const PEDAL_CLICK_MSG read = pedal->GetClickMsg();
    EXPECT_EQ(read.mergeCable, 1) << "the merge cable keeps its low three bits";
    EXPECT_EQ(read.status, 0x9C);
    EXPECT_EQ(read.data1, 0x24);
    EXPECT_EQ(read.data2, 0x7F);
    EXPECT_EQ(events.changed.size(), 1u);
}

TEST_F(PedalListRZTest, CurvesGoToTheirPedalAndAPedalWhoseCurveCameFirstIsFoundWithItsRecord)
{
    // The curve alone creates pedal B, silently. Its found event waits for the record, so that
    // listeners are not told of a pedal with no settings.
    ReceiveCurve(CurveTable(0x01, 5));
    ASSERT_EQ(list->GetNumPedals(), 1u);
    EXPECT_EQ(list->GetNthPedal(0)->GetID(), kPedalBID);
    EXPECT_TRUE(events.found.empty() && events.curveChanged.empty()) << "nothing to announce before the record";

    Receive(PedalRecord(0x10, kChannelLayout));
    ASSERT_EQ(list->GetNumPedals(), 1u);
    EXPECT_EQ(events.found, std::vector<PedalProvider*>{Pedal(0)});
    EXPECT_TRUE(events.changed.empty());
    PEDAL_CURVE curve = {};
    Pedal(0)->GetCurve(curve);
    EXPECT_EQ(curve.curve[0], 5);
    EXPECT_EQ(curve.curve[127], (5 + 127) & 0x7F);

    // Selector 0x09 has bit 0 of pedal B set too, yet bit 3 alone makes the list ignore the table.
    ReceiveCurve(CurveTable(0x09, 0));
    EXPECT_TRUE(events.curveChanged.empty()) << "selector bit 3 is no pedal";
    ReceiveCurve(CurveTable(0x01, 5));
    EXPECT_EQ(events.curveChanged.size(), 1u) << "announced even when nothing changed";
    Receive(PedalRecord(0x00, kChannelLayout));
    ReceiveCurve(CurveTable(0x00, 9));
    EXPECT_EQ(events.curveChanged.back(), Pedal(1));
}

// ---------------------------------------------------------------------------
// Sending: a recording rack and the emulated sync unit.
// ---------------------------------------------------------------------------

TEST(PedalListRZSendTest, SetCurveSendsTheWholeTableAddressedToItsOwnPedal)
{
    mediator_test::RecordingRig rig(zerv::kDeviceTypeRack3);
    Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator()));
    PedalEvents events;
    events.DependUpon(list.get());
    rig.Receive(PedalRecord(0x10, kChannelLayout));
    ASSERT_EQ(list->GetNumPedals(), 1u) << "the mediator hands pedal records to the list";
    auto* pedal = dynamic_cast<PedalRZ*>(list->GetNthPedal(0));
    // Forgets what was sent so far, so the single message expected below can come only from
    // SetCurve.
    rig.rack().ClearSent();

    PEDAL_CURVE curve;
    for (int i = 0; i < 128; ++i)
        curve.curve[i] = static_cast<uint8_t>(127 - i);
    pedal->SetCurve(curve);
    ASSERT_TRUE(rig.WaitForSent(1));
    // WaitForSent ends at the first message. Taking the settled list afterwards also shows that no
    // second one followed.
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 137u);
    EXPECT_EQ(sent[0][6], 0x01) << "a table never received still addresses pedal B";
    EXPECT_EQ(sent[0][7], 0x00);
    EXPECT_BYTES_EQ(Bytes(curve.curve, curve.curve + 128), Bytes(sent[0].begin() + 8, sent[0].end() - 1));
    EXPECT_EQ(events.curveChanged.size(), 1u);
    EXPECT_TRUE(events.changed.empty());
}

TEST(PedalListRZSendTest, WritePedalToBoxSendsTheRecordWholeAndNeverAnUnterminatedOne)
{
    mediator_test::RecordingRig rig(zerv::kDeviceTypeRack3);
    Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator()));
    rig.Receive(PedalRecord(0x12, kJTMLayout));
    ASSERT_EQ(list->GetNumPedals(), 1u);
    PedalProvider* pedal = list->GetNthPedal(0);
    rig.rack().ClearSent();

    // The 9-byte JTM record has no room for a footswitch message, so this must write the new
    // layout and its F7 before the body is set.
    pedal->SetType(kPedalFootswitch);
    auto* rack = dynamic_cast<PedalQBRRZProvider*>(pedal);
    ASSERT_NE(rack, nullptr);
    KNOB_PEDAL_SYS_EX_MSG body = {1, 2, {0x55}};
    rack->SetSysExMidiMsg(body);
    pedal->WritePedalToBox();
    ASSERT_TRUE(rig.WaitForSent(1));
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_BYTES_EQ(PedalRecord(0x13, {0x55, 0x55, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x55, 0xF7}), sent[0]);

    // A pedal known only from its curve has no record to send.
    rig.rack().ClearSent();
    rig.Receive(CurveTable(0x00, 0));
    ASSERT_EQ(list->GetNumPedals(), 2u);
    list->GetNthPedal(1)->WritePedalToBox();
    // Nothing is expected, so there is no message to wait for, and the settled list itself is the
    // proof.
    EXPECT_TRUE(rig.SettledSent().empty());
}

TEST(PedalListRZSendTest, EditedPedalsReachTheUnitsMemory)
{
    mediator_test::EmulatedRig rig("rack 3\n");
    Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator(0)));
    PedalEvents events;
    events.DependUpon(list.get());
    ASSERT_TRUE(rig.Refresh(0));
    ASSERT_EQ(list->GetNumPedals(), 2u) << "the refresh brings pedals A and B";
    EXPECT_EQ(events.found.size(), 2u);

    for (uint32_t index = 0; index < 2; ++index) {
        auto* pedal = dynamic_cast<PedalRZ*>(list->GetNthPedal(index));
        ASSERT_NE(pedal, nullptr);
        pedal->SetType(kPedalKorg);
        // index goes into the message and the curve, so the two pedals hold different data and a
        // mix-up between them would show.
        KNOB_PEDAL_CHANNEL_MIDI_MSG message = {2, 0xB1, static_cast<uint8_t>(0x10 + index)};
        pedal->SetChannelMidiMsg(message);
        pedal->WritePedalToBox();
        PEDAL_CURVE curve;
        for (int i = 0; i < 128; ++i)
            curve.curve[i] = static_cast<uint8_t>(i / 2 + index);
        pedal->SetCurve(curve);
    }
    const auto unitHoldsThem = [&] {
        // The comparison runs inside the callback of WithUnit, so its result is carried out
        // through a captured variable. The cast is needed because AssertionResult converts to bool
        // only explicitly.
        bool equal = false;
        rig.WithUnit(0, [&](hardware::RackUnit& unit) { equal = static_cast<bool>(PedalsMatchTheUnit(*list, unit)); });
        return equal;
    };
    // The unit may take the edits later than the calls return, so its memory is polled. Refreshing
    // before it holds them could bring back old data and raise change events.
    ASSERT_TRUE(mediator_test::RunLoopUntil(unitHoldsThem));
    events.Clear();
    ASSERT_TRUE(rig.Refresh(0));
    EXPECT_TRUE(events.found.empty());
    EXPECT_TRUE(events.changed.empty()) << "the unit sends back what it was given";
}

TEST(PedalListRZSendTest, PedalsAndCurvesArriveWholeThroughTheUnitsFaults)
{
    const struct {
        const char* what;
        std::function<void(hardware::RackFaultSwitches&)> fault;
    } cases[] = {
        {"32-byte pieces", [](hardware::RackFaultSwitches& f) { f.splitInto32BytePieces = true; }},
        // The refresh starts over; the pedals it found stay one each.
        {"a start-up error", [](hardware::RackFaultSwitches& f) { f.bareF7BeforeNextReply = true; }},
    };
    for (const auto& row : cases) {
        mediator_test::EmulatedRig rig("rack 3\n");
        Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator(0)));
        rig.WithUnit(0, [&](hardware::RackUnit& unit) {
            // The fault and the curves are set before the refresh, so that the list's first data
            // already comes through the fault.
            row.fault(unit.faults());
            // A curve of every value, so that a lost or shifted byte shows.
            for (auto& curve : unit.memory().curves()) {
                // Bytes 8 to 135 get the values 0 to 127; the header and the final F7 must stay as
                // they are.
                for (size_t i = 8; i < 136; ++i)
                    curve[i] = static_cast<uint8_t>(i - 8);
            }
        });
        ASSERT_TRUE(rig.Refresh(0)) << row.what;
        ASSERT_EQ(list->GetNumPedals(), 2u) << row.what;
        rig.WithUnit(0, [&](hardware::RackUnit& unit) { EXPECT_TRUE(PedalsMatchTheUnit(*list, unit)) << row.what; });
    }
}

} // namespace
