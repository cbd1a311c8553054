#pragma once

// Velmo::MutingsView: the "Mutings" page of a rack interface. For one kind of
// MIDI message at a time it shows, per MIDI cable of the inputs or of the
// outputs, whether that kind is muted: per channel for channel messages, for
// the whole cable for system messages. Every edit goes at once to the source
// or destination list and is sent to the device; only the bits of the chosen
// kind change, the others of each muting byte are kept.
//
// The page sets a busy flag while it reads or writes, so that the change
// notices its own writes cause do not redraw it half way; the flag is cleared
// on every way out.
//
// Thread: main.

#include "CheckRow.h"
#include "ComboMenu.h"
#include "Label.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleUIButton.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Velmo {

class MutingsView : public View,
                    public MatrixChangedCallback,
                    public SourceListProvider::Listener,
                    public DestListProvider::Listener,
                    private SimpleMessageListener {
public:
    // Values of the kind menu: a channel kind or a system kind, the low byte
    // the muting bits it stands for.
    static constexpr unsigned long kChannelKind = 0x100;
    static constexpr unsigned long kSystemKind = 0x200;

    MutingsView() = default;
    ~MutingsView() override;

    // Binds the page to the device's cable lists and builds it.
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

    // For tests: the controls and the rows of the side shown.
    ComboMenu<unsigned long>& KindMenu() { return fKind; }
    ComboMenu<unsigned long>& DirectionMenu() { return fDirection; }
    SimpleUIButton& SetAllButton() { return fSetAll; }
    SimpleUIButton& ClearButton() { return fClear; }
    const std::vector<std::unique_ptr<CheckRow>>& ShownRows() const { return fInputSide ? fInputRows : fOutputRows; }
    bool IsBusy() const { return fBusy; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void BuildRows();
    void Update();
    void Write();
    void ShowSide(bool input);
    uint32_t InputCount();
    uint32_t OutputCount();
    std::vector<std::unique_ptr<CheckRow>>& HiddenRows() { return fInputSide ? fOutputRows : fInputRows; }

    ComboMenu<unsigned long> fKind;
    ComboMenu<unsigned long> fDirection;
    SimpleUIButton fSetAll;
    SimpleUIButton fClear;
    Label fMuteLabel;
    Label fOnLabel;
    Label fCablesLabel;
    ProviderHold<SourceListProvider> fSources;
    ProviderHold<DestListProvider> fDestinations;
    bool fBusy = false;
    bool fInputSide = true;
    std::vector<std::unique_ptr<CheckRow>> fInputRows;
    std::vector<std::unique_ptr<CheckRow>> fOutputRows;
};

} // namespace Velmo
