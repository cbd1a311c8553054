/*
 * Checks the type-2 pedal, whose settings and two message lists live in one 212-byte message of
 * the mediator's current setup. Setters and AddMsg change that image and mark it dirty, and
 * WritePedalToBox sends it whole and clears the mark. The fixture has no unit and reads the image
 * directly. The later tests pass messages through a mediator, to a recording rack or to an
 * emulated unit whose active setup must end up with the same bytes.
 */
#include "PedalType2RZ.h"

#include "ByteCompare.h"
#include "DeviceProviderTestSupport.h"
#include "PedalListRZ.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace device_provider_test;

// The two flags choose between downList for the press and upList for the release in calls that
// take a list.
constexpr bool kPressList = false;
constexpr bool kReleaseList = true;

// A type-2 pedal message whose data bytes (6-210) are given by byte(position).
Bytes Type2Message(const std::function<uint8_t(size_t)>& byte = [](size_t) { return uint8_t{0}; })
{
    Bytes body;
    // Positions 6 to 210 are 205 bytes, which with six header bytes and the F7 make 212. Counts
    // sit at 19 and 115, and the lists at 21 to 114 and 117 to 210, each 94 nibbles for 47 bytes.
    for (size_t position = 6; position < 211; ++position)
        body.push_back(byte(position));
    return Family07(0x32, body);
}

class PedalType2RZTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.DependUpon(list.get());
        // Makes the pedal from the current setup's message without one being received. Its found
        // event is cleared below, so tests start with empty event lists.
        list->UpdatePedalType2();
        pedal = dynamic_cast<PedalType2RZ*>(list->GetNthPedal(0));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use pedal
        // without checking it.
        ASSERT_NE(pedal, nullptr);
        events.found.clear();
    }
    // Looked up at each call, because the current setup can change during a test and a kept
    // reference would still point at the former message.
    PedalType2Msg& Message() { return mediator->current->pedalType2; }
    // Returns raw list bytes, one nibble each with any start mark, not joined MIDI bytes. count
    // may be 94 at most.
    Bytes ListBytes(bool release, size_t count)
    {
        Bytes bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(release ? Message().upList[i].Get() : Message().downList[i].Get());
        return bytes;
    }
    Bytes GetMsg(bool release, uint32_t index)
    {
        // 47 bytes are a whole list, so the longest possible message fits. A length of 0 becomes
        // an empty vector, which is how the tests see that no such message exists.
        uint8_t out[47];
        const uint32_t length = pedal->GetMsg(release, index, out);
        EXPECT_LE(length, 47u);
        return Bytes(out, out + length);
    }

    mediator_test::MediatorPtr mediator = UnconnectedMediator(zerv::kDeviceTypeRack5);
    Owned<PedalListRZ> list{new PedalListRZ(mediator.get())};
    PedalEvents events;
    PedalType2RZ* pedal = nullptr;
};

TEST_F(PedalType2RZTest, MessagesAreStoredAsNibblesWithAStartMarkOnAllButTheFirst)
{
    EXPECT_EQ(pedal->GetID(), kType2PedalID);
    Bytes noteOn = {0x90, 0x3C, 0x40};
    ASSERT_TRUE(pedal->AddMsg(kPressList, noteOn.data(), 3));
    // Each byte is split with its high nibble first: 0x90, 0x3C, 0x40 become 09 00, 03 0C, 04 00.
    // Counts and remaining space are in MIDI bytes, so three of 47 leave 44.
    EXPECT_BYTES_EQ((Bytes{0x09, 0x00, 0x03, 0x0C, 0x04, 0x00}), ListBytes(kPressList, 6));
    EXPECT_EQ(Message().downCount.Get(), 3);
    EXPECT_EQ(pedal->GetNumMsgs(kPressList), 1u);
    EXPECT_EQ(pedal->GetRemainingMem(kPressList), 44u);
    EXPECT_BYTES_EQ(noteOn, GetMsg(kPressList, 0));

    Bytes program = {0xC0, 0x05};
    ASSERT_TRUE(pedal->AddMsg(kPressList, program.data(), 2));
    const Bytes list10 = ListBytes(kPressList, 10);
    // The start mark is 0x10 on the first nibble of a later message, so 0xC0 is stored as 0x1C
    // 0x00. The first message needs none, as it starts where the list does.
    EXPECT_BYTES_EQ((Bytes{0x1C, 0x00, 0x00, 0x05}), Bytes(list10.begin() + 6, list10.end()));
    EXPECT_EQ(Message().downCount.Get(), 5);
    EXPECT_EQ(pedal->GetNumMsgs(kPressList), 2u);
    EXPECT_BYTES_EQ(noteOn, GetMsg(kPressList, 0));
    EXPECT_BYTES_EQ(program, GetMsg(kPressList, 1));
    EXPECT_TRUE(GetMsg(kPressList, 2).empty());

    EXPECT_EQ(pedal->GetNumMsgs(kReleaseList), 0u) << "the release list is apart";
    EXPECT_EQ(pedal->GetRemainingMem(kReleaseList), 47u);
    EXPECT_TRUE(Message().IsDirty());
    EXPECT_EQ(events.changed.size(), 2u);
}

TEST_F(PedalType2RZTest, AListTakesOnlyWhatFits)
{
    const Bytes three(3, 0x11);
    const Bytes big(45, 0x22);
    const Bytes fits(44, 0x33);
    const Bytes one = {0x44};
    const Bytes none;
    // The steps build on one another: three bytes leave 44, a message of 45 is refused without a
    // trace, and one of exactly 44 brings the space to 0. An empty message is refused whether or
    // not there is space.
    const struct {
        const char* what;
        const Bytes& message;
        bool taken;
        uint32_t remainingAfter;
    } steps[] = {
        {"three bytes", three, true, 44},
        {"45 bytes with 44 left", big, false, 44},
        {"an empty message", none, false, 44},
        {"44 bytes fill the list", fits, true, 0},
        {"nothing more fits", one, false, 0},
        {"an empty message on a full list", none, false, 0},
    };
    for (bool release : {kPressList, kReleaseList}) {
        for (const auto& step : steps) {
            Bytes message = step.message;
            // The count is noted before the call, so a refused message is also shown to announce
            // nothing.
            const size_t changes = events.changed.size();
            EXPECT_EQ(pedal->AddMsg(release, message.data(), static_cast<uint8_t>(message.size())), step.taken)
                << step.what;
            EXPECT_EQ(pedal->GetRemainingMem(release), step.remainingAfter) << step.what;
            EXPECT_EQ(events.changed.size(), changes + (step.taken ? 1 : 0)) << step.what;
        }
        EXPECT_EQ(pedal->GetNumMsgs(release), 2u);
        EXPECT_BYTES_EQ(fits, GetMsg(release, 1));
    }
    EXPECT_EQ(Message().upCount.Get(), 47) << "a full press list never spills into the release count";
    // The last release nibble is byte 210. A write one byte past the full list would have
    // overwritten this F7.
    EXPECT_EQ(Message().Data()[211], 0xF7);

    pedal->ClearMsgs();
    for (bool release : {kPressList, kReleaseList}) {
        EXPECT_EQ(pedal->GetNumMsgs(release), 0u);
        EXPECT_BYTES_EQ(Bytes(94, 0x00), ListBytes(release, 94));
    }
}

TEST_F(PedalType2RZTest, ListDataFromTheUnitIsReadNoFurtherThanTheList)
{
    // Counts beyond 47 and start marks on odd positions are the unit's doing.
    Bytes received = Type2Message([](size_t position) -> uint8_t {
        if (position == 19 || position == 115)
            return 0x7F;
        if (position >= 21 && position < 211 && position != 115 && position != 116)
            return 0x1F;
        return 0;
    });
    PedalType2Msg message(received.data(), received.size());
    // Copies the bytes into the current image directly, so the pedal reads them without an update
    // through the list.
    Message().Copy(message);
    for (bool release : {kPressList, kReleaseList}) {
        // A plain unsigned 47 - 127 would wrap to a huge number and let AddMsg write past the
        // list, so the space must stop at 0.
        EXPECT_EQ(pedal->GetRemainingMem(release), 0u);
        Bytes one = {0x01};
        EXPECT_FALSE(pedal->AddMsg(release, one.data(), 1));
        // The implicit first message plus 93 marks make 94, more than the 47 that GetMsg can
        // reach. A caller looping over this count must accept empty results.
        EXPECT_EQ(pedal->GetNumMsgs(release), 94u) << "every list byte but the first counts as a start";
        // Nibbles F and F join to 0xFF, and the mark on the next even position ends the message
        // after that one byte.
        EXPECT_EQ(GetMsg(release, 0), Bytes{0xFF});
        // Index 46 is the last pair, list positions 92 and 93.
        EXPECT_EQ(GetMsg(release, 46), Bytes{0xFF});
        EXPECT_TRUE(GetMsg(release, 47).empty()) << "only even positions start messages";
        EXPECT_TRUE(GetMsg(release, 60).empty());
    }
}

TEST_F(PedalType2RZTest, SettingsLiveInTheCurrentSetupsMessage)
{
    const struct {
        const char* what;
        std::function<void()> edit;
        std::function<bool()> holds;
        bool announced;
    } cases[] = {
        {"merge enable 0x105", [&] { pedal->SetOutputMergeEnable(0x105); },
         [&] {
             // The mask is stored with its most significant byte first: 0x105 becomes 00, 01, 05
             // in bytes 10 to 12.
             return Message().Data()[10] == 0x00 && Message().Data()[11] == 0x01 && Message().Data()[12] == 0x05 &&
                    pedal->GetOutputMergeEnable() == 0x105;
         },
         true},
        {"polarity 1 is Open", [&] { pedal->SetPolarity(1); },
         [&] { return Message().polarity.Get() == 1 && pedal->GetPolarity() == 1; }, true},
        {"polarity 2 is Closed", [&] { pedal->SetPolarity(2); },
         [&] { return Message().polarity.Get() == 0 && pedal->GetPolarity() == 2; }, true},
        {"type Normal", [&] { pedal->SetType(kType2PedalNormal); },
         [&] { return pedal->GetType() == kType2PedalNormal; }, false},
        {"type 5 is stored and read as Off", [&] { pedal->SetType(static_cast<PEDAL_TYPE>(5)); },
         [&] { return Message().pedalType.Get() == 5 && pedal->GetType() == kType2PedalOff; }, false},
        {"click settings without their cable",
         [&] {
             PEDAL_CLICK_MSG click = {0x11, 0x22, 5, 0x9E, 0x30, 0x40};
             pedal->SetClickMsg(click);
         },
         [&] {
             const PEDAL_CLICK_MSG read = pedal->GetClickMsg();
             const uint8_t* bytes = Message().Data();
             // Status 0x9E is split into 0x09 and 0x0E, high nibble first, in bytes 15 and 16.
             // There is no place for the cable, so the 5 is lost and reads back as 0.
             return Bytes(bytes + 13, bytes + 19) == Bytes{0x11, 0x22, 0x09, 0x0E, 0x30, 0x40} &&
                    read.mergeCable == 0 && read.status == 0x9E && read.threshold == 0x11 && read.data2 == 0x40;
         },
         true},
    };
    for (const auto& row : cases) {
        // Both traces of the previous row are removed, otherwise its dirty mark or event could
        // make this row pass.
        Message().ClearDirty();
        events.changed.clear();
        row.edit();
        EXPECT_TRUE(row.holds()) << row.what;
        EXPECT_TRUE(Message().IsDirty()) << row.what;
        EXPECT_EQ(events.changed.size(), row.announced ? 1u : 0u) << row.what;
    }

    events.changed.clear();
    // Switching setups changes what the same pedal object reads, without a change event from the
    // list.
    mediator->SetCurrentBaseSetupID(2);
    EXPECT_EQ(pedal->GetOutputMergeEnable(), 0u) << "another setup, another message";
    EXPECT_TRUE(events.changed.empty());
}

// ---------------------------------------------------------------------------
// Through the mediator: a recording rack and the emulated MIDI interfaces.
// ---------------------------------------------------------------------------

TEST(PedalType2RZSendTest, OnlyAReceivedPedalSettingCountsAsAChange)
{
    mediator_test::RecordingRig rig(zerv::kDeviceTypeRack5);
    Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator()));
    PedalEvents events;
    events.DependUpon(list.get());
    rig.Receive(Type2Message());
    ASSERT_EQ(events.found.size(), 1u) << "the first stored message makes the pedal";
    ASSERT_EQ(list->GetNumPedals(), 1u);
    PedalProvider* pedal = list->GetNthPedal(0);
    EXPECT_EQ(pedal->GetID(), kType2PedalID);

    const struct {
        const char* what;
        size_t position;
        bool counts;
    } cases[] = {
        {"threshold", 13, true}, {"press count", 19, true},      {"a release list byte", 150, true},
        {"mergeMask", 11, true}, {"byte 20 is not a setting", 20, false}, {"nor is byte 116", 116, false},
        {"nor byte 7", 7, false},
    };
    for (const auto& row : cases) {
        // Back to all zeros first, because the previous row left a 3 behind. The events are
        // cleared after this step, since undoing that 3 may itself count as a change.
        rig.Receive(Type2Message());
        events.changed.clear();
        rig.Receive(
            Type2Message([&](size_t position) { return static_cast<uint8_t>(position == row.position ? 3 : 0); }));
        EXPECT_EQ(events.changed.size(), row.counts ? 1u : 0u) << row.what;
    }
    EXPECT_EQ(events.found.size(), 1u);
}

TEST(PedalType2RZSendTest, WritePedalToBoxSendsTheWholeMessageAndClearsItsDirtyMark)
{
    mediator_test::RecordingRig rig(zerv::kDeviceTypeRack6);
    Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator()));
    rig.Receive(Type2Message());
    auto* pedal = dynamic_cast<PedalType2Provider*>(list->GetNthPedal(0));
    ASSERT_NE(pedal, nullptr);
    rig.rack().ClearSent();
    Bytes message = {0xB0, 0x40, 0x7F};
    pedal->AddMsg(kPressList, message.data(), 3);
    pedal->SetOutputMergeEnable(0x010203);
    // Checked before the write, so that the single message below can be put down to
    // WritePedalToBox.
    EXPECT_TRUE(rig.SettledSent().empty()) << "edits stay in the image";
    pedal->WritePedalToBox();
    ASSERT_TRUE(rig.WaitForSent(1));
    const std::vector<Bytes> sent = rig.SettledSent();
    ASSERT_EQ(sent.size(), 1u);
    const PedalType2Msg& stored = rig.mediator().current->pedalType2;
    EXPECT_BYTES_EQ(Bytes(stored.Data(), stored.Data() + 212), sent[0]);
    EXPECT_FALSE(stored.IsDirty());
}

// Runs the same round trip for both interface types that are listed at the end.
class PedalType2RZUnitTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PedalType2RZUnitTest, AnEditedPedalReachesTheUnitsActiveSetup)
{
    mediator_test::EmulatedRig rig(GetParam() == zerv::kDeviceTypeRack5 ? "rack 5\n" : "rack 6\n");
    Owned<PedalListRZ> list(new PedalListRZ(&rig.mediator(0)));
    ASSERT_TRUE(rig.Refresh(0));
    ASSERT_EQ(list->GetNumPedals(), 1u) << "the refresh brings the type-2 pedal";
    auto* pedal = dynamic_cast<PedalType2Provider*>(list->GetNthPedal(0));
    ASSERT_NE(pedal, nullptr);

    // The refresh may have brought messages along. Emptying the lists ensures that the new ones
    // fit and get index 0.
    pedal->ClearMsgs();
    Bytes down = {0x90, 0x24, 0x7F};
    Bytes up = {0x80, 0x24, 0x00};
    ASSERT_TRUE(pedal->AddMsg(kPressList, down.data(), 3));
    ASSERT_TRUE(pedal->AddMsg(kReleaseList, up.data(), 3));
    pedal->SetType(kType2PedalNormal);
    pedal->SetPolarity(2);
    pedal->WritePedalToBox();
    const PedalType2Msg& image = rig.mediator(0).current->pedalType2;
    // A copy of bytes 8 to 210, taken after the edits. The eight leading bytes and the F7 are left
    // out here and in the unit's copy.
    const Bytes expected(image.Data() + 8, image.Data() + 211);
    ASSERT_TRUE(mediator_test::RunLoopUntil([&] {
        Bytes stored;
        rig.WithUnit(0, [&](hardware::RackUnit& unit) {
            stored.assign(unit.memory().active().pedalType2.begin() + 8, unit.memory().active().pedalType2.end() - 1);
        });
        return stored == expected;
    }));
    // Reads the setup back from the unit. pedal is used again afterwards, so the list has to keep
    // the same object through a refresh.
    ASSERT_TRUE(rig.Refresh(0));
    uint8_t out[47];
    ASSERT_EQ(pedal->GetMsg(kReleaseList, 0, out), 3u);
    EXPECT_BYTES_EQ(up, Bytes(out, out + 3));
}

INSTANTIATE_TEST_SUITE_P(MidiInterfaces, PedalType2RZUnitTest,
                         ::testing::Values(uint32_t{zerv::kDeviceTypeRack5}, uint32_t{zerv::kDeviceTypeRack6}));

} // namespace
