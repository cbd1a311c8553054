/*
 * Tests the knob list from received record to sent record. Update turns a record into a KnobRZ or
 * refreshes the one with the same id, the setters edit that knob's stored record and announce the
 * change, and WriteKnobToBox sends the record whole. Most tests feed Update directly with an
 * unopened mediator. The last two go through a mediator, one with a rack that records what is sent
 * and one with an emulated unit whose memory can be read back.
 */
#include "KnobListRZ.h"

#include "ByteCompare.h"
#include "DeviceProviderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace device_provider_test;

// Keeps the announced pointers in order of arrival, so that tests can compare them with what
// GetNthKnob returns and count announcements.
class KnobEvents : public KnobListProvider::Listener {
public:
    void KnobFound(KnobProvider* knob) override { found.push_back(knob); }
    void KnobChanged(KnobProvider* knob) override { changed.push_back(knob); }
    std::vector<KnobProvider*> found;
    std::vector<KnobProvider*> changed;
};

// A channel-form knob record: limits top 100, bottom 0, step 1, start 64,
// note on channel 1 on cable 2, key 60.
Bytes KnobRecord(uint8_t id, uint8_t start = 0x40)
{
    // With six bytes before the body, the id is at 6, the limits at 8 and 9, step at 10, start at
    // 11 and data type at 12. Byte 13 holds the cable in its high digit and the channel in its low
    // digit, byte 14 the status digit and byte 15 the key. F7 makes it 17 bytes.
    return Family07(0x17, {id, 0x00, 0x64, 0x00, 0x01, start, 0x00, 0x20, 0x09, 0x3C});
}

// A knob record of exactly size bytes.
Bytes KnobRecordOfSize(uint8_t id, size_t size)
{
    // Seven bytes of the requested size are framing: six before the body and F7 after it. Size
    // must be at least 9 to keep both starting bytes, and below 7 the unsigned subtraction would
    // wrap.
    Bytes body = {id, 0x00};
    body.resize(size - 7, 0x00);
    return Family07(0x17, body);
}

class KnobListRZTest : public ::testing::Test {
protected:
    // The record is a copy that ends with this call, so checks made afterwards depend on the knob
    // having kept its own bytes.
    void Receive(Bytes record) { list->Update(record.data(), static_cast<uint32_t>(record.size())); }
    // The downcast gives access to GetID and Record, which the tests use beyond the provider
    // interface.
    KnobRZ* Knob(uint32_t index) { return static_cast<KnobRZ*>(list->GetNthKnob(index)); }

    // Members are destroyed in reverse order, so the declaration order matters: the listener goes
    // first, then the list, and last the mediator the list was built with.
    mediator_test::MediatorPtr mediator = UnconnectedMediator(zerv::kDeviceTypeRack3);
    Owned<KnobListRZ> list{new KnobListRZ(mediator.get())};
    KnobEvents events;

    // Listening starts before any record arrives; otherwise the first KnobFound would be missed.
    void SetUp() override { events.DependUpon(list.get()); }
};

// A record makes a knob when its total length is 14 to 46 bytes and bit 3 of its id is clear.
TEST_F(KnobListRZTest, ReceivedRecordsMakeKnobsByLengthAndId)
{
    // The length rows share id 00, which is acceptable by itself, so length alone decides them. In
    // the id rows the length is a valid 17: 1A is 0001 1010 with bit 3 set, while 10 is 0001 0000
    // with it clear.
    const struct {
        const char* what;
        Bytes record;
        bool makesKnob;
    } cases[] = {
        {"13 bytes are too short", KnobRecordOfSize(0x00, 13), false},
        {"14 bytes are enough", KnobRecordOfSize(0x00, 14), true},
        {"46 bytes fill the copy", KnobRecordOfSize(0x00, 46), true},
        {"47 bytes would not fit", KnobRecordOfSize(0x00, 47), false},
        {"a 300-byte record", KnobRecordOfSize(0x00, 300), false},
        {"id 08 has bit 3 set", KnobRecord(0x08), false},
        {"id 0F has bit 3 set", KnobRecord(0x0F), false},
        {"id 1A has bit 3 set", KnobRecord(0x1A), false},
        {"id 10 is a knob", KnobRecord(0x10), true},
        {"id 07 is a knob", KnobRecord(0x07), true},
    };
    for (const auto& row : cases) {
        // Every row gets a new list, because a knob left by an earlier row would change the count.
        // The mediator is declared first so that it outlives the list.
        mediator_test::MediatorPtr own = UnconnectedMediator(zerv::kDeviceTypeRack3);
        Owned<KnobListRZ> knobs(new KnobListRZ(own.get()));
        Bytes record = row.record;
        knobs->Update(record.data(), static_cast<uint32_t>(record.size()));
        // This has to stop the test on failure, since the knob is dereferenced next.
        ASSERT_EQ(knobs->GetNumKnobs(), row.makesKnob ? 1u : 0u) << row.what;
        if (row.makesKnob) {
            auto* knob = static_cast<KnobRZ*>(knobs->GetNthKnob(0));
            EXPECT_EQ(knob->GetID(), record[6]) << row.what;
            // The copy must match from F0 to F7, including its length, because this record is what
            // a later write sends.
            EXPECT_BYTES_EQ(record, Bytes(knob->Record().Data(), knob->Record().Data() + knob->Record().Length()))
                << row.what;
        }
    }
}

// The id decides whether a record is a new knob; the bytes decide whether a known knob has
// changed.
TEST_F(KnobListRZTest, AKnobIsFoundOnceAndChangedOnlyWhenItsBytesDiffer)
{
    Receive(KnobRecord(0x02));
    Receive(KnobRecord(0x02));
    ASSERT_EQ(list->GetNumKnobs(), 1u);
    EXPECT_EQ(events.found, std::vector<KnobProvider*>{Knob(0)});
    EXPECT_TRUE(events.changed.empty()) << "the same record twice is no change";

    Receive(KnobRecord(0x02, 0x22));
    EXPECT_EQ(events.changed, std::vector<KnobProvider*>{Knob(0)});
    EXPECT_EQ(Knob(0)->GetKnobStartValue(), 0x22);

    // Id 00 arrives after id 02 and takes index 1, so the list is not sorted by id.
    Receive(KnobRecord(0x00));
    ASSERT_EQ(list->GetNumKnobs(), 2u);
    EXPECT_EQ(Knob(1)->GetID(), 0x00) << "knobs stay in the order found";
    EXPECT_EQ(events.found.size(), 2u);
    EXPECT_EQ(list->GetNthKnob(2), nullptr);
}

// Setters differ from Update here: Update stays silent when the bytes are equal, while a setter
// announces every call.
TEST_F(KnobListRZTest, EverySetterWritesItsByteAndAnnouncesEvenAnUnchangedValue)
{
    Receive(KnobRecord(0x01));
    KnobRZ* knob = Knob(0);
    // Position is the byte's index in the whole record, counted from F0.
    const struct {
        const char* what;
        size_t position;
        std::function<void(uint8_t)> set;
        std::function<uint8_t()> get;
    } cases[] = {
        {"top limit", 8, [&](uint8_t v) { knob->SetKnobTopLimit(v); }, [&] { return knob->GetKnobTopLimit(); }},
        {"bottom limit", 9, [&](uint8_t v) { knob->SetKnobBottomLimit(v); },
         [&] { return knob->GetKnobBottomLimit(); }},
        {"step per click", 10, [&](uint8_t v) { knob->SetKnobStepPerClick(v); },
         [&] { return knob->GetKnobStepPerClick(); }},
        {"start value", 11, [&](uint8_t v) { knob->SetKnobStartValue(v); }, [&] { return knob->GetKnobStartValue(); }},
        {"data type", 12, [&](uint8_t v) { knob->SetKnobMidiDataType(v); },
         [&] { return knob->GetKnobMidiDataType(); }},
    };
    for (const auto& row : cases) {
        // The same value twice: the second pass changes no byte but must still produce exactly one
        // announcement, which is why the events are cleared each time.
        for (uint8_t value : {uint8_t{0x15}, uint8_t{0x15}}) {
            events.changed.clear();
            row.set(value);
            EXPECT_EQ(row.get(), value) << row.what;
            EXPECT_EQ(knob->Record().Get(row.position), value) << row.what;
            EXPECT_EQ(events.changed.size(), 1u) << row.what;
        }
        // The top bit is dropped, 0xF7 & 0x7F = 0x77. Stored as it is, the value would read as the
        // end of the message.
        row.set(0xF7);
        EXPECT_EQ(knob->Record().Get(row.position), 0x77) << row.what << ": a data byte stays below 0x80";
    }
    EXPECT_EQ(knob->Record().Length(), 17u) << "the setters of single bytes leave the length alone";
}

// Channel and system-exclusive forms share bytes 13 to 15, so storing one overwrites the other.
// The first part checks the bytes after each edit, the second reads the forms back.
TEST_F(KnobListRZTest, MessageFormsAreStoredInTheRecordLayout)
{
    // The initialisers are length, cable and body. In the record, length goes to 14, cable to 15
    // and the body from 16, followed by F7, so the total is 17 plus the body length: 19 bytes here
    // and 45 for the longest body.
    KNOB_PEDAL_SYS_EX_MSG twoBytes = {2, 5, {0x43, 0x10}};
    KNOB_PEDAL_SYS_EX_MSG empty = {0, 4, {}};
    KNOB_PEDAL_SYS_EX_MSG longest = {28, 1, {}};
    for (uint8_t i = 0; i < 28; ++i)
        longest.body[i] = i;
    const struct {
        const char* what;
        std::function<void(KnobRZ&)> edit;
        Bytes from8;   // bytes 8 on after the edit
        size_t length; // record length after the edit
    } cases[] = {
        {"note on channel 11, cable 3",
         [](KnobRZ& k) {
             // Cable 3 and the low digit of 0x9A combine to 0x3A in byte 13, and the high digit,
             // 9, goes to byte 14.
             KNOB_PEDAL_CHANNEL_MIDI_MSG m = {3, 0x9A, 0x3C};
             k.SetKnobChannelMidiMsg(m);
         },
         {0x64, 0x00, 0x01, 0x40, 0x00, 0x3A, 0x09, 0x3C, 0xF7}, 17},
        {"cable 9 keeps its low three bits",
         [](KnobRZ& k) {
             // 9 & 7 = 1, so byte 13 becomes 0x10.
             KNOB_PEDAL_CHANNEL_MIDI_MSG m = {9, 0xB0, 0x07};
             k.SetKnobChannelMidiMsg(m);
         },
         {0x64, 0x00, 0x01, 0x40, 0x00, 0x10, 0x0B, 0x07, 0xF7}, 17},
        {"an empty system-exclusive message",
         [&](KnobRZ& k) { k.SetKnobSysExMidiMsg(empty); },
         {0x00, 0x00, 0x01, 0x40, 0x01, 0x00, 0x00, 0x04, 0xF7}, 17},
        {"a two-byte body; its first byte becomes the top limit",
         [&](KnobRZ& k) { k.SetKnobSysExMidiMsg(twoBytes); },
         {0x43, 0x00, 0x01, 0x40, 0x01, 0x00, 0x02, 0x05, 0x43, 0x10, 0xF7}, 19},
        {"the longest body makes 45 bytes",
         [&](KnobRZ& k) { k.SetKnobSysExMidiMsg(longest); },
         {0x00, 0x00, 0x01, 0x40, 0x01, 0x00, 28, 0x01, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
          12,   13,   14,   15,   16,   17,   18, 19,   20, 21, 22, 23, 24, 25, 26, 27, 0xF7},
         45},
    };
    // Each edit starts from the same fresh record, so bytes left by a longer message cannot affect
    // the next row.
    for (const auto& row : cases) {
        mediator_test::MediatorPtr own = UnconnectedMediator(zerv::kDeviceTypeRack3);
        Owned<KnobListRZ> knobs(new KnobListRZ(own.get()));
        Bytes record = KnobRecord(0x01);
        knobs->Update(record.data(), static_cast<uint32_t>(record.size()));
        auto* knob = static_cast<KnobRZ*>(knobs->GetNthKnob(0));
        row.edit(*knob);
        const uint8_t* bytes = knob->Record().Data();
        EXPECT_EQ(knob->Record().Length(), row.length) << row.what;
        EXPECT_BYTES_EQ(row.from8, Bytes(bytes + 8, bytes + 8 + row.from8.size())) << row.what;
    }

    Receive(KnobRecord(0x01));
    KnobRZ* knob = Knob(0);
    // Cable 9 reads back as 1 because its upper bit was never stored; status and data return
    // unchanged.
    KNOB_PEDAL_CHANNEL_MIDI_MSG channel = {9, 0x9A, 0x3C};
    knob->SetKnobChannelMidiMsg(channel);
    const KNOB_PEDAL_CHANNEL_MIDI_MSG read = knob->GetKnobChannelMidiMsg();
    EXPECT_EQ(read.cable, 1);
    EXPECT_EQ(read.status, 0x9A);
    EXPECT_EQ(read.data1, 0x3C);

    knob->SetKnobSysExMidiMsg(twoBytes);
    const KNOB_PEDAL_SYS_EX_MSG sysEx = knob->GetKnobSysExMidiMsg();
    EXPECT_EQ(sysEx.length, 2);
    EXPECT_EQ(sysEx.cable, 5);
    EXPECT_EQ(sysEx.body[0], 0x43);
    EXPECT_EQ(sysEx.body[1], 0x10);
    // Reading the channel form does not look at the data type. It takes whatever the
    // system-exclusive message left in bytes 13 to 15, which are now 0, 2 and 5.
    const KNOB_PEDAL_CHANNEL_MIDI_MSG reinterpreted = knob->GetKnobChannelMidiMsg();
    EXPECT_EQ(reinterpreted.cable, 0);
    EXPECT_EQ(reinterpreted.status, 0x20) << "body length << 4";
    EXPECT_EQ(reinterpreted.data1, 5) << "the cable byte";
}

TEST_F(KnobListRZTest, SysExBodiesBeyondTwentyEightBytesAreNeitherStoredNorRead)
{
    Receive(KnobRecord(0x01));
    KnobRZ* knob = Knob(0);
    const Bytes before(knob->Record().Data(), knob->Record().Data() + knob->Record().Length());
    events.changed.clear();
    // One byte more than the longest body. The call must change neither the bytes nor the length,
    // and must not announce anything.
    KNOB_PEDAL_SYS_EX_MSG tooLong = {29, 0, {}};
    knob->SetKnobSysExMidiMsg(tooLong);
    EXPECT_BYTES_EQ(before, Bytes(knob->Record().Data(), knob->Record().Data() + knob->Record().Length()));
    EXPECT_TRUE(events.changed.empty());

    // The unit claims a 60-byte body in a record that holds 29.
    Bytes claim = KnobRecordOfSize(0x01, 46);
    // Byte 12 selects the system-exclusive form, 14 is the claimed length and 15 the cable. The
    // body can occupy only 16 to 44, because F7 stands at 45.
    claim[12] = 0x01;
    claim[14] = 60;
    claim[15] = 0x03;
    for (size_t i = 16; i < 45; ++i)
        claim[i] = static_cast<uint8_t>(i);
    Receive(claim);
    const KNOB_PEDAL_SYS_EX_MSG read = knob->GetKnobSysExMidiMsg();
    // The claimed 60 is cut to the 28 bytes that the message struct holds, so bytes 16 to 43 are
    // returned and byte 44 is left out.
    EXPECT_EQ(read.length, 28);
    EXPECT_EQ(read.cable, 3);
    EXPECT_BYTES_EQ(Bytes(claim.begin() + 16, claim.begin() + 44), Bytes(read.body, read.body + 28));
}

// ---------------------------------------------------------------------------
// Sending: a recording rack and the emulated sync unit.
// ---------------------------------------------------------------------------

TEST(KnobListRZSendTest, WriteKnobToBoxSendsTheEditedRecordWholeInThePagesOrder)
{
    // The list has to exist before the record arrives, since the mediator passes the record on to
    // it.
    mediator_test::RecordingRig rig(zerv::kDeviceTypeRack3);
    Owned<KnobListRZ> list(new KnobListRZ(&rig.mediator()));
    rig.Receive(KnobRecord(0x03));
    ASSERT_EQ(list->GetNumKnobs(), 1u) << "the mediator hands knob records to the list";
    KnobProvider* knob = list->GetNthKnob(0);
    // Cleared so that the count below includes only what the edits and the write send.
    rig.rack().ClearSent();

    // The setters are called in a different order from the record's bytes. The expected message
    // shows that position, not call order, decides where a value lands.
    knob->SetKnobBottomLimit(0x05);
    knob->SetKnobTopLimit(0x70);
    knob->SetKnobStartValue(0x30);
    knob->SetKnobStepPerClick(0x02);
    knob->SetKnobMidiDataType(0);
    KNOB_PEDAL_CHANNEL_MIDI_MSG message = {3, 0xB2, 0x07};
    knob->SetKnobChannelMidiMsg(message);
    EXPECT_TRUE(rig.SettledSent().empty()) << "setters send nothing";
    knob->WriteKnobToBox();
    ASSERT_TRUE(rig.WaitForSent(1));
    // Waiting for one message and then for the traffic to settle lets a surplus second message
    // show up in the count.
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_BYTES_EQ(Family07(0x17, {0x03, 0x00, 0x70, 0x05, 0x02, 0x30, 0x00, 0x32, 0x0B, 0x07}), sent[0]);
}

// The whole way round: the unit's knobs arrive by refresh, one is edited and written, the unit
// stores it, and a second refresh returns it.
TEST(KnobListRZSendTest, AnEditedKnobReachesTheUnitsMemory)
{
    mediator_test::EmulatedRig rig("rack 3\n");
    Owned<KnobListRZ> list(new KnobListRZ(&rig.mediator(0)));
    KnobEvents events;
    events.DependUpon(list.get());
    ASSERT_TRUE(rig.Refresh(0));
    ASSERT_GT(list->GetNumKnobs(), 0u) << "the refresh brings the unit's knobs";
    EXPECT_EQ(events.found.size(), list->GetNumKnobs());

    auto* knob = static_cast<KnobRZ*>(list->GetNthKnob(0));
    // Three body bytes for cable 2, so the record grows to 17 + 3 = 20 bytes and the unit has to
    // accept a changed length.
    KNOB_PEDAL_SYS_EX_MSG body = {3, 2, {0x41, 0x10, 0x42}};
    knob->SetKnobMidiDataType(1);
    knob->SetKnobSysExMidiMsg(body);
    knob->WriteKnobToBox();
    const Bytes expected(knob->Record().Data(), knob->Record().Data() + knob->Record().Length());
    Bytes stored;
    // The write reaches the unit asynchronously, so its memory is polled until the stored record
    // equals the edited one or the wait gives up.
    ASSERT_TRUE(mediator_test::RunLoopUntil([&] {
        rig.WithUnit(0, [&](hardware::RackUnit& unit) {
            for (const hardware::RackKnob& unitKnob : unit.memory().knobs()) {
                // The unit's record is matched by id, since its order need not be the list's, and
                // is cut to its stated length before the comparison.
                if (unitKnob.id == knob->GetID())
                    stored.assign(unitKnob.record.bytes.begin(), unitKnob.record.bytes.begin() +
                                                                     static_cast<long>(unitKnob.record.length));
            }
        });
        return stored == expected;
    }));

    // Clearing first makes any KnobFound from the second refresh visible. The ids are already
    // known, so none may come.
    events.found.clear();
    ASSERT_TRUE(rig.Refresh(0));
    EXPECT_TRUE(events.found.empty()) << "a refresh updates the knobs it already has";
    // Read after the second refresh, so the edit must have survived the unit's own copy being
    // received again.
    EXPECT_EQ(knob->GetKnobSysExMidiMsg().length, 3);
}

} // namespace
