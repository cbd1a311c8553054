// The rack device's detection, identity word and configuration against rack units on
// a simulated USB bus: each unit kind and combination, the older units' probes, the
// identity word, remembered devices, unplugging, and units that misbehave.

#include "RackDriverFixture.h"

#include "SystemLogFile.h"
#include "ZervIdentifiers.h"

#include <gtest/gtest.h>

namespace {

using hardware::LegacyRackType;
using hardware::RackLinkUnit;
using hardware::RackUnitIdentity;
using hardware::RackUnitType;
using hardware::RackUsbLinkSettings;
using rack_test::RackDriverTest;
using driver_test::IntegerOf;
using driver_test::StringOf;

RackUnitIdentity Identity(uint8_t gsid, uint32_t word)
{
    RackUnitIdentity identity;
    identity.gsid = gsid;
    identity.identityWord = word;
    return identity;
}

struct DetectionCase {
    const char* name;
    RackLinkUnit ports1To8;
    RackLinkUnit ports9To16;
    // Expected; a device type of 0: nothing is published.
    SInt32 deviceType;
    const char* model;
    SInt32 box0;
    SInt32 box1;
    const char* layout;
};

const DetectionCase kDetectionCases[] = {
    // The identity reply names the unit at once.
    {"Type5Alone", RackLinkUnit::Modern(RackUnitType::kMidi8, Identity(1, 0x11)), {}, 5, "MIDI Fennik LQ", 5, 0,
     "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 0:11"},
    {"Type6Alone", RackLinkUnit::Modern(RackUnitType::kMidi6, Identity(1, 0x12)), {}, 6, "Pico Fennik USB", 6, 0,
     "1:11 2:11 3:11 4:11 5:01 6:01 0:11"},
    // After a type 3 the other position has the rest of the second to answer, then is
    // probed for an older unit, which a single type 3 does not answer.
    {"Type3Alone", RackLinkUnit::Modern(RackUnitType::kSync, Identity(1, 0x13)), {}, 3, "MIDI Brasca RZ", 3, 0,
     "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 17:11 99:11 0:11"},
    {"TwoType3", RackLinkUnit::Modern(RackUnitType::kSync, Identity(1, 0x14)),
     RackLinkUnit::Modern(RackUnitType::kSync, Identity(2, 0x15)), 3, "MIDI Brasca RZ", 3, 3,
     "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 9:11 10:11 11:11 12:11 13:11 14:11 15:11 16:11 17:11 99:11 0:11"},
    // A type 3 behind ports 9-16: box 0 is probed with the dump request; byte 569 = 2
    // makes it a four-port unit.
    {"OlderType4BeforeType3", RackLinkUnit::Legacy(LegacyRackType::kType4),
     RackLinkUnit::Modern(RackUnitType::kSync, Identity(1, 0x16)), 3, "MIDI Brasca RZ", 4, 3,
     "1:11 2:11 3:01 4:01 9:11 10:11 11:11 12:11 13:11 14:11 15:11 16:11 17:11 99:11 0:11"},
    // A dump reply without the mark is refined with the memory request.
    {"OlderType1AfterType3", RackLinkUnit::Modern(RackUnitType::kSync, Identity(1, 0x17)),
     RackLinkUnit::Legacy(LegacyRackType::kType1), 3, "MIDI Brasca RZ", 3, 1,
     "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 9:11 10:11 11:11 12:11 13:11 14:11 15:11 16:11 17:11 99:11 0:11"},
    {"OlderType2AfterType3", RackLinkUnit::Modern(RackUnitType::kSync, Identity(1, 0x18)),
     RackLinkUnit::Legacy(LegacyRackType::kType2), 3, "MIDI Brasca RZ", 3, 2,
     "1:11 2:11 3:11 4:11 5:11 6:11 7:11 8:11 9:11 10:11 11:11 12:11 13:11 14:11 15:11 16:11 17:11 99:11 0:11"},
    // Older units answer no identity request: alone they are not published.
    {"OlderUnitAlone", RackLinkUnit::Legacy(LegacyRackType::kType2), {}, 0, "", 0, 0, ""},
};

void PrintTo(const DetectionCase& detection, std::ostream* out)
{
    *out << detection.name;
}

class RackDetectionTest : public RackDriverTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(RackDetectionTest, PublishesTheUnitsItFindsWithTheirPorts)
{
    const DetectionCase& expected = GetParam();
    testing_helpers::ClearSystemLog();
    RackUsbLinkSettings link;
    link.ports1To8 = expected.ports1To8;
    link.ports9To16 = expected.ports9To16;
    link.paced = false;
    Plug(link);
    StartDriver();
    if (expected.deviceType == 0) {
        EXPECT_EQ(DeviceOfLink(0), 0u) << "nothing published";
        EXPECT_EQ(testing_helpers::CountInSystemLog("Failed to detect device!"), 1);
        return;
    }
    ASSERT_TRUE(WaitForOnline(0));
    const MIDIDeviceRef device = DeviceOfLink(0);
    EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyDeviceType)), expected.deviceType);
    EXPECT_EQ(StringOf(device, kMIDIPropertyModel), expected.model);
    EXPECT_EQ(StringOf(device, kMIDIPropertyName), expected.model);
    EXPECT_EQ(IntegerOf(device, CFSTR("com_zerv_Box0DeviceType")), expected.box0);
    EXPECT_EQ(IntegerOf(device, CFSTR("com_zerv_Box1DeviceType")), expected.box1);
    EXPECT_EQ(EntityLayout(device), expected.layout);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RackDetectionTest, ::testing::ValuesIn(kDetectionCases),
                         [](const ::testing::TestParamInfo<DetectionCase>& param) { return param.param.name; });

// Replies that arrive in pieces, after a stray end of SysEx or after a cut-off start
// of themselves are still recognised: the unit is published with its identity word.
struct ReplyFaultCase {
    const char* name;
    void (*set)(hardware::RackFaultSwitches&);
};

const ReplyFaultCase kReplyFaultCases[] = {
    {"RepliesIn32BytePieces", [](hardware::RackFaultSwitches& faults) { faults.splitInto32BytePieces = true; }},
    {"ABareF7BeforeTheFirstReply", [](hardware::RackFaultSwitches& faults) { faults.bareF7BeforeNextReply = true; }},
    // What the cut-off piece matched must not count against the whole reply after it.
    {"TheFirstReplyCutOffAndSentAgain", [](hardware::RackFaultSwitches& faults) { faults.restartNextReply = true; }},
};

void PrintTo(const ReplyFaultCase& fault, std::ostream* out)
{
    *out << fault.name;
}

class RackReplyFaultTest : public RackDriverTest, public ::testing::WithParamInterface<ReplyFaultCase> {};

TEST_P(RackReplyFaultTest, TheUnitIsStillDetectedAndIdentified)
{
    const size_t link = PlugUnit(RackUnitType::kMidi8, 0x2A5A0177);
    const auto set = GetParam().set;
    Hardware().Link(link).WithUnit(0, [set](hardware::RackUnit& unit) { set(unit.faults()); });
    StartDriver();
    ASSERT_TRUE(WaitForOnline(link));
    const MIDIDeviceRef device = DeviceOfLink(link);
    EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyDeviceType)), zerv::kDeviceTypeRack5);
    EXPECT_EQ(IntegerOf(device, CFSTR(zerv::kPropertyGSDriverData)), 0x2A5A0177);
}

INSTANTIATE_TEST_SUITE_P(Faults, RackReplyFaultTest, ::testing::ValuesIn(kReplyFaultCases),
                         [](const ::testing::TestParamInfo<ReplyFaultCase>& param) { return param.param.name; });

} // namespace
