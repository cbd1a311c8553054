#pragma once

// The rack family's time-code generator and reader and its sync settings:
// each setter changes one field of the active setup's SMPTE or sync message,
// or of the global parameters, and sends that whole message at once; what the
// unit reports is announced to the listeners.
//
// Thread: main thread only.

#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

class SMPTEEngineRZ : public SMPTEEngineProvider,
                      public MIDIMediatorRZ::GlobalParametersListener,
                      public MIDIMediatorRZ::BulkDumpListener,
                      public MIDIMediatorRZ::SmpteMsgListener,
                      public MIDIMediatorRZ::SyncMsgListener,
                      public MIDIMediatorRZ::SyncStatusListener {
public:
    explicit SMPTEEngineRZ(MIDIMediatorRZ* mediator);

    // Both send nothing while the active setup has not been read.
    void RequestGlobalParms() override;
    void CheckStripeMode() override;
    SMPTE_State GetSmpteStripeState() override;
    void SetSmpteStripeState(SMPTE_State state) override;
    uint8_t GetSmpteFrameFormat() override;
    void SetSmpteFrameFormat(uint8_t format) override;
    uint8_t GetSmpteFreewheel() override;
    void SetSmpteFreewheel(uint8_t freewheel) override;
    // Levels 0-7; any other level is ignored.
    uint8_t GetSmpteOutputVUSetting() override;
    void SetSmpteOutputVUSetting(uint8_t level) override;
    SYNCCOUNT GetSmpteStartTime() override;
    void SetSmpteStartTime(SYNCCOUNT start) override;
    SYNCCOUNT GetSmpteOffset() override;
    // Keeps the offset and writes it to the unit's requested-offset register.
    void SetSmpteOffset(SYNCCOUNT offset) override;
    uint8_t GetMMCDeviceID() override;
    void SetMMCDeviceID(uint8_t id) override;
    uint32_t GetSyncStatusMeasuredTimebase() override;
    uint8_t GetSyncStatusTimebaseFlags1() override;
    uint8_t GetSyncTimebaseAddress() override;
    void SetSyncTimebaseAddress(uint8_t source) override;
    uint8_t GetSyncWordClockMode() override;
    void SetSyncWordClockMode(uint8_t mode) override;
    uint8_t GetSyncWordClockOutput() override;
    void SetSyncWordClockOutput(uint8_t output) override;
    // Input entries 0-15, output entries 0-23; any other entry reads 0 and is
    // not set.
    uint8_t GetSyncInputCableAttribute(uint8_t cable) override;
    void SetSyncInputCableAttribute(uint8_t cable, uint8_t value) override;
    uint8_t GetSyncOutputCableAttribute(uint8_t cable) override;
    void SetSyncOutputCableAttribute(uint8_t cable, uint8_t value) override;
    uint8_t GetSyncStillFrameSensitivity() override;
    void SetSyncStillFrameSensitivity(uint8_t value) override;
    uint8_t GetEntireAdatChainOffset() override;
    // Stored only; the next sending of the sync message carries it.
    void SetEntireAdatChainOffset(uint8_t hours) override;
    bool IsEnabledGlobalFlag(uint8_t flag) override;
    void EnableGlobalFlag(uint8_t flag, bool on) override;
    bool IsEnabledSyncAttribute(uint8_t mask) override;
    void EnableSyncAttribute(uint8_t mask, bool on) override;

    void Update(BulkDump* dump) override;
    void UpdateSmpte() override;
    void UpdateMTCTime(SYNCCOUNT time) override;
    void UpdateSyncMsg() override;
    void UpdateSyncStatus() override;
    void UpdateGlobalParameters() override;

private:
    // Stores value into field of message and sends the message, unless the
    // field already holds it; answers whether it sent.
    template <class Message>
    bool StoreAndSend(Message& message, FieldValue<1> field, uint8_t value);
    bool IsActiveSetupCurrent();
    FieldValue<1> GlobalFlagByte(uint8_t flag);

    MediatorReference mediator_;
    SYNCCOUNT offset_ = 0;
    bool externalTimeCodeSeen_ = false;
};
