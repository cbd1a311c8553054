/*
 * Sets up the image of a rack unit, selects its current setup and marks its contents stale. Setups
 * are numbered from 1 but stored from index 0, with one spare entry behind them for any other
 * number. Marking stale sets the changed flags of the messages and leaves their values as they
 * are.
 */
#include "MidiDataRZ.h"

MidiDataRZ::BaseSetupData::BaseSetupData()
{
    for (size_t cable = 0; cable < kImageCables; ++cable) {
        const auto number = static_cast<uint8_t>(cable);
        channelizeInputs[cable].cable = number;
        channelizeOutputs[cable].cable = number;
        channelMuteByInput[cable].cable = number;
        channelMuteByOutput[cable].cable = number;
        systemMuteByInput[cable].cable = number;
        systemMuteByOutput[cable].cable = number;
        mergeAssign[cable].cable = number;
    }
}

void MidiDataRZ::BaseSetupData::ClearAllDataCurrent()
{
    dataCurrent = false;
    MidiMsg* const whole[] = {&smpte, &sync, &rs422Routing[0], &rs422Routing[1], &midiCannon, &patch, &pedalType2,
                              &setupName};
    for (MidiMsg* message : whole)
        message->SetAllChangedFlags();
    for (size_t cable = 0; cable < kImageCables; ++cable) {
        MidiMsg* const perCable[] = {&channelizeInputs[cable],   &channelizeOutputs[cable],
                                     &channelMuteByInput[cable], &channelMuteByOutput[cable],
                                     &systemMuteByInput[cable],  &systemMuteByOutput[cable],
                                     &mergeAssign[cable]};
        for (MidiMsg* message : perCable)
            message->SetAllChangedFlags();
    }
}

MidiDataRZ::MidiDataRZ() = default;

void MidiDataRZ::SetCurrentBaseSetupID(uint8_t id)
{
    currentID = id;
    // Setup 8 gives entry 7, while 0 or 9 gives the spare entry, so current always points at a
    // valid entry.
    current = (id >= 1 && id <= kUserSetupCount) ? &setups[id - 1] : &setups[kSpareEntry];
    current->ClearAllDataCurrent();
}

void MidiDataRZ::ClearAllDataCurrent()
{
    for (uint8_t entry = 0; entry < kUserSetupCount; ++entry)
        setups[entry].ClearAllDataCurrent();
    // The loop stops before the spare entry, which is reached here when it is current. If one of
    // setups 1-8 is current, it is merely marked twice.
    current->ClearAllDataCurrent();
    memoryRemaining.SetAllChangedFlags();
    globalParameters.SetAllChangedFlags();
    syncStatus.SetAllChangedFlags();
}

MidiDataRZ::BaseSetupData* MidiDataRZ::SetupEntry(uint8_t setup)
{
    // Unlike SetCurrentBaseSetupID, a number out of range does not fall back to the spare entry,
    // so callers must check for null.
    return (setup >= 1 && setup <= kUserSetupCount) ? &setups[setup - 1] : nullptr;
}

// The result belongs to the setup that is current at the time of the call, so it goes out of date
// when another setup is selected.
RS422Routing* MidiDataRZ::RoutingEntryForPort(uint8_t port)
{
    if (port == kRS422PortComputer)
        return &current->rs422Routing[1];
    if (port == kRS422PortAdat)
        return &current->rs422Routing[0];
    return nullptr;
}
