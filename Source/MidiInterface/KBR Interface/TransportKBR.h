#pragma once

// The sync box's transport behind the transport interface both families
// share: the transport state, the selected time code, eight locate points, the
// record mode and the tape machines and video recorders (MDMs) the box
// controls, each with its type, MMC device id, requested offset, record-enable
// tracks and two flags. Commands go out as MIDI Machine Control to the box or
// to one machine; the machine list is built from the box's property records
// (paths 03 00 ...); MMC responses arrive as messages the mediator does not
// take itself.
//
// The transport state and the record mode are the console's: the box's own
// changes are not learned.
//
// Thread: main thread only.

#include "GSProperty.h"
#include "MIDIMediatorKBR.h"
#include "MediatorReferenceKBR.h"
#include "ProviderInterfaces.h"
#include "ReferenceHolders.h"

#include <cstdint>
#include <vector>

class SMPTEEngineKBR;

class TransportKBR : public TransportProvider,
                     public MIDIMediatorKBR::GSPropertyListener,
                     public MIDIMediatorKBR::UnknownMsgListener {
public:
    // One machine, in the order the box first reported its settings.
    struct ADAT {
        SYNCCOUNT requestedOffset = 0;
        uint8_t recordEnables = 0; // bit t: track t + 1 records
        uint8_t savedEnables = 0;  // kept while the record mode is Safe
        GSPath settingsPath;       // 03 00 n 00 40: byte 2 is the machine's number
    };
    // The kind of machine number n.
    struct DevTypeMap {
        uint32_t type = 0; // 0 ADAT, 1 Tascam DA-88, 2 Sony 9-pin
        uint32_t number = 0;
    };

    // Addresses every machine in SendRecordEnables.
    static constexpr uint8_t kAllMachines = 255;

    // Holds a reference on the engine as on the mediator.
    TransportKBR(MIDIMediatorKBR* mediator, SMPTEEngineKBR* engine);
    ~TransportKBR() override;

    uint32_t GetNumMDMs() override;
    // Safe, Rehearse and Record; any other mode is ignored.
    void SetRecordMode(RecordMode mode) override;
    RecordMode GetRecordMode() override;
    TransportState GetTransportState() override;
    void SetTransportState(TransportState state) override;
    void RequestSelectedTimeCode() override;
    void SetSelectedTimeCode(SYNCCOUNT time) override;
    VTRRecordMode GetVTRRecordMode() override;
    void SetVTRRecordMode(VTRRecordMode mode) override;
    // 0 for a machine beyond the list or a number without a type.
    uint8_t GetMDMDeviceType(uint8_t mdm) override;
    // 255 for a machine beyond the list, 0 when its settings are not stored.
    uint8_t GetMMCDeviceID(uint8_t mdm) override;
    SYNCCOUNT GetRequestedOffset(uint8_t mdm) override;
    // Nothing for a machine beyond the list. The kept offset changes only
    // when the machine answers.
    void SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset) override;
    bool IsTrackEnabled(uint8_t mdm, uint8_t mask) override;
    // Tracks 0-7; anything else, or a machine beyond the list, is ignored.
    void TrackEnable(uint8_t mdm, uint8_t track, bool on) override;
    void ReturnToZero() override;
    void RequestLocatePoint(uint32_t point) override;
    void SetLocatePoint(uint32_t point, SYNCCOUNT time) override;
    void GotoLocatePoint(uint32_t point) override;
    // Flags 0x20 and 0x40 of a machine's settings.
    bool IsEnabledGlobalFlag(uint8_t mdm, uint8_t flag) override;
    void EnableGlobalFlag(uint8_t mdm, uint8_t flag, bool on) override;

    void UpdateGSProperty(GSProperty* stored) override;
    void HandleUnknownMessage(uint8_t* data, uint32_t size) override;

    void ResetAdatList();

private:
    void SendBox(std::initializer_list<uint8_t> body);
    void SendAdat(uint8_t deviceID, const std::vector<uint8_t>& body);
    void SendRecordMode();
    void SendRecordEnables(uint8_t mdm);
    void SetAllRecordEnables(uint8_t mdm, uint8_t bits);
    void StoreThenClearRecordEnables(uint8_t mdm);
    void RefreshAdatData(uint8_t mdm);
    void AddMachine(const GSPath& settingsPath);
    void HandleQBRResponce(const uint8_t* body, uint32_t length);
    void HandleADATResponce(uint8_t mdm, const uint8_t* body, uint32_t length);
    uint8_t MachineSettingsByte(uint8_t mdm) const;
    bool HasMachine(uint8_t mdm) const { return mdm < machines_.size(); }

    MediatorReferenceKBR mediator_;
    ScopedReference<SMPTEEngineKBR> engine_;
    TransportState state_ = kTransportStop;
    RecordMode recordMode_ = kRecordModeSafe;
    VTRRecordMode vtrRecordMode_ = kVTRInsert;
    std::vector<ADAT> machines_;
    std::vector<DevTypeMap> types_;
    uint32_t lastVersion_ = 0;
    uint32_t lastMachineListByte_ = 0;
};
