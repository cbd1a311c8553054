/*
 * Checks the provider that edits a rack unit's input cables (channel map, channel muting, system
 * muting) and its grid of routes from sources to destinations. The first group of tests runs
 * without a unit: it edits through the provider, then compares the stored setup messages, the
 * provider's getters and the recorded listener calls. The second group runs against an emulated
 * unit, where edits wait until a Write call sends them, and compares the messages sent with the
 * unit's memory. The rows inside one table share a setup, so their order matters.
 */
#include "SourceListRZ.h"

#include "MessageTestSupport.h"
#include "RackProviderFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace rack_provider_test;

namespace {

constexpr uint8_t kComputer = SourceListRZ::kGridComputer;
constexpr uint8_t kAdat = SourceListRZ::kGridAdat;
constexpr uint8_t kMtc = SourceListRZ::kGridMtc;
constexpr uint8_t kMmc = SourceListRZ::kGridMmc;
constexpr uint8_t kPedal = SourceListRZ::kGridPedal;

// Keeps one word per callback in the order received, so a test can compare the whole list at once
// and notice a missing call as well as a surplus one.
class SourceRecorder : public SourceListProvider::Listener {
public:
    void SourceChannelMapChanged() override { calls.push_back("map"); }
    void SourceChannelMutingChanged() override { calls.push_back("channel muting"); }
    void SourceMutingChanged() override { calls.push_back("muting"); }
    void RoutingsChanged() override { calls.push_back("routings"); }
    std::vector<std::string> calls;
};

class SourceListUnitTest
    : public UnopenedProviderTest<SourceListRZ, SourceRecorder, ::testing::TestWithParam<uint32_t>> {
protected:
    uint32_t DeviceType() override { return GetParam(); }
    // A live reference into the mediator's current setup, so a test can plant bytes before an edit
    // and read them afterwards without going through the provider. The pointer is not checked, so
    // current must be set.
    MidiDataRZ::BaseSetupData& setup() { return *mediator->current; }

    // An alias of the base's pointer, not a copy: when the base assigns provider, sources follows.
    SourceListRZ*& sources = provider;
};

// Outputs fill a three-byte routing from bit 6 of the first byte downwards, seven to a byte
// because bit 7 must stay clear in MIDI data. Output 9 has index 8 = 7 + 1, the second bit of the
// middle byte, so Get() gives 0x2000. Output 16 has index 15 = 14 + 1, which is 0x20 in the last
// byte. The rows build on each other: the last one expects the 0x02 that the MTC reader row left
// on cable 1.
TEST_P(SourceListUnitTest, EachRouteLandsInTheByteTheUnitKeepsItIn)
{
    // The MMC receiver row sets 0x01. Of the 0x06 planted here the 0x02 stays and the 0x04 goes,
    // which gives 0x03.
    setup().sync.inputCableAttributes[5] = 0x06;
    setup().smpte.mtcRouting = 0x10; // the generator already feeds the computer
    const struct {
        const char* what;
        uint8_t source, dest;
        bool on;
        // A function rather than a value, because the byte must be read after SetRouting has run.
        std::function<uint32_t()> stored;
        uint32_t expected;
        bool readsBack;
    } cases[] = {
        {"cable 3 to output 9", 2, 8, true, [&] { return setup().mergeAssign[2].routing.Get(); }, 0x2000, true},
        {"cable 1 to ADAT", 0, kAdat, true, [&] { return setup().mergeAssign[0].routing.Get(); }, 0x01, true},
        {"cable 6 to the MMC receiver drops other attribute bits", 5, kMmc, true,
         [&] { return setup().sync.inputCableAttributes[5].Get(); }, 0x03, true},
        {"cable 1 to the MTC reader", 0, kMtc, true, [&] { return setup().sync.inputCableAttributes[0].Get(); },
         0x02, true},
        {"cable 13 cannot feed the MTC reader", 12, kMtc, true,
         [&] { return setup().sync.inputCableAttributes[12].Get(); }, 0x00, false},
        {"cable 4 to the computer is not stored", 3, kComputer, true,
         [&] { return setup().mergeAssign[3].routing.Get(); }, 0x00, false},
        {"computer to ADAT", kComputer, kAdat, true, [&] { return setup().rs422Routing[1].routing.Get(); }, 0x01,
         true},
        {"computer to the MMC receiver", kComputer, kMmc, true,
         [&] { return setup().sync.inputCableAttributes[8].Get(); }, 0x01, true},
        {"ADAT to output 16", kAdat, 15, true, [&] { return setup().rs422Routing[0].routing.Get(); }, 0x20, true},
        {"MTC to the computer is never cleared", kMtc, kComputer, false,
         [&] { return setup().smpte.mtcRouting.Get(); }, 0x10, true},
        {"MMC generator to the computer", kMmc, kComputer, true,
         [&] { return setup().sync.outputCableAttributes[16].Get(); }, 0x01, true},
        {"pedal to output 8", kPedal, 7, true, [&] { return setup().pedalType2.mergeMask.Get(); }, 0x4000, true},
        {"a destination past the grid stores nothing", 0, 20, true,
         [&] { return setup().sync.inputCableAttributes[0].Get(); }, 0x02, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        recorder.calls.clear();
        sources->SetRouting(row.source, row.dest, row.on);
        EXPECT_EQ(row.stored(), row.expected);
        // What reads back can differ from what was asked: cable 13 is switched on for the MTC
        // reader but reads off, and MTC to the computer is switched off but reads on.
        EXPECT_EQ(sources->IsInputRoutedToOutput(row.source, row.dest), row.readsBack);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"routings"}) << "every source 0-20 announces";
    }
    recorder.calls.clear();
    sources->SetRouting(21, 0, true);
    EXPECT_TRUE(recorder.calls.empty()) << "a source past the grid";
    EXPECT_FALSE(sources->IsInputRoutedToOutput(21, 0));
    EXPECT_FALSE(sources->IsInputRoutedToOutput(0, 20));
}

// Any sequence of edits leaves every route reading back what was last set,
// touches no other route and keeps every routing byte a data byte.
TEST_P(SourceListUnitTest, RandomEditsAgreeWithAModelOfTheGrid)
{
    // Finds the routes the provider accepts by switching each one on and reading it back. The
    // count below then catches a route that was gained or lost.
    std::vector<std::pair<uint8_t, uint8_t>> settable;
    for (uint8_t source = 0; source <= kPedal; ++source) {
        for (uint8_t dest = 0; dest <= kMmc; ++dest) {
            sources->SetRouting(source, dest, true);
            if (sources->IsInputRoutedToOutput(source, dest))
                settable.emplace_back(source, dest);
            sources->SetRouting(source, dest, false);
        }
    }
    // 16 cables x 17 (outputs and ADAT), cables 1-8 x 2 receivers, the computer's
    // 3, and 17 each for ADAT, MTC, MMC and the pedal.
    EXPECT_EQ(settable.size(), 16u * 17 + 8 * 2 + 3 + 4 * 17);
    // Switching this route off has no effect, so the model has to start from what the provider
    // reads back and not from all routes off.
    sources->SetRouting(kMtc, kComputer, false);

    std::map<std::pair<uint8_t, uint8_t>, bool> model;
    for (const auto& route : settable)
        model[route] = sources->IsInputRoutedToOutput(route.first, route.second);
    // The C++ standard fixes the output of mt19937, so this seed gives the same edits on each
    // platform. With 359 routes, 3000 steps touch each one about eight times on average.
    std::mt19937 random(20261218);
    for (int step = 0; step < 3000; ++step) {
        const auto& route = settable[random() % settable.size()];
        const bool on = random() % 2 == 0;
        sources->SetRouting(route.first, route.second, on);
        if (on || !(route.first == kMtc && route.second == kComputer))
            model[route] = on;
    }
    for (const auto& [route, on] : model)
        EXPECT_EQ(sources->IsInputRoutedToOutput(route.first, route.second), on)
            << int(route.first) << " -> " << int(route.second);
    auto expectDataBytes = [](const auto& message, const char* what) {
        // The first and last bytes are skipped because they are the SysEx start and end, which are
        // above 0x7F by definition. A failed ASSERT leaves only this lambda, so the messages after
        // it are still checked.
        for (size_t i = 1; i + 1 < message.Size(); ++i)
            ASSERT_LT(message.Data()[i], 0x80) << what << " byte " << i;
    };
    for (const auto& merge : setup().mergeAssign)
        expectDataBytes(merge, "merge assign");
    expectDataBytes(setup().rs422Routing[0], "ADAT routing");
    expectDataBytes(setup().rs422Routing[1], "computer routing");
    expectDataBytes(setup().smpte, "SMPTE");
    expectDataBytes(setup().sync, "sync");
    expectDataBytes(setup().pedalType2, "type-2 pedal");
}

TEST_P(SourceListUnitTest, CableSettersAnnounceOnlyAChange)
{
    const struct {
        const char* what;
        std::function<void(uint8_t)> set;
        std::function<uint8_t()> get;
        const char* call;
    } cases[] = {
        {"channel map", [&](uint8_t v) { sources->SetChannelMap(6, 2, v); },
         [&] { return sources->GetChannelMap(6, 2); }, "map"},
        {"channel muting", [&](uint8_t v) { sources->SetChannelMuting(6, 2, v); },
         [&] { return sources->GetChannelMuting(6, 2); }, "channel muting"},
        {"system muting", [&](uint8_t v) { sources->SetMuting(6, v); }, [&] { return sources->GetMuting(6); },
         "muting"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Cleared once per row and not between the two set calls, so the single entry expected
        // below covers both.
        recorder.calls.clear();
        row.set(0x40);
        EXPECT_EQ(row.get(), 0x40);
        row.set(0x40);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{row.call}) << "the second, equal value is silent";
    }
    // Cables and channels end at index 15. Setters given a larger index must not write past the
    // tables, and getters answer 0 for one.
    sources->SetChannelMap(16, 0, 1);
    sources->SetMuting(0xFF, 1);
    EXPECT_EQ(sources->GetChannelMap(16, 0), 0);
    EXPECT_EQ(sources->GetChannelMuting(0, 16), 0);
}

TEST_P(SourceListUnitTest, ADumpFillsTheInputCablesAndReceivedRoutingMessagesAnnounceTheGrid)
{
    // Only channel index 1 of each cable gets a map and a muting value, so an offset wrong by one
    // shows up. The channel mutings start at 391 and take 8 x 16 = 128 bytes, which leads to the
    // system mutings at 519.
    Bytes bytes = rack_test::ZeroFrame(kFamily02, family02::kBulkDump, 585 - 7);
    for (size_t cable = 0; cable < 8; ++cable) {
        bytes[135 + cable * 16 + 1] = static_cast<uint8_t>(cable + 2);
        bytes[391 + cable * 16 + 1] = 0x08;
        bytes[519 + cable] = static_cast<uint8_t>(0x10 + cable);
        // Only the middle one of the cable's three routing bytes is set. The shift wraps at seven
        // to stay a data byte: cable index 6 gives 0x40 and index 7 gives 0x01 again.
        bytes[535 + cable * 3 + 1] = static_cast<uint8_t>(1 << cable % 7);
    }
    BulkDump dump(bytes.data(), bytes.size());
    sources->Update(&dump);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"map", "channel muting", "muting", "routings"}));
    const uint32_t covered = mediator->GetDeviceInfo()->numDests;
    for (uint8_t cable = 0; cable < 16; ++cable) {
        // Two limits apply: the dump fills eight cables, and a unit with fewer takes only its own.
        // The cables beyond either limit must stay at zero.
        const bool inDump = cable < covered && cable < 8;
        EXPECT_EQ(sources->GetChannelMap(cable, 1), inDump ? cable + 2 : 0) << int(cable);
        EXPECT_EQ(sources->GetChannelMuting(cable, 1), inDump ? 0x08 : 0) << int(cable);
        EXPECT_EQ(sources->GetMuting(cable), inDump ? 0x10 + cable : 0) << int(cable);
        // The middle byte sits 8 bits up in Get(): cable index 3 has 0x08 there, which reads as 1
        // << 11 = 0x800.
        EXPECT_EQ(setup().mergeAssign[cable].routing.Get(), inDump ? uint32_t{1} << (cable % 7 + 8) : 0u);
    }
    recorder.calls.clear();
    // Four calls but three announcements: the MTC time leaves the grid as it was and adds no call.
    sources->UpdateRS422Routing();
    sources->UpdateSmpte();
    sources->UpdateSyncMsg();
    sources->UpdateMTCTime(0x01020304);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"routings", "routings", "routings"}));
}

INSTANTIATE_TEST_SUITE_P(RackTypes, SourceListUnitTest,
                         ::testing::Values(zerv::kDeviceTypeRack3, zerv::kDeviceTypeRack5, zerv::kDeviceTypeRack6));

// ---------------------------------------------------------------------------
// Against an emulated unit.
// ---------------------------------------------------------------------------

class SourceListOnlineTest : public OnlineRackTest, public ::testing::WithParamInterface<hardware::RackUnitType> {
protected:
    // Writes everything once and then forgets those messages, so that the Sent counts in a test
    // cover only its own edits.
    void SetUp() override
    {
        Start(GetParam());
        sources = new SourceListRZ(mediator);
        sources->WriteRoutingsToDevice();
        sources->WriteChannelMapsToDevice();
        sources->WriteMutingsToDevice();
        ForgetSent();
    }
    void TearDown() override
    {
        // The provider works on the mediator, so its reference is given up before the base takes
        // the rig down.
        sources->RemoveReference();
        OnlineRackTest::TearDown();
    }
    bool IsSyncUnit() const { return GetParam() == hardware::RackUnitType::kSync; }

    SourceListRZ* sources = nullptr;
};

// The edits are made in another order than the one expected on the wire: the merge assign is
// edited first and sent last. Six edits give five messages, because the sync unit is sent the ADAT
// routing but no pedal message, and the MIDI units the reverse.
TEST_P(SourceListOnlineTest, RoutingWritesGoInTheUnitsOrderAndReachItsMemory)
{
    sources->SetRouting(2, 8, true);         // merge assign of cable 3
    sources->SetRouting(kPedal, 1, true);    // the type-2 pedal's merge mask
    sources->SetRouting(kAdat, 2, true);     // the ADAT port's routing
    sources->SetRouting(3, kMtc, true);      // the sync message
    sources->SetRouting(kMtc, 3, true);      // the SMPTE message
    sources->SetRouting(kComputer, kAdat, true); // the computer's routing
    sources->WriteRoutingsToDevice();
    const uint8_t fourth = IsSyncUnit() ? family02::kRS422Routing : family07::kPedalType2Msg;
    const std::vector<Bytes> sent = Sent(5);
    ASSERT_TRUE(HasShapes(sent, {{kFamily02, family02::kRS422Routing, 11},
                                 {kFamily02, family02::kSMPTEMsg, 22},
                                 {kFamily02, family02::kSyncMsg, 58},
                                 {IsSyncUnit() ? kFamily02 : kFamily07, fourth, IsSyncUnit() ? 11u : 212u},
                                 {kFamily02, family02::kInputCableMergeAssign, 11}}));
    EXPECT_EQ(sent[0][6], kRS422PortComputer);
    if (IsSyncUnit()) {
        EXPECT_EQ(sent[3][6], kRS422PortAdat);
    }
    WithUnit([&](hardware::RackUnit& unit) {
        const hardware::RackSetup& active = unit.memory().active();
        // Output 9 again is 0x20 in the middle byte, this time in the unit's own memory.
        EXPECT_EQ(active.cables[2].inputRouting, (std::array<uint8_t, 3>{0x00, 0x20, 0x00}));
        EXPECT_EQ(active.computerRouting, (std::array<uint8_t, 3>{0x00, 0x00, 0x01}));
        EXPECT_EQ(active.smpte[18], 0x08) << "MTC to output 4";
        EXPECT_EQ(active.sync[11 + 3], 0x02) << "cable 4 feeds the MTC reader";
        if (IsSyncUnit()) {
            EXPECT_EQ(active.adatRouting, (std::array<uint8_t, 3>{0x10, 0x00, 0x00}));
        } else {
            EXPECT_EQ(active.pedalType2[10], 0x20) << "pedal to output 2";
        }
        EXPECT_EQ(unit.protocolViolations(), 0u);
    });
    // A write clears what was pending, so a second one without an edit in between sends nothing.
    sources->WriteRoutingsToDevice();
    EXPECT_TRUE(Sent(0).empty());
}

TEST_P(SourceListOnlineTest, InputCableWritesCoverTheUnitsInputsOnly)
{
    // All 16 cables are edited whatever the unit has, but only its real inputs may produce a
    // message, in cable order with the cable's index in byte 6.
    const uint32_t inputs = sources->GetNumSources();
    for (uint8_t cable = 0; cable < 16; ++cable) {
        sources->SetChannelMap(cable, 0, 9);
        sources->SetMuting(cable, 0x02);
    }
    sources->WriteChannelMapsToDevice();
    std::vector<Bytes> sent = Sent(inputs);
    ASSERT_EQ(sent.size(), inputs);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i][6], i);
    sources->WriteMutingsToDevice();
    sent = Sent(inputs);
    ASSERT_EQ(sent.size(), inputs) << "system mutings only: no channel muting was edited";
    WithUnit([&](hardware::RackUnit& unit) {
        for (uint32_t cable = 0; cable < inputs; ++cable) {
            EXPECT_EQ(unit.memory().active().cables[cable].inputChannelMap[0], 9);
            EXPECT_EQ(unit.memory().active().cables[cable].inputSystemMuting, 0x02);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(RackUnits, SourceListOnlineTest,
                         ::testing::Values(hardware::RackUnitType::kSync, hardware::RackUnitType::kMidi8,
                                           hardware::RackUnitType::kMidi6));

} // namespace
