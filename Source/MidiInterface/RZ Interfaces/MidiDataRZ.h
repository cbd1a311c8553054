#pragma once

// The console's in-memory image of one rack unit: the global messages once,
// the per-setup messages for setups 1-8 and a spare entry. Messages are kept
// in wire form, so sending a setting is sending the image's message.
//
// Built once with its mediator and never moved: providers keep pointers into
// it. Thread: main thread only.

#include "Family02Messages.h"
#include "Family07Messages.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kImageCables = 16;
inline constexpr uint8_t kUserSetupCount = 8;

class MidiDataRZ {
public:
    // One setup.
    class BaseSetupData {
    public:
        BaseSetupData();
        BaseSetupData(const BaseSetupData&) = delete;
        BaseSetupData& operator=(const BaseSetupData&) = delete;

        // Declares the setup stale: every field marked changed, not current.
        void ClearAllDataCurrent();

        SMPTEMsg smpte;
        SyncMsg sync;
        ChannelizeInputs channelizeInputs[kImageCables];
        ChannelizeOutputs channelizeOutputs[kImageCables];
        ChannelMsgMuteByInputCable channelMuteByInput[kImageCables];
        ChannelMsgMuteByOutputCable channelMuteByOutput[kImageCables];
        SystemMsgMuteByInputCable systemMuteByInput[kImageCables];
        SystemMsgMuteByOutputCable systemMuteByOutput[kImageCables];
        InputCableMergeAssign mergeAssign[kImageCables];
        // Entry 0 the ADAT source (port 2), entry 1 the computer source (port 0).
        RS422Routing rs422Routing[2] = {RS422Routing(kRS422PortAdat), RS422Routing(kRS422PortComputer)};
        MidiCannon midiCannon;
        PatchMsg patch;
        PedalType2Msg pedalType2;
        BaseSetupOrModifierName setupName;
        bool dataCurrent = false;
    };

    static constexpr size_t kSpareEntry = 8;

    MidiDataRZ();
    MidiDataRZ(const MidiDataRZ&) = delete;
    MidiDataRZ& operator=(const MidiDataRZ&) = delete;
    virtual ~MidiDataRZ() = default;

    // Makes a setup current: 1-8 select entries 0-7, any other number the
    // spare entry. The newly current entry is declared stale.
    void SetCurrentBaseSetupID(uint8_t id);
    // Declares the whole image stale; presetTrigger is left alone.
    void ClearAllDataCurrent();

    // The entry of setup 1-8; null for any other number.
    BaseSetupData* SetupEntry(uint8_t setup);
    // The routing entry a received RS422Routing lands in; null for ports but 0 and 2.
    RS422Routing* RoutingEntryForPort(uint8_t port);

    MemoryRemaining memoryRemaining;
    GlobalParameters globalParameters;
    SyncStatus syncStatus;
    PresetTrigger presetTrigger;
    BaseSetupData setups[kSpareEntry + 1];
    BaseSetupData* current = &setups[kSpareEntry];
    uint8_t currentID = kSpareEntry;
};
