#pragma once

// The rack family's transport. On the rack sync interface (type 3) it drives
// the unit's transport, locate points and record mode with MIDI Machine
// Control, keeps the list of tape machines the unit controls with their
// offsets and track record enables, and decodes the MMC responses of the unit
// and the machines. On the rack MIDI interfaces play and stop run the sync
// engine's time-code generator instead. It also reports the firmware version.
//
// Thread: main thread only; the mediator calls the two listener callbacks from
// the port's main-loop timer, the pages the rest from user events and timers.

#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

#include <cstdint>
#include <vector>

class TransportRZ : public TransportProvider,
                    public MIDIMediatorRZ::GlobalParametersListener,
                    public MIDIMediatorRZ::UnknownMsgListener {
public:
    // One attached tape machine.
    struct ADAT {
        SYNCCOUNT requestedOffset = 0; // as the machine last reported it
        uint8_t recordEnables = 0;     // bit k: track k records
        uint8_t storedEnables = 0;     // saved when the record mode went to "Safe"
    };

    // Addresses every machine in SendRecordEnables.
    static constexpr uint8_t kAllMachines = 255;

    // Holds a reference on the engine, which drives play and stop on the rack
    // MIDI interfaces: a holder of the transport alone may outlive the root.
    TransportRZ(MIDIMediatorRZ* mediator, SMPTEEngineProvider* engine);
    ~TransportRZ() override;

    uint32_t GetNumMDMs() override;
    void SetRecordMode(RecordMode mode) override;
    RecordMode GetRecordMode() override { return recordMode_; }
    // The last state set; the unit's own transport changes are not tracked.
    TransportState GetTransportState() override { return state_; }
    void SetTransportState(TransportState state) override;
    void RequestSelectedTimeCode() override;
    void SetSelectedTimeCode(SYNCCOUNT time) override;
    VTRRecordMode GetVTRRecordMode() override { return kVTRInsert; }
    void SetVTRRecordMode(VTRRecordMode mode) override;
    uint8_t GetMDMDeviceType(uint8_t mdm) override;
    // 255 for a machine not in the list.
    uint8_t GetMMCDeviceID(uint8_t mdm) override;
    SYNCCOUNT GetRequestedOffset(uint8_t mdm) override;
    void SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset) override;
    // mask is a bit mask of tracks, not a track number.
    bool IsTrackEnabled(uint8_t mdm, uint8_t mask) override;
    // Tracks 0-7; any other track is ignored.
    void TrackEnable(uint8_t mdm, uint8_t track, bool on) override;
    void ReturnToZero() override;
    // Locate points 0-7 (the unit's general-purpose registers 08-0F); any
    // other point is ignored.
    void RequestLocatePoint(uint32_t point) override;
    void SetLocatePoint(uint32_t point, SYNCCOUNT time) override;
    void GotoLocatePoint(uint32_t point) override;
    // The flags are one byte of the unit for all machines at once.
    bool IsEnabledGlobalFlag(uint8_t mdm, uint8_t mask) override;
    void EnableGlobalFlag(uint8_t mdm, uint8_t mask, bool on) override;

    // A received GlobalParameters message has been stored.
    void UpdateGlobalParameters() override;
    // A received SysEx message that is not the rack family's.
    void HandleUnknownMessage(uint8_t* message, uint32_t length) override;

    void LocateGP(uint8_t point);
    void ReadGP(uint8_t point);
    void WriteGP(uint8_t point, SYNCCOUNT time);
    // F0 7F, the machine's MMC id, 06, the body, F7. A machine not in the list,
    // or whose id is no single-device id, gets nothing.
    void SendAdat(uint8_t machine, const uint8_t* body, uint32_t length);
    void RefreshAdatData(uint8_t machine);
    void SendRecordEnables(uint8_t machine);
    void SetAllRecordEnables(uint8_t machine, uint8_t enables);
    void StoreThenClearRecordEnables(uint8_t machine);
    // The response after F0 7F id 07: field first, F7 last.
    void HandleQBRResponce(uint8_t* response, uint32_t length);
    void HandleADATResponce(uint8_t machine, uint8_t* response, uint32_t length);

private:
    bool IsMachine(uint8_t machine) const { return machine < machines_.size(); }
    // Machines whose MMC id the unit data gives: ids up to 0x7E only.
    uint32_t AddressableMachineCount() const;
    void SendMMC(const uint8_t* body, uint32_t length);
    void RebuildMachineList(uint32_t count);
    void RestoreStoredEnables();
    void LogMessage(const uint8_t* message, uint32_t length);

    MediatorReference mediator_;
    TransportState state_ = kTransportStop;
    RecordMode recordMode_ = kRecordModeSafe;
    std::vector<ADAT> machines_;
    bool damping_ = false;
    bool engineTransport_;
    uint32_t romVersion_ = 0;
    uint32_t netRomVersion_ = 0;
    ScopedReference<SMPTEEngineProvider> engine_;
};
