#pragma once

// The rack family's stored presets: names the eight user setups, activates and
// saves a setup, reports unsaved changes and edits the preset triggers, all on
// the mediator's device image.
//
// Thread: main thread only.

#include "MIDIMediatorRZ.h"
#include "MediatorReference.h"
#include "ProviderInterfaces.h"

class BaseSetupRZ : public BaseSetupProvider,
                    public MIDIMediatorRZ::ActiveBaseSetupListener,
                    public MIDIMediatorRZ::BaseSetupModifierNameListener,
                    public MIDIMediatorRZ::PresetTriggerListener,
                    public MIDIMediatorRZ::PatchListener {
public:
    // How long the unit is given to switch setups before the refresh rereads it.
    static constexpr uint32_t kActivationSettleMs = 250;

    explicit BaseSetupRZ(MIDIMediatorRZ* mediator);

    // Setups 1-8; any other number leaves buffer as an empty string.
    void GetBaseSetupName(uint8_t setup, char* buffer, uint32_t length) override;
    // Setups 1-8; any other number is ignored. Characters outside 7-bit ASCII
    // are stored as blanks: the name travels inside SysEx.
    void SetBaseSetupName(uint8_t setup, char* name, uint32_t length) override;
    uint8_t GetActiveBaseSetup() override;
    // Runs the event loop for kActivationSettleMs.
    void SetActiveBaseSetup(uint8_t setup) override;
    // Setups 1-8; any other number is ignored.
    void SaveBaseSetup(uint8_t setup) override;
    bool IsBaseSetupDirty() override;
    void RequestPresetTriggers() override;
    void SavePresetTriggers() override;
    PresetTriggerValue GetBaseSetupPresetTrigger(uint8_t preset) override;
    void SetBaseSetupPresetTrigger(uint8_t preset, const PresetTriggerValue& trigger) override;

    void UpdateBaseSetup() override;
    void Update(BaseSetupOrModifierName* message) override;
    void UpdatePresetTrigger(PresetTrigger* message) override;
    void UpdatePatch() override;
    void UpdateActivePatch() override;

private:
    // The stored name message of setup 1-8, null for any other number.
    BaseSetupOrModifierName* StoredName(uint8_t setup);
    // Gives the stored name message its own setup number and the base-setup
    // kind before it is sent: names never read from the unit hold zeros there.
    void AddressNameMessage(uint8_t setup, BaseSetupOrModifierName& message);
    // The trigger field of preset 1-16; a detached field for any other number.
    FieldValue<3> TriggerField(uint8_t preset);

    MediatorReference mediator_;
};
