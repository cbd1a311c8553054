/*
 * Serves setup names, the active setup and preset triggers from data held by the mediator, and
 * sends changes to the device through it. A new name is sent at once, while trigger edits wait for
 * SavePresetTriggers. The Update methods work the other way: they bring incoming names and patches
 * into the held data, then tell listeners, who can read the new values back through the getters.
 */
#include "BaseSetupRZ.h"

#include "Log.h"

#include <algorithm>

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kFirstFactoryPreset = 9;
constexpr uint8_t kLastPreset = 16;
constexpr uint8_t kNameKindBaseSetup = 0;
// Bit 0 of the third global flag byte: the active setup has unsaved changes.
constexpr uint8_t kSetupModifiedFlag = 0x01;
constexpr size_t kSetupModifiedFlagByte = 2;

using Listener = BaseSetupProvider::Listener;

bool IsUserSetup(uint8_t setup)
{
    return setup >= 1 && setup <= kUserSetupCount;
}

} // namespace

BaseSetupRZ::BaseSetupRZ(MIDIMediatorRZ* mediator) : mediator_(this, mediator) {}

// Points into the mediator's data rather than at a copy, so callers write through it; null when
// the mediator has no entry for the number.
BaseSetupOrModifierName* BaseSetupRZ::StoredName(uint8_t setup)
{
    MidiDataRZ::BaseSetupData* entry = mediator_->SetupEntry(setup);
    return entry != nullptr ? &entry->setupName : nullptr;
}

// The stored entry doubles as the outgoing message, so its own ID and kind must agree with the
// setup it was looked up by before it is sent.
void BaseSetupRZ::AddressNameMessage(uint8_t setup, BaseSetupOrModifierName& message)
{
    if (message.setupID.Get() != setup)
        message.setupID = setup;
    if (message.nameKind.Get() != kNameKindBaseSetup)
        message.nameKind = kNameKindBaseSetup;
}

void BaseSetupRZ::GetBaseSetupName(uint8_t setup, char* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0)
        return;
    buffer[0] = '\0';
    const BaseSetupOrModifierName* stored = StoredName(setup);
    if (stored == nullptr)
        return;
    // One byte is kept back for the terminator: length 5 gives at most 4 characters and a NUL at
    // index 4.
    const size_t count = std::min<size_t>(kSetupNameLength, length - 1);
    for (size_t i = 0; i < count; ++i)
        buffer[i] = static_cast<char>(stored->name[i].Get());
    buffer[count] = '\0';
}

void BaseSetupRZ::SetBaseSetupName(uint8_t setup, char* name, uint32_t length)
{
    BaseSetupOrModifierName* stored = StoredName(setup);
    if (stored == nullptr || name == nullptr)
        return;
    bool ended = false;
    for (size_t i = 0; i < kSetupNameLength; ++i) {
        const auto character = static_cast<uint8_t>(i < length ? name[i] : '\0');
        // Stays true once set, so everything from the first NUL or past length turns blank: AB
        // with length 2 becomes A, B and blanks. A character above the data-byte mask becomes one
        // blank without ending the name.
        ended = ended || character == '\0';
        stored->name[i] = (ended || character > kDataByteMask) ? kBlank : character;
    }
    AddressNameMessage(setup, *stored);
    mediator_->SendMsg(*stored);
    BroadcastMessage(this, &Listener::BaseSetupNameChanged, setup);
    SetActiveBaseSetup(setup);
}

uint8_t BaseSetupRZ::GetActiveBaseSetup()
{
    mediator_->SendMsg(RequestCurrentBaseSetup());
    return mediator_->currentID;
}

void BaseSetupRZ::SetActiveBaseSetup(uint8_t setup)
{
    // The wait runs the event loop; whatever it delivers must not delete the
    // mediator or this provider while this call is on the stack.
    ScopedReference keepSelf(this);
    // Declared after keepSelf and so destroyed first: the mediator's extra reference goes while
    // this provider is still alive.
    ScopedReference keepMediator(mediator_.get());
    mediator_->SendMsg(ActivateBaseSetup(setup));
    SleepAndRunLoop(kActivationSettleMs);
    mediator_->RefreshData();
}

void BaseSetupRZ::SaveBaseSetup(uint8_t setup)
{
    BaseSetupOrModifierName* stored = StoredName(setup);
    if (stored == nullptr)
        return;
    AddressNameMessage(setup, *stored);
    mediator_->SendMsg(*stored);
}

bool BaseSetupRZ::IsBaseSetupDirty()
{
    return (mediator_->globalParameters.globalFlags[kSetupModifiedFlagByte].Get() & kSetupModifiedFlag) != 0;
}

void BaseSetupRZ::RequestPresetTriggers()
{
    // SavePresetTriggers makes the same device choice; the two must change together.
    if (mediator_->GetDeviceInfo()->type == zerv::kDeviceTypeRack3)
        mediator_->SendMsg(RequestPatch());
    else
        mediator_->SendMsg(RequestPresetTrigger());
}

void BaseSetupRZ::SavePresetTriggers()
{
    if (mediator_->GetDeviceInfo()->type == zerv::kDeviceTypeRack3) {
        // Patches go out for the user setups alone, with both IDs equal, the form UpdatePatch
        // stores. Factory triggers are sent just on the other branch.
        for (uint8_t setup = 1; setup <= kUserSetupCount; ++setup) {
            PatchMsg patch;
            patch.setupID = setup;
            patch.triggerSetupID = setup;
            patch.trigger = TriggerField(setup).Get();
            mediator_->SendMsg(patch);
        }
    } else {
        mediator_->SendMsg(mediator_->presetTrigger);
    }
    BroadcastMessage(this, &Listener::PresetTriggersChanged);
}

// Preset 1 maps to userTriggers[0], 9 to factoryTriggers[0] and 16 to factoryTriggers[7]. A number
// in neither range gets a default field tied to neither array.
FieldValue<3> BaseSetupRZ::TriggerField(uint8_t preset)
{
    PresetTrigger& triggers = mediator_->presetTrigger;
    if (IsUserSetup(preset))
        return triggers.userTriggers[preset - 1];
    if (preset >= kFirstFactoryPreset && preset <= kLastPreset)
        return triggers.factoryTriggers[preset - kFirstFactoryPreset];
    return FieldValue<3>();
}

PresetTriggerValue BaseSetupRZ::GetBaseSetupPresetTrigger(uint8_t preset)
{
    return PresetTriggerValue::FromWord(TriggerField(preset).Get());
}

void BaseSetupRZ::SetBaseSetupPresetTrigger(uint8_t preset, const PresetTriggerValue& trigger)
{
    TriggerField(preset) = trigger.ToWord();
}

void BaseSetupRZ::UpdateBaseSetup()
{
    BroadcastMessage(this, &Listener::BaseSetupChanged, mediator_->currentID);
}

void BaseSetupRZ::Update(BaseSetupOrModifierName* message)
{
    Log("UpdateBaseSetupModifierName\n");
    if (message == nullptr || message->nameKind.Get() != kNameKindBaseSetup)
        return;
    const uint8_t setup = message->setupID.Get();
    BaseSetupOrModifierName* stored = StoredName(setup);
    if (stored == nullptr)
        return;
    // Stored before the broadcast so that a listener calling GetBaseSetupName gets the new name.
    stored->Copy(*message);
    BroadcastMessage(this, &Listener::BaseSetupNameChanged, setup);
}

void BaseSetupRZ::UpdatePresetTrigger(PresetTrigger*)
{
    BroadcastMessage(this, &Listener::PresetTriggersChanged);
}

void BaseSetupRZ::UpdatePatch()
{
    const PatchMsg& patch = mediator_->current->patch;
    const uint8_t setup = patch.setupID.Get();
    // IDs 3 and 3 update userTriggers[2]; 3 and 5 leave the triggers alone, yet listeners are
    // still told.
    if (setup == patch.triggerSetupID.Get() && IsUserSetup(setup))
        TriggerField(setup) = patch.trigger.Get();
    BroadcastMessage(this, &Listener::PresetTriggersChanged);
}

void BaseSetupRZ::UpdateActivePatch() {}
