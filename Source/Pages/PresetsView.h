#pragma once

// Velmo::PresetsView: the "Presets" page of a rack interface. It shows the
// eight user presets, each with an editable name, a check box that activates
// it, a "Save" button and a patch number, and on the rack MIDI interfaces also
// the eight factory presets with fixed names. The check box of the active
// preset is checked. The page also edits the preset triggers: a program change
// from one chosen source on one chosen channel recalls the preset whose patch
// number it carries.
//
// A name field left with its name unchanged does nothing: renaming activates
// the preset, and activation would throw away the working setup's unsaved
// edits. Patch numbers written are always 0 to 127.
//
// The page talks to the device only through its BaseSetupProvider; apart from
// a copy of the sixteen triggers it keeps no device state.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleUIButton.h"
#include "TextEditBox.h"
#include "ThreeStateButton.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Velmo {

class PresetsView : public View, public BaseSetupProvider::Listener, public SimpleMessageListener {
public:
    static constexpr size_t kRows = 8;
    static constexpr uint8_t kFirstFactoryPreset = 9;
    // The factory preset that cannot be chosen from the computer.
    static constexpr uint8_t kDirectPreset = 16;

    PresetsView() = default;
    ~PresetsView() override;

    // Binds the page to the device's presets, lays it out for its type and
    // reads the names, the active preset and the triggers.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* provider);

    void ListenToMessage(const void* sender, unsigned long value) override;
    void BaseSetupNameChanged(uint8_t setup) override;
    void BaseSetupChanged(uint8_t setup) override;
    void PresetTriggersChanged() override;

    bool SupportsFeature(ViewFeature feature) override;

    // For tests: the controls.
    struct UserRow {
        CheckBox box;
        TextEditBox name;
        SimpleUIButton save;
        NumericEditBox patch;
    };
    struct FactoryRow {
        CheckBox box;
        TextEditBox name;
        NumericEditBox patch;
    };
    UserRow& User(size_t row) { return fUser[row]; }
    FactoryRow& Factory(size_t row) { return fFactory[row]; }
    ComboMenu<long>& SourceMenu() { return fSourceMenu; }
    ComboMenu<long>& ChannelMenu() { return fChannelMenu; }
    bool HasFactoryColumn() const { return !fIsType3; }

private:
    void UpdateTriggers();
    void ShowHidePresetTriggerUI(bool show);
    void Rename(size_t row);
    // The preset's stored name without its trailing blanks.
    std::string StoredName(uint8_t setup);

    Label fTriggerLabel;
    ComboMenu<long> fSourceMenu;
    Label fOnLabel;
    ComboMenu<long> fChannelMenu;
    Label fUserLabel;
    Label fUserPatchLabel;
    Label fFactoryLabel;
    Label fFactoryPatchLabel;
    std::array<UserRow, kRows> fUser;
    std::array<FactoryRow, kRows> fFactory;
    ProviderHold<BaseSetupProvider> fProvider;
    bool fIsType3 = false;
    CheckBox* fCurrent = &fUser[0].box;
    std::array<PresetTriggerValue, 2 * kRows> fTriggers{};
    // Expires with the page: activating a preset runs the event loop, and with
    // it whatever may destroy the page.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

} // namespace Velmo
