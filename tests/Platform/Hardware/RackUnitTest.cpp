// Conversations with an emulated rack unit: the console's requests as raw bytes,
// the unit's replies checked byte for byte against the published layouts.

#include "RackTestMessages.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

#include <string>

using namespace rack_test;
using hardware::RackUnit;
using hardware::RackUnitType;

namespace {

// 12 name characters, blank padded.
Bytes Name(const std::string& text)
{
    Bytes name(12, ' ');
    // The text must have at most 12 characters, since the copy does not check and a longer one
    // would run past the buffer.
    std::copy(text.begin(), text.end(), name.begin());
    return name;
}

Bytes NameReply(uint8_t setup, const std::string& text)
{
    // The final zero is the name kind at byte 9. The name goes in ahead of the F7, which gives 11
    // + 12 = 23 bytes. Sent to a unit, the same message is a save, and several tests use it that
    // way.
    Bytes reply = Rack({0x07, 0x20, 0x00, 0x00, setup, 0x00});
    const Bytes name = Name(text);
    reply.insert(reply.end() - 1, name.begin(), name.end());
    return reply;
}

// One request and the replies it must bring, in order; an empty list means that the unit has to
// stay silent.
struct Step {
    const char* what;
    Bytes request;
    std::vector<Bytes> replies;
};

// All steps run on the same unit, so what one step changes is still there for the next.
void RunConversation(RackUnit& unit, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto replies = Send(unit, step.request);
        // A wrong count ends the conversation here, before the loop below could index past the
        // shorter list. It returns from this function only, not from the calling test.
        ASSERT_EQ(step.replies.size(), replies.size());
        for (size_t i = 0; i < replies.size(); ++i)
            EXPECT_BYTES_EQ(step.replies[i], replies[i]);
    }
}

// The universal identity request; 7F in the third byte addresses every device.
const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// The complete reply to an SMPTE settings request of an untouched unit, also used to recognise
// factory settings after another setup was active.
Bytes FactorySmpte()
{
    return Rack({0x02, 0x0D, 0x00, 0x01, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

Bytes FactorySync()
{
    Bytes sync = RackSized(0x02, 0x0F, 58);
    // Apart from the header, this is the only byte of the factory sync settings that is not zero.
    sync[52] = 0x40;
    return sync;
}

} // namespace

TEST(RackUnitTest, AnswersTheIdentityRequestWithTypeAndVersion)
{
    struct Case {
        RackUnitType type;
        uint8_t member;
    };
    for (const Case& c : {Case{RackUnitType::kSync, 0x10}, Case{RackUnitType::kMidi8, 0x11},
                          Case{RackUnitType::kMidi6, 0x12}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        RackUnit unit(c.type, TestIdentity());
        // Version 2.1.3: bug fix and minor number share byte 12, major in 13.
        const Bytes expected{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x00,
                             0x01, 0x00, c.member, 0x31, 0x02, 0x61, 0x00, 0xF7};
        // The test identity's bug fix number 3 and minor number 1 make byte 12 read 0x31.
        EXPECT_BYTES_EQ(expected, Ask(unit, kIdentityRequest));
        // Addressed to its own device id it answers too; to another id it does not.
        EXPECT_BYTES_EQ(expected, Ask(unit, Bytes{0xF0, 0x7E, 0x10, 0x06, 0x01, 0xF7}));
        EXPECT_TRUE(Send(unit, Bytes{0xF0, 0x7E, 0x11, 0x06, 0x01, 0xF7}).empty());
    }
}

TEST(RackUnitTest, AnswersTheWholeRefreshOfAMidiInterface)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    // Taken from the unit's own memory, so this conversation checks only that the dump is sent
    // unchanged; where the fields lie in it is checked by the bulk dump tests below. No step
    // writes a setting, so the copy stays valid to the end.
    Bytes dump = unit.memory().bulkDump(0);
    Bytes pedal = RackSized(0x07, 0x32, 212);
    pedal[8] = 0x02;
    pedal[9] = 0x01;
    pedal[13] = 0x0A;
    pedal[14] = 0x0A;
    pedal[15] = 0x09;
    pedal[17] = 0x3C;
    pedal[18] = 0x40;

    // The replies expected for the burst below, in the order of its requests: eight names, then
    // the box's identity, then the current setup.
    std::vector<Bytes> namesAndIdentity;
    for (uint8_t k = 1; k <= 8; ++k)
        namesAndIdentity.push_back(NameReply(k, "Setup " + std::to_string(k)));
    namesAndIdentity.push_back(Rack({0x20, 0x05, 0x02, 0x00, 0x50, 0x00, 0x05}));
    namesAndIdentity.push_back(Rack({0x07, 0x22, 0x00, 0x00, 0x01}));
    // Ten complete messages in a single buffer. The unit must separate them at their F7 bytes and
    // answer every one, not just the first.
    Bytes burst;
    for (uint8_t k = 1; k <= 8; ++k) {
        const Bytes request = Rack({0x07, 0x28, 0x00, 0x00, k});
        burst.insert(burst.end(), request.begin(), request.end());
    }
    for (const Bytes& request : {Rack({0x20, 0x7F, 0x02, 0x20, 0x50}), Rack({0x07, 0x21, 0x00, 0x00, 0x00})})
        burst.insert(burst.end(), request.begin(), request.end());

    // The unique id reply carries the identity word 0x12345678 in groups of seven bits, lowest
    // first, because SysEx data bytes must stay below 0x80: 0x78, 0x2C, 0x51, 0x11 and finally the
    // top bits as 0x01.
    RunConversation(
        unit,
        {
            {"identity", kIdentityRequest,
             {{0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x7F, 0x7E, 0x00, 0x01, 0x00, 0x11, 0x31, 0x02, 0x61, 0x00, 0xF7}}},
            {"ten requests back to back", burst, namesAndIdentity},
            {"unique id", Rack({0x20, 0x05, 0x02, 0x20, 0x55}),
             {Rack({0x20, 0x05, 0x02, 0x00, 0x55, 0x01, 0x78, 0x2C, 0x51, 0x11, 0x01})}},
            {"type-2 pedal", Rack({0x07, 0x33, 0x00, 0x00}), {pedal}},
            {"bulk dump of box 0", Rack({0x02, 0x30, 0x00}), {dump}},
            {"routing of port 0", Rack({0x02, 0x1B, 0x00}), {Rack({0x02, 0x0B, 0x00, 0x00, 0x00, 0x01})}},
            {"global parameters", Rack({0x02, 0x1C, 0x00}),
             {Rack({0x02, 0x0C, 0x00, 0x00, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00})}},
            {"memory remaining", Rack({0x07, 0x26, 0x00, 0x00}), {Rack({0x07, 0x29, 0x00, 0x1F, 0x40})}},
            {"SMPTE settings", Rack({0x02, 0x1D, 0x00}), {FactorySmpte()}},
            {"sync settings", Rack({0x02, 0x1F, 0x00, 0x00}), {FactorySync()}},
            {"requested offset", Bytes{0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x03, 0xF7},
             {{0xF0, 0x7F, 0x10, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0xF7}}},
        });
    // A message of the wrong size or with an unknown command would have been counted, so zero
    // means that the unit recognised every request above.
    EXPECT_EQ(0u, unit.protocolViolations());
}

TEST(RackUnitTest, AnswersTheUserControlRequestOfTheSyncUnitEndingWithPedalBsCurve)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    const auto replies = Send(unit, Rack({0x07, 0x2D, 0x00, 0x00, 0x00}));
    // Four knob records come first, then for each of the two pedals its record and its curve: 4 +
    // 2 * 2 = 8.
    ASSERT_EQ(8u, replies.size());
    for (size_t knob = 0; knob < 4; ++knob) {
        SCOPED_TRACE(knob);
        const uint8_t id = static_cast<uint8_t>(knob);
        EXPECT_BYTES_EQ(Rack({0x07, 0x17, id, 0x00, 0x7F, 0x00, 0x01, 0x40, 0x00, 0x00, 0x0B,
                              static_cast<uint8_t>(0x10 + knob)}),
                        replies[knob]);
    }
    // Pedal records differ from knob records in the command, 0x15 in place of 0x17. The first
    // pedal has id 0x00 and the second 0x13.
    EXPECT_BYTES_EQ(Rack({0x07, 0x15, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x07}), replies[4]);
    EXPECT_BYTES_EQ(Rack({0x07, 0x15, 0x13, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x40}), replies[6]);
    for (size_t curve : {5u, 7u}) {
        SCOPED_TRACE(curve);
        ASSERT_EQ(137u, replies[curve].size());
        EXPECT_EQ(0x16, replies[curve][5]);
        // The 128 curve entries start at byte 8, so entry 127 is at 8 + 127 = 135, just before the
        // F7 at 136.
        EXPECT_EQ(0x7F, replies[curve][135]); // linear curve: entry 127 is 127
    }
    // The lowest bit of byte 6 tells the two curves apart: 0 for the first pedal, 1 for pedal B.
    EXPECT_EQ(0x00, replies[5][6] & 0x01);
    EXPECT_EQ(0x01, replies[7][6] & 0x01);
}

TEST(RackUnitTest, SyncUnitAnswersThePortTwoRoutingAndASingleUnitHasNoBoxEight)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    EXPECT_BYTES_EQ(Rack({0x02, 0x0B, 0x02, 0x00, 0x00, 0x00}), Ask(unit, Rack({0x02, 0x1B, 0x02})));
    // The sync unit answers for port 2 but not for port 1.
    EXPECT_TRUE(Send(unit, Rack({0x02, 0x1B, 0x01})).empty());
    // Box 8 exists only while a second unit is networked, so a single unit leaves both of its
    // requests unanswered.
    EXPECT_TRUE(Send(unit, Rack({0x02, 0x30, 0x08})).empty());
    EXPECT_TRUE(Send(unit, Rack({0x07, 0x26, 0x08, 0x00})).empty());
    EXPECT_EQ(585u, Ask(unit, Rack({0x02, 0x30, 0x00})).size());
}

TEST(RackUnitTest, BuildsTheBulkDumpFromTheStoredCableSettings)
{
    struct Case {
        const char* what;
        Bytes write;
        size_t dumpOffset; // where the written field lands in the box-0 dump
        size_t fieldSize;
    };
    // Builds a write of 16 values for one cable. They rise by one from 0x20 + cable, so a field
    // that lands a byte off shows up, and the highest, 0x20 + 15 + 7 = 0x36, is still a valid data
    // byte.
    auto block = [](uint8_t command, uint8_t cable) {
        Bytes message = RackSized(0x02, command, 24);
        message[6] = cable;
        for (uint8_t k = 0; k < 16; ++k)
            message[7 + k] = static_cast<uint8_t>(0x20 + k + cable);
        return message;
    };
    // The dump holds its tables one after another with eight cables in each. Four tables of 16
    // bytes per cable start at 7, 135, 263 and 391, two of one byte at 519 and 527, and one of
    // three bytes at 535. For example, the input channel map of cable 3 begins at 135 + 16 * 3 =
    // 183.
    const std::vector<Case> cases{
        {"input channel map of cable 3", block(0x04, 3), 135 + 16 * 3, 16},
        {"output channel map of cable 0", block(0x05, 0), 7, 16},
        {"input channel muting of cable 7", block(0x06, 7), 391 + 16 * 7, 16},
        {"output channel muting of cable 5", block(0x07, 5), 263 + 16 * 5, 16},
        {"system muting of input cable 0", Rack({0x02, 0x08, 0x00, 0x3F}), 519, 1},
        {"system muting of output cable 6", Rack({0x02, 0x09, 0x06, 0x15}), 527 + 6, 1},
        {"merge assign of input cable 2", Rack({0x02, 0x0A, 0x02, 0x01, 0x02, 0x03}), 535 + 3 * 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit for each case, so no earlier write can account for the bytes found in the
        // dump.
        RackUnit unit(RackUnitType::kMidi6, TestIdentity());
        EXPECT_TRUE(Send(unit, c.write).empty());
        const Bytes dump = Ask(unit, Rack({0x02, 0x30, 0x00}));
        ASSERT_EQ(585u, dump.size());
        // The stored value starts at byte 7 of the write, after F0, the three id bytes, family,
        // command and cable number.
        EXPECT_BYTES_EQ(Bytes(c.write.begin() + 7, c.write.begin() + 7 + static_cast<long>(c.fieldSize)),
                        Bytes(dump.begin() + static_cast<long>(c.dumpOffset),
                              dump.begin() + static_cast<long>(c.dumpOffset + c.fieldSize)));
    }
}

TEST(RackUnitTest, PutsTheSmpteSettingsIntoTheBulkDump)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    const Bytes smpte = Rack({0x02, 0x0D, 0x00, 0x03, 0x1A, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14,
                              0x05, 0x06, 0x07});
    Send(unit, smpte);
    const Bytes dump = Ask(unit, Rack({0x02, 0x30, 0x00}));
    ASSERT_EQ(585u, dump.size());
    // The settings go into the dump in two runs: message bytes 7 to 13 to 570 to 576, and bytes 18
    // to 20 to 581 to 583. The four bytes between them, 0x11 to 0x14, are not compared here.
    EXPECT_BYTES_EQ(Bytes(smpte.begin() + 7, smpte.begin() + 14), Bytes(dump.begin() + 570, dump.begin() + 577));
    EXPECT_BYTES_EQ(Bytes(smpte.begin() + 18, smpte.begin() + 21), Bytes(dump.begin() + 581, dump.begin() + 584));
    EXPECT_EQ(0xF7, dump[584]);
}

TEST(RackUnitTest, StoresEveryWriteSoThatTheNextRequestReturnsIt)
{
    struct Case {
        const char* what;
        RackUnitType type;
        Bytes write;
        Bytes request;
        Bytes expected;
        size_t replyIndex = 0; // of the reply that carries the stored value
    };
    Bytes sync = RackSized(0x02, 0x0F, 58);
    // Each byte holds its own position, so a value stored in the wrong place cannot go unnoticed.
    // The largest is 56, which is valid SysEx data.
    for (size_t i = 6; i < 57; ++i)
        sync[i] = static_cast<uint8_t>(i);
    Bytes syncStored = sync;
    for (size_t i : {6u, 7u, 8u, 54u, 55u, 56u})
        syncStored[i] = 0; // the unit holds these bytes as zero
    Bytes pedal = RackSized(0x07, 0x32, 212);
    for (size_t i = 6; i < 211; ++i)
        pedal[i] = static_cast<uint8_t>(i & 0x7F);
    Bytes triggers = RackSized(0x07, 0x30, 57);
    for (size_t i = 8; i < 56; ++i)
        triggers[i] = static_cast<uint8_t>(i);
    Bytes curve = RackSized(0x07, 0x16, 137);
    // Selects pedal B, whose curve is the last of the eight replies; the case below therefore
    // looks at reply index 7.
    curve[6] = 0x01;
    for (size_t i = 8; i < 136; ++i)
        curve[i] = static_cast<uint8_t>(135 - i);
    const Bytes smpte = Rack({0x02, 0x0D, 0x00, 0x03, 0x1A, 0x0A, 0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14,
                              0x05, 0x06, 0x07});
    // A write has 0x01 in the byte where the request has 0x20 and the reply 0x00; the expected
    // message differs from this one only there.
    const Bytes uniqueIDWrite = Rack({0x20, 0x05, 0x02, 0x01, 0x55, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05});

    // Most cases expect the write back byte for byte. The global parameters do not: their last
    // data byte is the modified flag, which the unit keeps itself, so a written 1 is read back as
    // 0.
    const std::vector<Case> cases{
        {"SMPTE settings", RackUnitType::kMidi8, smpte, Rack({0x02, 0x1D, 0x00}), smpte},
        {"sync settings", RackUnitType::kSync, sync, Rack({0x02, 0x1F, 0x00, 0x00}), syncStored},
        {"port-2 routing", RackUnitType::kSync, Rack({0x02, 0x0B, 0x02, 0x01, 0x7F, 0x40}),
         Rack({0x02, 0x1B, 0x02}), Rack({0x02, 0x0B, 0x02, 0x01, 0x7F, 0x40})},
        {"global parameters, modified flag the unit's own", RackUnitType::kMidi8,
         Rack({0x02, 0x0C, 0x00, 0x01, 0x04, 0x15, 0x30, 0x00, 0x02, 0x03, 0x02, 0x05, 0x01}),
         Rack({0x02, 0x1C, 0x00}),
         Rack({0x02, 0x0C, 0x00, 0x01, 0x04, 0x15, 0x30, 0x00, 0x02, 0x03, 0x02, 0x05, 0x00})},
        {"type-2 pedal", RackUnitType::kMidi6, pedal, Rack({0x07, 0x33, 0x00, 0x00}), pedal},
        {"preset triggers", RackUnitType::kMidi8, triggers, Rack({0x07, 0x31, 0x00, 0x00}), triggers},
        {"unique id", RackUnitType::kMidi6, uniqueIDWrite, Rack({0x20, 0x05, 0x02, 0x20, 0x55}),
         Rack({0x20, 0x05, 0x02, 0x00, 0x55, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05})},
        {"knob record", RackUnitType::kSync,
         Rack({0x07, 0x17, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x02, 0x43, 0x10, 0x20}),
         Rack({0x07, 0x2D, 0x00, 0x00, 0x00}),
         Rack({0x07, 0x17, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x02, 0x43, 0x10, 0x20}), 2},
        {"pedal B curve", RackUnitType::kSync, curve, Rack({0x07, 0x2D, 0x00, 0x00, 0x00}), curve, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RackUnit unit(c.type, TestIdentity());
        EXPECT_TRUE(Send(unit, c.write).empty()); // writes are never echoed
        const auto replies = Send(unit, c.request);
        // Stops the case before a missing reply is indexed.
        ASSERT_LT(c.replyIndex, replies.size());
        EXPECT_BYTES_EQ(c.expected, replies[c.replyIndex]);
        EXPECT_EQ(0u, unit.protocolViolations());
    }
}

TEST(RackUnitTest, AnswersPatchRequestsWithTheStoredTriggersOfEachSetup)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    Bytes patch = RackSized(0x07, 0x27, 32);
    // A patch names its setup twice, at bytes 8 and 21, and is taken only when both agree.
    patch[8] = 3;
    patch[21] = 3;
    patch[28] = 0x01;
    patch[29] = 0x22;
    patch[30] = 0x05;
    Bytes mismatched = patch;
    mismatched[8] = 4;
    mismatched[21] = 5;
    Send(unit, patch);
    Send(unit, mismatched); // names two different setups: not taken
    // One request brings the patches of all eight setups in order, so setup k is reply k - 1.
    const auto replies = Send(unit, Rack({0x07, 0x2F, 0x00, 0x00, 0x00}));
    ASSERT_EQ(8u, replies.size());
    for (uint8_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        Bytes expected = RackSized(0x07, 0x27, 32);
        expected[8] = k;
        expected[21] = k;
        // Setup 3 alone carries the three trigger bytes. Had the mismatched patch been taken, they
        // would show up in the reply for setup 4 or 5 as well.
        if (k == 3) {
            std::copy(patch.begin() + 28, patch.begin() + 31, expected.begin() + 28);
        }
        EXPECT_BYTES_EQ(expected, replies[k - 1]);
    }
}

TEST(RackUnitTest, SavesTheWorkingCopyUnderANameAndLoadsSetupsOnActivation)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    const Bytes modifiedSmpte =
        Rack({0x02, 0x0D, 0x00, 0x03, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Send(unit, modifiedSmpte);
    // Byte 16 is the last data byte of the 18-byte global parameters reply and holds the modified
    // flag.
    EXPECT_EQ(0x01, Ask(unit, Rack({0x02, 0x1C, 0x00}))[16]) << "an edit marks the working copy modified";

    // The message that answers a name request is also the save command: it stores the working copy
    // as setup 3 and names it.
    Bytes save = NameReply(3, "Drums");
    EXPECT_TRUE(Send(unit, save).empty());
    EXPECT_EQ(0x00, Ask(unit, Rack({0x02, 0x1C, 0x00}))[16]) << "saving clears the modified flag";
    EXPECT_BYTES_EQ(NameReply(3, "Drums"), Ask(unit, Rack({0x07, 0x28, 0x00, 0x00, 0x03})));

    // A MIDI interface confirms the activation; the unit then holds setup 1's settings.
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x01}), Ask(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x01})));
    // Factory values here show that the edit went into setup 3 only and that activating setup 1
    // replaced the working copy.
    EXPECT_BYTES_EQ(FactorySmpte(), Ask(unit, Rack({0x02, 0x1D, 0x00})));
    Send(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x03}));
    // The edited settings come back with setup 3, so saving kept the contents and not just the
    // name.
    EXPECT_BYTES_EQ(modifiedSmpte, Ask(unit, Rack({0x02, 0x1D, 0x00})));
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x03}), Ask(unit, Rack({0x07, 0x21, 0x00, 0x00, 0x00})));

    // Factory presets load but cannot be overwritten; unknown numbers change nothing.
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x0B}), Ask(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x0B})));
    // Setups 1 to 8 can be saved to. Number 11 is the third factory preset, 11 - 8 = 3, and keeps
    // its name.
    EXPECT_TRUE(Send(unit, NameReply(11, "Mine")).empty());
    EXPECT_BYTES_EQ(NameReply(11, "Factory 3"), Ask(unit, Rack({0x07, 0x28, 0x00, 0x00, 0x0B})));
    // 0x11 is 17, one past the last preset; the unit neither confirms it nor leaves setup 11.
    EXPECT_TRUE(Send(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x11})).empty());
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x0B}), Ask(unit, Rack({0x07, 0x21, 0x00, 0x00, 0x00})));

    // A modifier name (name kind 1) is not a save.
    Bytes modifier = NameReply(3, "Other");
    // Byte 9 is the name kind; with 1 there the unit must not rename setup 3.
    modifier[9] = 0x01;
    Send(unit, modifier);
    EXPECT_BYTES_EQ(NameReply(3, "Drums"), Ask(unit, Rack({0x07, 0x28, 0x00, 0x00, 0x03})));
}

TEST(RackUnitTest, SyncUnitDoesNotConfirmAnActivationButAnswersTheCurrentSetupRequest)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    // The MIDI interfaces confirm this same message, so a console cannot wait for a confirmation
    // from every type and has to ask for the current setup here.
    EXPECT_TRUE(Send(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x04})).empty());
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x04}), Ask(unit, Rack({0x07, 0x21, 0x00, 0x00, 0x00})));
}

TEST(RackUnitTest, FactoryResetRestoresEverySettingAndClearsTheIdentityWord)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    const Bytes before = Ask(unit, Rack({0x02, 0x30, 0x00}));
    // Together these four messages change a cable map, a setup name, the global parameters and the
    // active setup, so each check after the reset has something to restore.
    Send(unit, Rack({0x02, 0x04, 0x00, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    Send(unit, NameReply(1, "Changed"));
    Send(unit, Rack({0x02, 0x0C, 0x00, 0x01, 0x04, 0x15, 0x30, 0x00, 0x02, 0x03, 0x02, 0x05, 0x01}));
    Send(unit, Rack({0x07, 0x22, 0x00, 0x00, 0x02}));

    EXPECT_TRUE(Send(unit, Rack({0x02, 0x0E, 0x00})).empty());

    EXPECT_BYTES_EQ(before, Ask(unit, Rack({0x02, 0x30, 0x00})));
    EXPECT_BYTES_EQ(NameReply(1, "Setup 1"), Ask(unit, Rack({0x07, 0x28, 0x00, 0x00, 0x01})));
    EXPECT_BYTES_EQ(Rack({0x07, 0x22, 0x00, 0x00, 0x01}), Ask(unit, Rack({0x07, 0x21, 0x00, 0x00, 0x00})));
    EXPECT_BYTES_EQ(Rack({0x02, 0x0C, 0x00, 0x00, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00}),
                    Ask(unit, Rack({0x02, 0x1C, 0x00})));
    // The identity word comes back as five zero groups, while the box number 0x05 in the header is
    // unchanged: the reset clears the word but not the address.
    EXPECT_BYTES_EQ(Rack({0x20, 0x05, 0x02, 0x00, 0x55, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}),
                    Ask(unit, Rack({0x20, 0x05, 0x02, 0x20, 0x55})));
    // The console's write two seconds later gives the word back.
    Send(unit, Rack({0x20, 0x05, 0x02, 0x01, 0x55, 0x01, 0x78, 0x2C, 0x51, 0x11, 0x01}));
    EXPECT_EQ(0x12345678u, unit.memory().identity().identityWord);
}

TEST(RackUnitTest, AnswersFamilyTwentyOnlyForItsOwnBox)
{
    RackUnit unit(RackUnitType::kMidi6, TestIdentity());
    // The box number follows the family byte. This unit is box 5; the refresh test above shows
    // that it answers to 0x7F as well.
    EXPECT_BYTES_EQ(Rack({0x20, 0x05, 0x02, 0x00, 0x50, 0x00, 0x05}), Ask(unit, Rack({0x20, 0x05, 0x02, 0x20, 0x50})));
    EXPECT_TRUE(Send(unit, Rack({0x20, 0x06, 0x02, 0x20, 0x55})).empty());
    Send(unit, Rack({0x20, 0x06, 0x02, 0x01, 0x55, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05}));
    // The write addressed to box 6 must leave this unit's word as it was.
    EXPECT_EQ(0x12345678u, unit.memory().identity().identityWord);
}

TEST(RackUnitTest, MachineControlStoresWritesReadsThemBackAndNeverAnswersAWrite)
{
    struct Case {
        const char* what;
        Bytes write;
        Bytes read;
        Bytes expected;
    };
    // In a write, the count of 6 covers the field number and five time bytes; a read returns only
    // the first four of these. A locate puts its time into field 0x01. A message to 0x7F is
    // answered under the unit's own id 0x10, while 0x21 reaches a machine with an offset of its
    // own. A field that cannot be read gets a reply with 0x42 and the field number.
    const std::vector<Case> cases{
        {"locate point 7", {0xF0, 0x7F, 0x10, 0x06, 0x40, 0x06, 0x0F, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7},
         {0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x0F, 0xF7},
         {0xF0, 0x7F, 0x10, 0x07, 0x0F, 0x01, 0x02, 0x03, 0x04, 0xF7}},
        // Writing the requested offset must stay unanswered: the console
        // writes back every offset response it receives.
        {"requested offset", {0xF0, 0x7F, 0x10, 0x06, 0x40, 0x06, 0x03, 0x21, 0x02, 0x03, 0x44, 0x00, 0xF7},
         {0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x03, 0xF7},
         {0xF0, 0x7F, 0x10, 0x07, 0x03, 0x21, 0x02, 0x03, 0x44, 0xF7}},
        {"locate to a time", {0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x01, 0x01, 0x00, 0x10, 0x05, 0x00, 0xF7},
         {0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x01, 0xF7},
         {0xF0, 0x7F, 0x10, 0x07, 0x01, 0x01, 0x00, 0x10, 0x05, 0xF7}},
        {"addressed to all devices", {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x06, 0x08, 0x05, 0x06, 0x07, 0x08, 0x00, 0xF7},
         {0xF0, 0x7F, 0x7F, 0x06, 0x42, 0x01, 0x08, 0xF7},
         {0xF0, 0x7F, 0x10, 0x07, 0x08, 0x05, 0x06, 0x07, 0x08, 0xF7}},
        {"offset of machine 1", {0xF0, 0x7F, 0x21, 0x06, 0x40, 0x06, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF7},
         {0xF0, 0x7F, 0x21, 0x06, 0x42, 0x01, 0x03, 0xF7},
         {0xF0, 0x7F, 0x21, 0x07, 0x03, 0x01, 0x00, 0x00, 0x00, 0xF7}},
        {"unreadable field", {0xF0, 0x7F, 0x10, 0x06, 0x40, 0x03, 0x4C, 0x01, 0x01, 0xF7},
         {0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x4C, 0xF7}, {0xF0, 0x7F, 0x10, 0x07, 0x42, 0x4C, 0xF7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RackUnit unit(RackUnitType::kSync, TestIdentity());
        EXPECT_TRUE(Send(unit, c.write).empty());
        EXPECT_BYTES_EQ(c.expected, Ask(unit, c.read));
    }
}

TEST(RackUnitTest, LocatesToARegisterWhateverTheCountByteSays)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    // Puts a time into register 0x0A, which the locate below names in place of a time.
    Send(unit, Bytes{0xF0, 0x7F, 0x10, 0x06, 0x40, 0x06, 0x0A, 0x00, 0x00, 0x16, 0x05, 0x00, 0xF7});
    // The console says six bytes follow but sends two.
    Send(unit, Bytes{0xF0, 0x7F, 0x10, 0x06, 0x44, 0x06, 0x00, 0x0A, 0xF7});
    // Field 0x01 now holds the time copied from register 0x0A, so the unit went by the bytes that
    // arrived and not by their count.
    EXPECT_BYTES_EQ((Bytes{0xF0, 0x7F, 0x10, 0x07, 0x01, 0x00, 0x00, 0x16, 0x05, 0xF7}),
                    Ask(unit, Bytes{0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x01, 0xF7}));
    // A reference into the unit's live memory, so the messages sent after it show through without
    // fetching it again.
    const auto& control = unit.memory().machineControl();
    Send(unit, Bytes{0xF0, 0x7F, 0x10, 0x06, 0x09, 0xF7});
    EXPECT_EQ(0x09, control.lastTransportCommand);
    // Id 0x20 is the first machine of the chain, found at machines[0]. The two bytes after the
    // count go into its recordReady in order.
    Send(unit, Bytes{0xF0, 0x7F, 0x20, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x20, 0x01, 0xF7});
    EXPECT_EQ(0x20, control.machines[0].recordReady[0]);
    EXPECT_EQ(0x01, control.machines[0].recordReady[1]);
    // Machine ids beyond the chain answer nothing.
    EXPECT_TRUE(Send(unit, Bytes{0xF0, 0x7F, 0x22, 0x06, 0x42, 0x01, 0x03, 0xF7}).empty());
}

TEST(RackUnitTest, RefusesMessagesOfTheWrongSizeWithoutAnswering)
{
    struct Case {
        const char* what;
        RackUnitType type;
        Bytes message;
    };
    // One byte over the limit of 46 for a knob record; the pedal record below is one byte under
    // its minimum of 8.
    Bytes longKnob = RackSized(0x07, 0x17, 47);
    Bytes shortPedal = RackSized(0x07, 0x15, 7);
    const std::vector<Case> cases{
        {"global parameters request one byte short", RackUnitType::kMidi8, Rack({0x02, 0x1C})},
        {"SMPTE write one byte short", RackUnitType::kMidi8, RackSized(0x02, 0x0D, 21)},
        {"name request one byte long", RackUnitType::kMidi8, Rack({0x07, 0x28, 0x00, 0x00, 0x01, 0x00})},
        {"unique id write cut short", RackUnitType::kMidi6, Rack({0x20, 0x05, 0x02, 0x01, 0x55, 0x01, 0x01})},
        {"knob record above 46 bytes", RackUnitType::kSync, longKnob},
        {"pedal record below 8 bytes", RackUnitType::kSync, shortPedal},
        {"unknown family-02 command", RackUnitType::kMidi8, Rack({0x02, 0x40, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RackUnit unit(c.type, TestIdentity());
        // This well-formed request is not counted as a violation, so the single one expected below
        // belongs to the spoiled message.
        const Bytes globalsBefore = Ask(unit, Rack({0x02, 0x1C, 0x00}));
        EXPECT_TRUE(Send(unit, c.message).empty());
        EXPECT_EQ(1u, unit.protocolViolations());
        // An unchanged answer shows both that nothing was stored and that the unit still replies
        // after a refusal.
        EXPECT_BYTES_EQ(globalsBefore, Ask(unit, Rack({0x02, 0x1C, 0x00})));
    }
}

TEST(RackUnitTest, IgnoresRequestsForFeaturesItsTypeLacks)
{
    RackUnit midi(RackUnitType::kMidi8, TestIdentity());
    // Knob records and patches belong to the sync unit, the type-2 pedal and preset triggers to
    // the MIDI interfaces. Each unit stays silent when asked for what the other has.
    EXPECT_TRUE(Send(midi, Rack({0x07, 0x2D, 0x00, 0x00, 0x00})).empty());
    EXPECT_TRUE(Send(midi, Rack({0x07, 0x2F, 0x00, 0x00, 0x00})).empty());
    RackUnit sync(RackUnitType::kSync, TestIdentity());
    EXPECT_TRUE(Send(sync, Rack({0x07, 0x33, 0x00, 0x00})).empty());
    EXPECT_TRUE(Send(sync, Rack({0x07, 0x31, 0x00, 0x00})).empty());
}

TEST(RackUnitTest, SendsItsSyncStatusOncePerSecond)
{
    RackUnit unit(RackUnitType::kMidi8, TestIdentity());
    const Bytes status = RackSized(0x02, 0x50, 21);
    // The argument is a time in nanoseconds. The first tick reports at once, whatever its value;
    // 0.9 seconds later is too early, and exactly one second later is enough.
    const auto first = unit.tick(5'000'000'000);
    ASSERT_EQ(1u, first.size());
    EXPECT_BYTES_EQ(status, first.front());
    EXPECT_TRUE(unit.tick(5'900'000'000).empty());
    EXPECT_EQ(1u, unit.tick(6'000'000'000).size());
}

TEST(RackUnitTest, SendsTimeCodeAsEightQuarterFramesLowNibbleFirst)
{
    RackUnit unit(RackUnitType::kSync, TestIdentity());
    // 23:59:58:29 at 30 fps (rate code 3).
    const std::vector<Bytes> expected{{0xF1, 0x0D}, {0xF1, 0x11}, {0xF1, 0x2A}, {0xF1, 0x33},
                                      {0xF1, 0x4B}, {0xF1, 0x53}, {0xF1, 0x67}, {0xF1, 0x77}};
    // The upper half of each data byte is the piece number, the lower half four bits of the time.
    // 29 frames are 0x1D, so D goes out first as 0x0D and then 1 as 0x11. The last piece joins the
    // top bit of the hour, 1, with the rate code shifted left by one, 3 * 2 = 6, which makes 7 and
    // the byte 0x77.
    const auto pieces = unit.timeCodeQuarterFrames(23, 59, 58, 29, 3);
    ASSERT_EQ(expected.size(), pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
        EXPECT_BYTES_EQ(expected[i], pieces[i]) << "piece " << i;
    EXPECT_BYTES_EQ(RackSized(0x02, 0x50, 21), unit.syncStatusReport().at(0));

    // A budget of 0 takes effect when the unit next tries to send, so the request below is there
    // to provoke a reply and bring the unit down.
    unit.faults().unplugAfterBytes = 0;
    const Bytes request = RackSized(0x02, 0x1C, 8);
    unit.receiveControl(request.data(), request.size());
    EXPECT_TRUE(unit.timeCodeQuarterFrames(1, 2, 3, 4, 0).empty()) << "an unplugged unit sends nothing";
    EXPECT_TRUE(unit.syncStatusReport().empty());
}

TEST(RackUnitTest, KeepsWhatReachesItsMidiPorts)
{
    RackUnit unit(RackUnitType::kMidi6, TestIdentity());
    const Bytes note{0x90, 0x3C, 0x40};
    // Ports count from 1, which makes 6 the last output of this type; bytes for port 7 are dropped
    // and not kept anywhere else.
    unit.receiveMidiPort(6, note.data(), note.size());
    unit.receiveMidiPort(7, note.data(), note.size()); // a type-6 unit has six outputs
    EXPECT_BYTES_EQ(note, unit.midiOutJack(6));
    EXPECT_TRUE(unit.midiOutJack(7).empty());
}

TEST(RackUnitTest, EveryReplyIsOneFramedSysExOfDataBytes)
{
    // Not every type answers every request; what a type does answer must be well framed.
    const std::vector<Bytes> requests{
        kIdentityRequest,
        Rack({0x07, 0x28, 0x00, 0x00, 0x01}),
        Rack({0x20, 0x7F, 0x02, 0x20, 0x50}),
        Rack({0x20, 0x05, 0x02, 0x20, 0x55}),
        Rack({0x07, 0x21, 0x00, 0x00, 0x00}),
        Rack({0x07, 0x2D, 0x00, 0x00, 0x00}),
        Rack({0x07, 0x33, 0x00, 0x00}),
        Rack({0x07, 0x2F, 0x00, 0x00, 0x00}),
        Rack({0x07, 0x31, 0x00, 0x00}),
        Rack({0x02, 0x1B, 0x02}),
        Rack({0x02, 0x30, 0x00}),
        Rack({0x02, 0x1B, 0x00}),
        Rack({0x02, 0x1C, 0x00}),
        Rack({0x07, 0x26, 0x00, 0x00}),
        Rack({0x02, 0x1D, 0x00}),
        Rack({0x02, 0x1F, 0x00, 0x00}),
        Bytes{0xF0, 0x7F, 0x10, 0x06, 0x42, 0x01, 0x03, 0xF7},
    };
    for (RackUnitType type : {RackUnitType::kSync, RackUnitType::kMidi8, RackUnitType::kMidi6}) {
        RackUnit unit(type, TestIdentity());
        size_t replyCount = 0;
        for (const Bytes& request : requests) {
            for (const Bytes& reply : Send(unit, request)) {
                SCOPED_TRACE(testing_helpers::HexAround(reply, 0));
                ++replyCount;
                ASSERT_GE(reply.size(), 6u);
                EXPECT_EQ(0xF0, reply.front());
                EXPECT_EQ(0xF7, reply.back());
                // A byte of 0x80 or more between F0 and F7 would be read as a status byte and
                // break the SysEx apart.
                EXPECT_TRUE(std::all_of(reply.begin() + 1, reply.end() - 1, [](uint8_t b) { return b < 0x80; }));
            }
        }
        // Without a minimum, a unit that stayed silent would pass, since the checks above run only
        // for replies that arrive.
        EXPECT_GE(replyCount, 15u);
    }
}
