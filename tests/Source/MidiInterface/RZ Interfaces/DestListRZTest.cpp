/*
 * Checks the provider for the output cables: channel maps, channel muting and system muting. A
 * setter changes the mediator's current image, marks the message for that cable and tells the
 * listeners; nothing is sent until one of the write calls goes through the marked messages and
 * clears their marks. A received dump fills the same image from the other side. The unit tests
 * look at the image and the listener's calls, the online tests at the bytes sent and the emulated
 * unit's memory.
 */
#include "DestListRZ.h"

#include "MessageTestSupport.h"
#include "RackProviderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rack_provider_test;

namespace {

class DestRecorder : public DestListProvider::Listener {
public:
    void DestChannelMapChanged() override { calls.push_back("map"); }
    void DestChannelMutingChanged() override { calls.push_back("channel muting"); }
    void DestMutingChanged() override { calls.push_back("muting"); }
    std::vector<std::string> calls;
};

// A dump of box whose byte for output cable i, channel c is 10 * i + c (maps)
// or 0x40 + i (system muting).
Bytes OutputDump(uint8_t box)
{
    Bytes bytes = rack_test::ZeroFrame(kFamily02, family02::kBulkDump, 585 - 7);
    bytes[6] = box;
    for (size_t cable = 0; cable < 8; ++cable) {
        for (size_t channel = 0; channel < 16; ++channel) {
            // Cable 2, channel 3 goes to index 7 + 35 = 42 with the value 23. The highest value is
            // 85, so each one fits into seven bits.
            bytes[7 + cable * 16 + channel] = static_cast<uint8_t>(10 * cable + channel);
            // The second block starts 256 bytes after the first, which leaves room for sixteen
            // cables. Its value depends on the cable alone and is never zero, so a covered cable
            // differs from an untouched one.
            bytes[263 + cable * 16 + channel] = static_cast<uint8_t>(cable + 1);
        }
        bytes[527 + cable] = static_cast<uint8_t>(0x40 + cable);
    }
    return bytes;
}

class DestListUnitTest : public UnopenedProviderTest<DestListRZ, DestRecorder> {
protected:
    DestListRZ*& dests = provider;
};

TEST_F(DestListUnitTest, EditsReachTheActiveSetupAndOnlyTheSystemMutingComparesFirst)
{
    // Each row bundles a setter, its getter and the message behind both, so that one loop puts the
    // three lists through the same steps.
    const struct {
        const char* what;
        std::function<void(uint8_t)> set;
        std::function<uint8_t()> get;
        std::function<const MidiMsg&()> message;
        const char* call;
        // Maps and channel muting announce each set, even of the value already stored; system
        // muting announces only a change.
        bool announcesSameValue;
    } cases[] = {
        {"channel map", [&](uint8_t v) { dests->SetChannelMap(4, 9, v); }, [&] { return dests->GetChannelMap(4, 9); },
         [&]() -> const MidiMsg& { return mediator->current->channelizeOutputs[4]; }, "map", true},
        {"channel muting", [&](uint8_t v) { dests->SetChannelMuting(4, 9, v); },
         [&] { return dests->GetChannelMuting(4, 9); },
         [&]() -> const MidiMsg& { return mediator->current->channelMuteByOutput[4]; }, "channel muting", true},
        {"system muting", [&](uint8_t v) { dests->SetMuting(4, v); }, [&] { return dests->GetMuting(4); },
         [&]() -> const MidiMsg& { return mediator->current->systemMuteByOutput[4]; }, "muting", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The three marks are cleared together so that the one found below comes from this row's
        // setter.
        mediator->current->channelizeOutputs[4].ClearDirty();
        mediator->current->channelMuteByOutput[4].ClearDirty();
        mediator->current->systemMuteByOutput[4].ClearDirty();
        recorder.calls.clear();
        row.set(0x03);
        EXPECT_EQ(row.get(), 0x03);
        EXPECT_TRUE(row.message().IsDirty());
        EXPECT_EQ(recorder.calls, std::vector<std::string>{row.call});
        recorder.calls.clear();
        row.set(0x03);
        EXPECT_EQ(recorder.calls.size(), row.announcesSameValue ? 1u : 0u) << "the stored value again";
    }
}

TEST_F(DestListUnitTest, CablesAndChannelsOutsideTheImageAreIgnored)
{
    // The image holds sixteen cables of sixteen channels, so 16 is the first number outside for
    // either one. Reading there gives 0 and does not touch a neighbour.
    dests->SetChannelMap(16, 0, 5);
    dests->SetChannelMuting(0, 16, 5);
    dests->SetMuting(200, 5);
    EXPECT_EQ(dests->GetChannelMap(16, 0), 0);
    EXPECT_EQ(dests->GetChannelMuting(0, 16), 0);
    EXPECT_EQ(dests->GetMuting(200), 0);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(DestListUnitTest, ADumpFillsTheCablesItCoversAndAnnouncesAllThreeLists)
{
    const struct {
        const char* what;
        bool networked;
        uint8_t box;
        // A box number is also the number of its first cable: box 8 fills cables 8 to 15, provided
        // the units are networked.
        uint8_t firstCable; // 0xFF: none covered
    } cases[] = {
        {"box 0 of a single unit", false, 0, 0},
        {"box 0 of a networked pair", true, 0, 0},
        {"box 8 of a networked pair", true, 8, 8},
        {"box 8 of a single unit with 8 outputs", false, 8, 0xFF},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // A new mediator for each row, since cables filled by one dump would otherwise still be
        // there for the next.
        MIDIMediatorRZ* fresh = new MIDIMediatorRZ(UnconnectedParms(zerv::kDeviceTypeRack5));
        if (row.networked)
            fresh->SetNetworkedState(true);
        DestListRZ* list = new DestListRZ(fresh);
        DestRecorder heard;
        heard.DependUpon(list);
        const Bytes bytes = OutputDump(row.box);
        BulkDump dump(bytes.data(), bytes.size());
        list->Update(&dump);
        // The three lists are announced even when the dump covers no cable.
        EXPECT_EQ(heard.calls, (std::vector<std::string>{"map", "channel muting", "muting"}));
        for (uint8_t cable = 0; cable < 16; ++cable) {
            const bool covered = row.firstCable != 0xFF && cable >= row.firstCable && cable < row.firstCable + 8;
            // Meaningful for covered cables only. With box 8, cable 10 is block 2, so channel 3
            // must hold 23 in the map, 3 in channel muting and 0x42 as system muting.
            const uint8_t block = static_cast<uint8_t>(cable - row.firstCable);
            EXPECT_EQ(list->GetChannelMap(cable, 3), covered ? 10 * block + 3 : 0) << "cable " << int(cable);
            EXPECT_EQ(list->GetChannelMuting(cable, 3), covered ? block + 1 : 0) << "cable " << int(cable);
            EXPECT_EQ(list->GetMuting(cable), covered ? 0x40 + block : 0) << "cable " << int(cable);
            if (covered) {
                // The message also needs its own cable number, because that is the byte which
                // addresses the cable when it is sent.
                EXPECT_EQ(fresh->current->channelizeOutputs[cable].cable.Get(), cable);
            }
        }
        // The listener lets go first, then the provider is released, and the mediator it refers to
        // goes last.
        heard.CancelDepandancy(list);
        list->RemoveReference();
        fresh->RemoveReference();
    }
}

TEST_F(DestListUnitTest, TheProviderKeepsItsMediatorAlive)
{
    // An extra reference held by the test, so the mediator outlasts the second provider whatever
    // that one does on its way out. The count taken next includes it.
    mediator->AddReference();
    const uint32_t before = mediator->ReferenceCount();
    DestListRZ* second = new DestListRZ(mediator);
    EXPECT_EQ(mediator->ReferenceCount(), before + 1);
    EXPECT_TRUE(mediator->HasDependent(second));
    second->RemoveReference();
    EXPECT_EQ(mediator->ReferenceCount(), before);
    mediator->RemoveReference();
}

// ---------------------------------------------------------------------------
// Against an emulated unit.
// ---------------------------------------------------------------------------

class DestListOnlineTest : public OnlineRackTest {
protected:
    void StartWithCleanImage(hardware::RackUnitType type)
    {
        Start(type);
        dests = new DestListRZ(mediator);
        // The refresh's dump left the covered cables marked; send them once.
        dests->WriteChannelMapsToDevice();
        dests->WriteMutingsToDevice();
        // Drops what the two writes sent, so that a test counts from its own first edit.
        ForgetSent();
    }
    void TearDown() override
    {
        // Null in a test that makes its own provider and does not call StartWithCleanImage.
        if (dests != nullptr)
            dests->RemoveReference();
        OnlineRackTest::TearDown();
    }
    DestListRZ* dests = nullptr;
};

TEST_F(DestListOnlineTest, WritesSendOnlyEditedCablesInCableOrderAndReachTheUnit)
{
    StartWithCleanImage(hardware::RackUnitType::kMidi8);
    // Cable 5 is edited before cable 2, yet 2 must be sent first: the order follows the cables,
    // not the edits.
    dests->SetChannelMap(5, 0, 7);
    dests->SetChannelMap(2, 15, 1);
    dests->WriteChannelMapsToDevice();
    std::vector<Bytes> sent = Sent(2);
    ASSERT_TRUE(HasShapes(sent, {{2, 0x05, 24}, {2, 0x05, 24}}));
    EXPECT_EQ(sent[0][6], 2);
    EXPECT_EQ(sent[1][6], 5);
    dests->WriteChannelMapsToDevice();
    EXPECT_TRUE(Sent(0).empty()) << "nothing is left to send";

    dests->SetChannelMuting(3, 0, 0x03);
    dests->SetMuting(1, 0x12);
    dests->WriteMutingsToDevice();
    sent = Sent(2);
    // The two kinds of muting share one pass over the cables. System muting of cable 1 therefore
    // goes out before channel muting of cable 3, although it was edited later.
    ASSERT_TRUE(HasShapes(sent, {{2, 0x09, 9}, {2, 0x07, 24}})) << "cable 1 before cable 3";
    WithUnit([](hardware::RackUnit& unit) {
        const hardware::RackSetup& active = unit.memory().active();
        EXPECT_EQ(active.cables[5].outputChannelMap[0], 7);
        EXPECT_EQ(active.cables[2].outputChannelMap[15], 1);
        EXPECT_EQ(active.cables[3].outputChannelMuting[0], 0x03);
        EXPECT_EQ(active.cables[1].outputSystemMuting, 0x12);
        EXPECT_EQ(unit.protocolViolations(), 0u);
    });
}

TEST_F(DestListOnlineTest, WritesNeverAddressCablesTheUnitDoesNotHave)
{
    for (hardware::RackUnitType type : {hardware::RackUnitType::kMidi6, hardware::RackUnitType::kSync}) {
        SCOPED_TRACE(static_cast<int>(type));
        Start(type);
        {
            // Lives in its own block so that it is gone before TearDown takes the mediator away.
            DestListRZ list(mediator);
            const uint32_t outputs = list.GetNumDests();
            // Every cable of the image is marked: the constructor's marks for
            // the cables the dump did not cover.
            for (uint8_t cable = 0; cable < 16; ++cable)
                mediator->current->channelizeOutputs[cable].MarkDirty();
            list.WriteChannelMapsToDevice();
            const std::vector<Bytes> sent = Sent(outputs);
            // Sixteen cables are marked, but one message per existing output may go out, numbered
            // from 0 without a gap.
            ASSERT_EQ(sent.size(), outputs);
            for (size_t i = 0; i < sent.size(); ++i)
                EXPECT_EQ(sent[i][6], i);
        }
        // Ends this unit before the next Start. The framework calls TearDown once more after the
        // test, so it has to cope with having nothing left to release.
        TearDown();
    }
}

} // namespace
