/*
 * Checks that a broadcast naming a member function of a nested listener interface calls just the
 * dependents that implement that interface, and that the broadcast's argument converts to the type
 * the listener takes. Each test makes a bare provider, attaches recording listeners with
 * DependUpon, broadcasts, and then compares what was recorded. No mediator or MIDI service is
 * involved, so a failure here points at the interfaces or the broadcast itself.
 */
#include "MediatorRZListeners.h"

#include "Family02Messages.h"
#include "ProviderInterfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the mediator: a provider that reaches its listeners through
// the nested interfaces.
class FakeMediator : public EZProvider, public MediatorRZListeners {};

// Implements two of the interfaces through one dependent.
class EngineSide : public FakeMediator::SmpteMsgListener, public FakeMediator::BulkDumpListener {
public:
    void UpdateSmpte() override { calls.push_back("smpte"); }
    void UpdateMTCTime(SYNCCOUNT time) override { calls.push_back("mtc " + std::to_string(time)); }
    // Records the box number as well, which shows that the dump arrives with its contents
    // readable.
    void Update(BulkDump* dump) override { calls.push_back("dump " + std::to_string(dump->boxID.Get())); }

    std::vector<std::string> calls;
};

class TickSide : public FakeMediator::DataIsCurrentListener {
public:
    void AsyncronousOperationMsg(uint32_t code) override { codes.push_back(code); }
    std::vector<uint32_t> codes;
};

// Both listeners depend on the same provider, yet each must record only calls of its own
// interfaces. The engine's list is compared in order, so the time has to arrive before the plain
// SMPTE update.
TEST(MediatorRZListenersTest, EachInterfaceReachesOnlyItsImplementers)
{
    FakeMediator mediator;
    EngineSide engine;
    TickSide ticks;
    engine.DependUpon(&mediator);
    ticks.DependUpon(&mediator);

    const SYNCCOUNT time = MakeSyncCount(1, 2, 3, 4);
    BroadcastMessage(&mediator, &FakeMediator::SmpteMsgListener::UpdateMTCTime, time);
    BroadcastMessage(&mediator, &FakeMediator::SmpteMsgListener::UpdateSmpte);
    // A dump frame of 585 bytes, zero except for its first and last byte and byte 6, the box
    // number. The 8 there is what turns up as "dump 8".
    std::vector<uint8_t> bytes(585, 0);
    bytes[0] = 0xF0;
    bytes[6] = 8;
    bytes[584] = 0xF7;
    BulkDump dump(bytes.data(), bytes.size());
    BulkDump* dumpPointer = &dump;
    BroadcastMessage(&mediator, &FakeMediator::BulkDumpListener::Update, dumpPointer);
    // Passed as the enumeration although the listener takes a uint32_t; it must arrive as the
    // number 2.
    const INTERFACE_MSGS tick = kInterfaceProgressTick;
    BroadcastMessage(&mediator, &FakeMediator::DataIsCurrentListener::AsyncronousOperationMsg, tick);

    EXPECT_EQ(engine.calls, (std::vector<std::string>{"mtc " + std::to_string(time), "smpte", "dump 8"}));
    EXPECT_EQ(ticks.codes, (std::vector<uint32_t>{2}));
}

// Records only changes of input cable attributes; the other callbacks are empty because the test
// does not broadcast them.
class CableAttributes : public SMPTEEngineProvider::Listener {
public:
    void SmpteFrameFormatChanged(uint8_t) override {}
    void SmpteFreewheelChanged(uint8_t) override {}
    void SmpteOutputVUSettingChanged(uint8_t) override {}
    void SmpteStartTimeChanged(SYNCCOUNT) override {}
    void SmpteOffsetChanged(SYNCCOUNT) override {}
    void SyncTimebaseAddressChanged(uint8_t) override {}
    void SyncWordClockModeChanged(uint8_t) override {}
    void SyncWordClockOutputChanged(uint8_t) override {}
    void SyncInputCableAttributeChanged(uint8_t cable, uint8_t value) override
    {
        // Packs both arguments into one number, cable in the high byte: cable 3 with value 3 gives
        // 0x0303.
        seen.push_back(cable << 8 | value);
    }
    void SyncOutputCableAttributeChanged(uint8_t, uint8_t) override {}
    void SyncAttributeChanged() override {}
    void SyncStillFrameSensitivityChanged(uint8_t) override {}
    void MMCDeviceIDChanged(uint8_t) override {}
    void UpdateMTCTime(SYNCCOUNT) override {}
    void SyncStatusChanged() override {}

    std::vector<int> seen;
};

class EngineProvider : public EZProvider {};

TEST(MediatorRZListenersTest, MessageFieldsConvertToTheListenersByteArguments)
{
    EngineProvider engine;
    CableAttributes page;
    page.DependUpon(&engine);
    SyncMsg sync;
    sync.inputCableAttributes[3] = 0x03;
    const uint8_t cable = 3;
    // The last argument is a message field object, not a byte, and has to convert on its way to
    // the listener's uint8_t parameter.
    BroadcastMessage(&engine, &SMPTEEngineProvider::Listener::SyncInputCableAttributeChanged, cable,
                     sync.inputCableAttributes[3]);
    EXPECT_EQ(page.seen, (std::vector<int>{0x0303}));
}

} // namespace
