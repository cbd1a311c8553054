#pragma once

// The sync box's time-code and synchronisation settings behind the sync-engine
// interface both families share. It keeps no copy of them: every read looks
// the value up in the mediator's property list, every change edits the stored
// property and sends it, and the box's answer is announced when it arrives.
// Reads of a property the box has not reported give 0; writes to it are dropped.
//
// Thread: main thread only.

#include "MIDIMediatorKBR.h"
#include "MediatorReferenceKBR.h"
#include "ProviderInterfaces.h"

class SMPTEEngineKBR : public SMPTEEngineProvider,
                       public MIDIMediatorKBR::GSPropertyListener,
                       public MIDIMediatorKBR::MTCListener {
public:
    explicit SMPTEEngineKBR(MIDIMediatorKBR* mediator);
    ~SMPTEEngineKBR() override;

    void RequestGlobalParms() override;
    void CheckStripeMode() override;
    SMPTE_State GetSmpteStripeState() override;
    void SetSmpteStripeState(SMPTE_State state) override;
    // A box code outside the table reads as 30 fps.
    uint8_t GetSmpteFrameFormat() override;
    // Formats 0-5; any other is ignored.
    void SetSmpteFrameFormat(uint8_t format) override;
    uint8_t GetSmpteFreewheel() override;
    void SetSmpteFreewheel(uint8_t freewheel) override;
    uint8_t GetSmpteOutputVUSetting() override;
    // Levels above 7 are taken as 7: a higher one would not fit a data byte.
    void SetSmpteOutputVUSetting(uint8_t level) override;
    SYNCCOUNT GetSmpteStartTime() override;
    void SetSmpteStartTime(SYNCCOUNT start) override;
    SYNCCOUNT GetSmpteOffset() override;
    // Keeps the offset and writes it to the box's requested-offset field by MMC.
    void SetSmpteOffset(SYNCCOUNT offset) override;
    // The box's MMC device id shown one higher.
    uint8_t GetMMCDeviceID() override;
    // Sets the box's id to id - 1; 0 and ids above 128 are ignored.
    void SetMMCDeviceID(uint8_t id) override;
    uint32_t GetSyncStatusMeasuredTimebase() override;
    uint8_t GetSyncStatusTimebaseFlags1() override;
    uint8_t GetSyncTimebaseAddress() override;
    void SetSyncTimebaseAddress(uint8_t source) override;
    uint8_t GetSyncWordClockMode() override;
    void SetSyncWordClockMode(uint8_t mode) override;
    uint8_t GetSyncWordClockOutput() override;
    void SetSyncWordClockOutput(uint8_t output) override;
    uint8_t GetSyncInputCableAttribute(uint8_t cable) override;
    void SetSyncInputCableAttribute(uint8_t cable, uint8_t value) override;
    uint8_t GetSyncOutputCableAttribute(uint8_t cable) override;
    void SetSyncOutputCableAttribute(uint8_t cable, uint8_t value) override;
    uint8_t GetSyncStillFrameSensitivity() override;
    void SetSyncStillFrameSensitivity(uint8_t value) override;
    uint8_t GetEntireAdatChainOffset() override;
    void SetEntireAdatChainOffset(uint8_t hours) override;
    // Flags 0x10, 0x01 and 0x81; any other reads false and is not set.
    bool IsEnabledGlobalFlag(uint8_t flag) override;
    void EnableGlobalFlag(uint8_t flag, bool on) override;
    // Attributes 1, 2 and 4.
    bool IsEnabledSyncAttribute(uint8_t mask) override;
    void EnableSyncAttribute(uint8_t mask, bool on) override;

    // Keeps an offset the box reported, without sending it back.
    void StoreSmpteOffset(SYNCCOUNT offset) { offset_ = offset; }

    void UpdateGSProperty(GSProperty* stored) override;
    void UpdateMTCTime(SYNCCOUNT time) override;

private:
    uint8_t Read(const GSPath& path, size_t index) const;
    // Sets or clears the bits of mask in data byte 0 of path and sends it.
    void SetBits(const GSPath& path, uint8_t mask, bool on);

    MediatorReferenceKBR mediator_;
    SYNCCOUNT offset_ = 0;
};
