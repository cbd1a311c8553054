#pragma once

// Velmo::MappingsView: the "Mappings" page of a rack interface. For one MIDI
// cable at a time, of the inputs or of the outputs, it shows where each of the
// sixteen channels is mapped: one row per channel in which exactly one button,
// the target channel, is on. Every edit goes at once to the source or
// destination list and that side's channel maps are sent to the device.
//
// A busy flag, cleared on every way out, keeps the page from reacting to the
// change notices of its own work. A channel map above 15 from the device is
// shown as an empty row.
//
// Thread: main.

#include "CheckRow.h"
#include "ComboMenu.h"
#include "Label.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleUIButton.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class MappingsView : public View,
                     public MatrixChangedCallback,
                     public SourceListProvider::Listener,
                     public DestListProvider::Listener,
                     private SimpleMessageListener {
public:
    static constexpr size_t kChannels = 16;

    MappingsView() = default;
    ~MappingsView() override;

    // Binds the page to the device's cable lists and builds it, showing input
    // cable 1.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* provider);

    void OnMatrixChanged(CheckRow* row) override;

    void SourceChannelMapChanged() override;
    void SourceChannelMutingChanged() override;
    void SourceMutingChanged() override;
    void RoutingsChanged() override;
    void DestChannelMapChanged() override;
    void DestChannelMutingChanged() override;
    void DestMutingChanged() override;

    // For tests: the controls.
    ComboMenu<unsigned long>& CableMenu() { return fCable; }
    ComboMenu<unsigned long>& DirectionMenu() { return fDirection; }
    SimpleUIButton& DefaultButton() { return fDefault; }
    CheckRow& Row(size_t channel) { return fRows[channel]; }
    bool IsBusy() const { return fBusy; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void FillCableMenu();
    void ShowMappings();
    void StoreMappings();
    uint8_t MapOf(uint8_t cable, uint8_t channel);

    std::array<CheckRow, kChannels> fRows;
    ComboMenu<unsigned long> fCable;
    ComboMenu<unsigned long> fDirection;
    SimpleUIButton fDefault;
    Label fOnLabel;
    ProviderHold<SourceListProvider> fSources;
    ProviderHold<DestListProvider> fDestinations;
    bool fBusy = false;
    bool fInputSide = true;
    uint8_t fShownCable = 0;
};

} // namespace Velmo
