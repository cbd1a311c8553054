/*
 * Checks how the SMPTE engine provider turns stored message bytes into settings, announces
 * received changes and sends edits to the unit. EngineRecorder writes each listener call down as a
 * "name=value" string, so order and values are compared together. EngineUnitTest works on the
 * image of an unopened mediator, writing bytes straight into it and then calling getters or update
 * methods. EngineOnlineTest starts from a completed refresh of an emulated unit and also examines
 * the messages sent. In both, the mediator's current setup is the state that test and engine
 * share.
 */
#include "SMPTEEngineRZ.h"

#include "ByteCompare.h"
#include "MessageTestSupport.h"
#include "RackProviderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rack_provider_test;

namespace {

class EngineRecorder : public SMPTEEngineProvider::Listener {
public:
    void SmpteFrameFormatChanged(uint8_t v) override { Add("format", v); }
    void SmpteFreewheelChanged(uint8_t v) override { Add("freewheel", v); }
    void SmpteOutputVUSettingChanged(uint8_t v) override { Add("level", v); }
    void SmpteStartTimeChanged(SYNCCOUNT v) override { Add("start", v); }
    void SmpteOffsetChanged(SYNCCOUNT v) override { Add("offset", v); }
    void SyncTimebaseAddressChanged(uint8_t v) override { Add("timebase", v); }
    void SyncWordClockModeChanged(uint8_t v) override { Add("word clock mode", v); }
    void SyncWordClockOutputChanged(uint8_t v) override { Add("word clock output", v); }
    // The cable number becomes part of the name, so input 2 set to 3 reads "input 2=3".
    void SyncInputCableAttributeChanged(uint8_t c, uint8_t v) override { Add("input " + std::to_string(c), v); }
    void SyncOutputCableAttributeChanged(uint8_t c, uint8_t v) override { Add("output " + std::to_string(c), v); }
    // Carries no value, so it is recorded with 0; the same goes for the status call.
    void SyncAttributeChanged() override { Add("attributes", 0); }
    void SyncStillFrameSensitivityChanged(uint8_t v) override { Add("still frame", v); }
    void MMCDeviceIDChanged(uint8_t v) override { Add("mmc id", v); }
    void UpdateMTCTime(SYNCCOUNT v) override { Add("time", v); }
    void SyncStatusChanged() override { Add("status", 0); }

    // Taking a uint32_t makes the byte values print as numbers, and the widest arguments, the
    // SYNCCOUNT times, go through the same path.
    void Add(const std::string& name, uint32_t value) { calls.push_back(name + "=" + std::to_string(value)); }
    std::vector<std::string> calls;
};

// The image as a received SMPTE message leaves it: R copied over S with the
// owners of differing bytes marked.
void ReceiveSmpte(MIDIMediatorRZ& mediator, std::initializer_list<std::pair<size_t, uint8_t>> bytes)
{
    // Starts from the present image, so the listed positions are the only ones that can differ and
    // be marked by Copy.
    Bytes wire(mediator.current->smpte.Data(), mediator.current->smpte.Data() + SMPTEMsg::kSize);
    for (const auto& [position, value] : bytes)
        wire[position] = value;
    const SMPTEMsg received(wire.data(), wire.size());
    mediator.current->smpte.Copy(received);
}

class EngineUnitTest : public UnopenedProviderTest<SMPTEEngineRZ, EngineRecorder> {
protected:
    // A reference to the pointer, not a copy: it is bound while provider is still null and shows
    // the object once SetUp has created it.
    SMPTEEngineRZ*& engine = provider;
};

TEST_F(EngineUnitTest, GettersDecodeTheStoredBytes)
{
    SMPTEMsg& smpte = mediator->current->smpte;
    // The low three bits are the format and the bits above them the freewheel: 0x1B is 3 * 8 + 3,
    // hence 3 and 3.
    smpte.formatAndFreewheel = 0x1B;
    // The time fields carry extra high bits that the getter must drop: 0x61 gives hour 0x01, 0x7B
    // gives minute 0x3B and 0x3D gives frame 0x1D.
    smpte.startHours = 0x61; // rate bits above the hours
    smpte.startMinutes = 0x7B;
    smpte.startSeconds = 0x05;
    smpte.startFrames = 0x3D;
    EXPECT_EQ(engine->GetSmpteFrameFormat(), 3);
    EXPECT_EQ(engine->GetSmpteFreewheel(), 3);
    EXPECT_EQ(engine->GetSmpteStartTime(), MakeSyncCount(0x01, 0x3B, 0x05, 0x1D));
    // Codes and levels run in opposite directions in two groups: 4, 3 and 0 give 4 minus the code,
    // while 10 and 8 give 15 minus the code. Codes without a level, here 7 and 0x7F, read as 0.
    const struct {
        uint8_t code, level;
    } levels[] = {{4, 0}, {3, 1}, {0, 4}, {10, 5}, {8, 7}, {7, 0}, {0x7F, 0}};
    for (const auto& row : levels) {
        smpte.outputLevel = row.code;
        EXPECT_EQ(engine->GetSmpteOutputVUSetting(), row.level) << "code " << int(row.code);
    }
    // Four bytes hold one hexadecimal digit each, the highest first: 1, A, 0 and F (from 0x1F)
    // make 0x1A0F.
    mediator->syncStatus.measuredTimebase[0] = 0x01;
    mediator->syncStatus.measuredTimebase[1] = 0x0A;
    mediator->syncStatus.measuredTimebase[2] = 0x00;
    mediator->syncStatus.measuredTimebase[3] = 0x1F; // only the digit counts
    EXPECT_EQ(engine->GetSyncStatusMeasuredTimebase(), 0x1A0Fu);
    // The flags span two bytes, and the two bytes get different bits here so that a getter looking
    // in the wrong one is noticed.
    mediator->globalParameters.globalFlags[0] = 0x02;
    mediator->globalParameters.globalFlags[1] = 0x01;
    EXPECT_TRUE(engine->IsEnabledGlobalFlag(kGlobalFlagKeptOn));
    EXPECT_TRUE(engine->IsEnabledGlobalFlag(kGlobalFlagAlwaysSendAdat));
    EXPECT_FALSE(engine->IsEnabledGlobalFlag(kGlobalFlagAutoAdatDetection)) << "the first byte's bit 0";
    EXPECT_EQ(engine->GetSyncInputCableAttribute(40), 0) << "past the entries";
}

// The level is expected in each row as 4, the level of the stored code 0. Format and freewheel
// share byte 8, so a change there announces both. The rows build on one another: the image keeps
// the bytes of the rows before.
TEST_F(EngineUnitTest, AReceivedSmpteMessageAnnouncesWhatItsMarksSay)
{
    const struct {
        const char* what;
        std::initializer_list<std::pair<size_t, uint8_t>> bytes;
        std::vector<std::string> calls;
    } cases[] = {
        {"format and freewheel changed", {{8, 0x1A}}, {"format=2", "freewheel=3", "level=4"}},
        {"only the level is always announced", {{7, 3}}, {"level=4"}},
        {"a start time change comes as time code", {{10, 0x01}, {13, 0x05}},
         {"level=4", "time=" + std::to_string(MakeSyncCount(1, 0, 0, 5))}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        recorder.calls.clear();
        ReceiveSmpte(*mediator, row.bytes);
        engine->UpdateSmpte();
        // Without this the marks of one row would still be set in the next, and the format would
        // be announced again.
        mediator->current->smpte.ClearFieldChangedFlags();
        EXPECT_EQ(recorder.calls, row.calls);
    }
}

// Unlike the SMPTE update this one does not depend on marks: 44 calls come although a few bytes
// were set. Inputs take entries 2 to 17, outputs 18 to 41, then follow the attributes and the
// still-frame sensitivity.
TEST_F(EngineUnitTest, AReceivedSyncMessageAnnouncesEverySettingInOrder)
{
    SyncMsg& sync = mediator->current->sync;
    sync.timebaseAddress = 7;
    // Bit 3 is the word clock output and the low bits hold the mode. The output is announced as 1;
    // the mode is not among the calls.
    sync.wordClock = 0x0B;
    sync.inputCableAttributes[2] = 0x03;
    sync.outputCableAttributes[23] = 0x01;
    sync.stillFrameSensitivity = 90;
    engine->UpdateSyncMsg();
    ASSERT_EQ(recorder.calls.size(), 2u + 16 + 24 + 2);
    EXPECT_EQ(recorder.calls[0], "timebase=7");
    EXPECT_EQ(recorder.calls[1], "word clock output=1");
    EXPECT_EQ(recorder.calls[2 + 2], "input 2=3");
    EXPECT_EQ(recorder.calls[2 + 16 + 23], "output 23=1");
    EXPECT_EQ(recorder.calls[2 + 16 + 24], "attributes=0");
    EXPECT_EQ(recorder.calls.back(), "still frame=90");
}

TEST_F(EngineUnitTest, OnlyABoxZeroDumpReachesTheSmpteSettings)
{
    // The size passed is that of the body: 585 bytes less the 7 that frame it, namely four header
    // bytes, family, command and the closing F7.
    Bytes bytes = rack_test::ZeroFrame(kFamily02, family02::kBulkDump, 585 - 7);
    bytes[570] = 3;    // running
    bytes[571] = 0x2C; // freewheel 5, format 4
    bytes[572] = 10;   // level 5
    bytes[573] = 1;
    bytes[576] = 2;
    bytes[581] = 0x40;
    // Box 8 has to come first. Its check that the image is still zero would fail once the box-0
    // dump had been stored.
    for (uint8_t box : {uint8_t{8}, uint8_t{0}}) {
        bytes[6] = box;
        BulkDump dump(bytes.data(), bytes.size());
        recorder.calls.clear();
        engine->Update(&dump);
        if (box == 8) {
            EXPECT_TRUE(recorder.calls.empty());
            EXPECT_EQ(mediator->current->smpte.formatAndFreewheel.Get(), 0);
            continue;
        }
        // From a dump the start time arrives as "start", whereas a received SMPTE message reports
        // it as "time". The running state is stored without a call.
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"format=4", "freewheel=5", "level=5",
                                                            "start=" + std::to_string(MakeSyncCount(1, 0, 0, 2))}));
        EXPECT_EQ(engine->GetSmpteStripeState(), kSmpteStriping);
        // Byte 581 holds the topmost 8 of the 24 routing bits, so 0x40 becomes 0x400000.
        EXPECT_EQ(mediator->current->smpte.mtcRouting.Get(), 0x400000u);
        EXPECT_TRUE(mediator->current->smpte.IsDirty());
    }
}

// ---------------------------------------------------------------------------
// Against an emulated unit.
// ---------------------------------------------------------------------------

class EngineOnlineTest : public OnlineRackTest {
protected:
    // The recorder is attached after Start has read the unit, so the refresh leaves no calls in
    // it.
    void SetUp() override
    {
        Start(hardware::RackUnitType::kMidi8);
        engine = new SMPTEEngineRZ(mediator);
        recorder.DependUpon(engine);
    }
    // Undoes SetUp in reverse: the engine is let go before the base class tears down the mediator
    // it was built on.
    void TearDown() override
    {
        recorder.CancelDepandancy(engine);
        engine->RemoveReference();
        OnlineRackTest::TearDown();
    }
    // Hands the message straight to the mediator without passing through the unit. The parameter
    // is a copy because HandleSysExMsg takes a writable pointer.
    void Receive(Bytes bytes) { mediator->HandleSysExMsg(bytes.data(), static_cast<uint32_t>(bytes.size())); }

    SMPTEEngineRZ* engine = nullptr;
    EngineRecorder recorder;
};

// The rows run in order against one image, and some rely on it. Format 2 turns 0x1B into 0x1A, and
// freewheel 5 then makes it 0x2A. Likewise word clock mode 3 turns 0x08 into 0x0B, and switching
// the output off leaves 0x03. A new row must fit the values left by those above it.
TEST_F(EngineOnlineTest, SettersSendTheirWholeMessageOnceAndNothingForTheStoredValue)
{
    // Known starting values, each different from what the rows set.
    SMPTEMsg& smpte = mediator->current->smpte;
    SyncMsg& sync = mediator->current->sync;
    smpte.formatAndFreewheel = 0x1B;
    smpte.outputLevel = 0;
    smpte.stripeState = 1;
    mediator->globalParameters.mmcDeviceID = 0;
    mediator->globalParameters.globalFlags[1] = 0;
    sync.timebaseAddress = 0;
    sync.wordClock = 0x08;
    sync.inputCableAttributes[15] = 0;
    sync.outputCableAttributes[23] = 0;
    sync.syncAttributes = 0;
    sync.stillFrameSensitivity = 0;
    const struct {
        const char* what;
        std::function<void()> set;
        SentShape shape;
        // Index into the whole sent message, header included. Input attribute 15 is at 11 + 15 =
        // 26 and output attribute 23 at 27 + 23 = 50.
        size_t position;
        uint8_t stored;
        std::vector<std::string> calls;
        // Set for the stripe state and the start time, which go out even if the value is already
        // stored. The other setters compare first and stay silent.
        bool sendsAgain;
    } cases[] = {
        {"frame format", [&] { engine->SetSmpteFrameFormat(2); }, {2, 0x0D, 22}, 8, 0x1A, {"format=2"}, false},
        {"freewheel", [&] { engine->SetSmpteFreewheel(5); }, {2, 0x0D, 22}, 8, 0x2A, {"freewheel=5"}, false},
        {"output level", [&] { engine->SetSmpteOutputVUSetting(0); }, {2, 0x0D, 22}, 9, 4, {"level=0"}, false},
        {"stripe state", [&] { engine->SetSmpteStripeState(kSmpteStriping); }, {2, 0x0D, 22}, 7, 3, {}, true},
        {"start time", [&] { engine->SetSmpteStartTime(MakeSyncCount(1, 2, 3, 4)); }, {2, 0x0D, 22}, 13, 4,
         {"start=" + std::to_string(MakeSyncCount(1, 2, 3, 4))}, true},
        {"MMC id", [&] { engine->SetMMCDeviceID(0x11); }, {2, 0x0C, 18}, 9, 0x11, {"mmc id=17"}, false},
        {"timebase", [&] { engine->SetSyncTimebaseAddress(9); }, {2, 0x0F, 58}, 9, 9, {"timebase=9"}, false},
        {"word clock mode keeps the output", [&] { engine->SetSyncWordClockMode(3); }, {2, 0x0F, 58}, 10, 0x0B, {},
         false},
        {"word clock output", [&] { engine->SetSyncWordClockOutput(0); }, {2, 0x0F, 58}, 10, 0x03,
         {"word clock output=0"}, false},
        {"input attribute", [&] { engine->SetSyncInputCableAttribute(15, 2); }, {2, 0x0F, 58}, 26, 2,
         {"input 15=2"}, false},
        {"output attribute", [&] { engine->SetSyncOutputCableAttribute(23, 1); }, {2, 0x0F, 58}, 50, 1,
         {"output 23=1"}, false},
        {"sync attribute", [&] { engine->EnableSyncAttribute(kSyncAttributeWordClockNotVideoLocked, true); },
         {2, 0x0F, 58}, 51, 0x08, {"attributes=0"}, false},
        {"still frame", [&] { engine->SetSyncStillFrameSensitivity(100); }, {2, 0x0F, 58}, 52, 100,
         {"still frame=100"}, false},
        {"second option byte", [&] { engine->EnableGlobalFlag(kGlobalFlagAlwaysSendAdat, true); }, {2, 0x0C, 18}, 15,
         0x01, {}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ForgetSent();
        recorder.calls.clear();
        row.set();
        // Sent runs on a little after the first message, so a setter that sent twice would fail
        // the shape check on the count.
        std::vector<Bytes> sent = Sent(1);
        ASSERT_TRUE(HasShapes(sent, {row.shape}));
        EXPECT_EQ(sent[0][row.position], row.stored);
        EXPECT_EQ(recorder.calls, row.calls);
        row.set();
        // With a count of 0 this still runs the loop for a short while, giving an unwanted message
        // time to appear.
        EXPECT_EQ(Sent(row.sendsAgain ? 1 : 0).size(), row.sendsAgain ? 1u : 0u) << "the same value again";
    }
    // Reads the unit's own memory, which shows that the messages were accepted there and not
    // merely well formed.
    WithUnit([](hardware::RackUnit& unit) {
        EXPECT_EQ(unit.memory().active().smpte[8], 0x2A);
        EXPECT_EQ(unit.memory().active().sync[52], 100);
        EXPECT_EQ(unit.memory().mmcDeviceID(), 0x11);
        EXPECT_EQ(unit.protocolViolations(), 0u);
    });
}

// Levels end at 7 and input cables at 15, so 8, 200 and cable 16 must be dropped without a message
// or a call. The chain offset is valid but is just stored in the image.
TEST_F(EngineOnlineTest, LevelsWithoutACodeAndTheChainOffsetSendNothing)
{
    engine->SetSmpteOutputVUSetting(8);
    engine->SetSmpteOutputVUSetting(200);
    engine->SetEntireAdatChainOffset(5);
    engine->SetSyncInputCableAttribute(16, 1);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_TRUE(recorder.calls.empty());
    // Flipping the lowest bit guarantees a value other than the stored one; an equal value would
    // send nothing.
    engine->SetSyncTimebaseAddress(static_cast<uint8_t>(engine->GetSyncTimebaseAddress() ^ 1));
    const std::vector<Bytes> sent = Sent(1);
    ASSERT_TRUE(HasShapes(sent, {{2, 0x0F, 58}}));
    EXPECT_EQ(sent[0][53], 5) << "the chain offset rides along";
}

TEST_F(EngineOnlineTest, TheOffsetGoesToTheRequestedOffsetRegisterWithTheRateBits)
{
    const uint8_t id = mediator->globalParameters.mmcDeviceID.Get();
    const struct {
        uint8_t format;
        SYNCCOUNT offset;
        Bytes body;
    } cases[] = {
        {kSmpte25, MakeSyncCount(1, 2, 3, 0x44), {0x40, 0x06, 0x03, 0x21, 0x02, 0x03, 0x44, 0x00}},
        {kSmpte2997NonDrop, MakeSyncCount(1, 2, 3, 0x44), {0x40, 0x06, 0x03, 0x61, 0x02, 0x03, 0x44, 0x00}},
        {kSmpte24, MakeSyncCount(0xFF, 0xFF, 0xFF, 0xFF), {0x40, 0x06, 0x03, 0x1F, 0x3F, 0x3F, 0x5F, 0x00}},
    };
    for (const auto& row : cases) {
        // Written into the image directly, because the setter would send an SMPTE message of its
        // own and upset the count below.
        mediator->current->smpte.formatAndFreewheel = row.format;
        engine->SetSmpteOffset(row.offset);
        Bytes expected = {0xF0, 0x7F, id, 0x06};
        expected.insert(expected.end(), row.body.begin(), row.body.end());
        expected.push_back(0xF7);
        const std::vector<Bytes> sent = Sent(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_BYTES_EQ(expected, sent[0]);
        // The getter returns the offset as it was set, even where the message carried masked
        // bytes.
        EXPECT_EQ(engine->GetSmpteOffset(), row.offset);
    }
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(EngineOnlineTest, ReceivedStatusAndParametersCauseOnlyTheirFollowUps)
{
    ForgetSent();
    Bytes status = rack_test::ZeroFrame(kFamily02, family02::kSyncStatus, 21 - 7);
    const struct {
        uint8_t flags;
        size_t requests;
    } steps[] = {{0x00, 0}, {0x02, 1}, {0x03, 0}, {0x01, 1}};
    for (const auto& step : steps) {
        status[11] = step.flags;
        recorder.calls.clear();
        Receive(status);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"status=0"});
        const std::vector<Bytes> sent = Sent(step.requests);
        EXPECT_TRUE(HasShapes(sent, std::vector<SentShape>(step.requests, {2, 0x1D, 8}))) << int(step.flags);
    }

    Bytes global(mediator->globalParameters.Data(), mediator->globalParameters.Data() + 18);
    // Clears the kept-on option (0x02) in an otherwise unchanged message, as if the unit had
    // reported it switched off.
    global[14] = 0x00;
    Receive(global);
    std::vector<Bytes> sent = Sent(1);
    ASSERT_TRUE(HasShapes(sent, {{2, 0x0C, 18}}));
    EXPECT_EQ(sent[0][14], 0x02) << "the option is switched back on";
    // Feeds the correction back as the unit's report. If it caused another message, mediator and
    // unit could go on answering each other without end.
    Receive(sent[0]);
    EXPECT_TRUE(Sent(0).empty()) << "with the option on nothing goes back";
}

// Both requests depend on dataCurrent of the active setup. The same calls are made twice, with
// just that flag changed in between.
TEST_F(EngineOnlineTest, RequestsGoOutOnlyWhileTheActiveSetupIsCurrent)
{
    ASSERT_TRUE(mediator->current->dataCurrent);
    engine->RequestGlobalParms();
    engine->CheckStripeMode();
    EXPECT_TRUE(HasShapes(Sent(2), {{2, 0x1C, 8}, {2, 0x1D, 8}}));
    mediator->current->dataCurrent = false;
    engine->RequestGlobalParms();
    engine->CheckStripeMode();
    EXPECT_TRUE(Sent(0).empty());
}

} // namespace
