#pragma once

// Velmo::PedalView: the pedal half of the "Pedals/Knobs" tab of the rack sync
// interface. The user picks pedal A or B, chooses what kind of pedal is
// plugged in, and edits that kind's settings in one of three sub-pages
// (expression, click to MIDI, footswitch) that share one area. Every choice
// writes the pedal's whole message to the unit, also when nothing changed.
//
// Pedal B is the pedal whose ID has bit 4 (10h) set.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "PClickToMidi.h"
#include "PExpression.h"
#include "PKSwitch.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PedalView : public View, public PedalListProvider::Listener, private SimpleMessageListener {
public:
    static constexpr uint8_t kPedalBBit = 0x10;
    static constexpr float kSubPageTop = 90;

    PedalView() = default;
    ~PedalView() override;

    // Takes the device's pedal list, lays out the menus and the sub-pages
    // (which take the page's size: the window sizes the page first).
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* device);

    // The first pedal found is selected and shown; later ones are added to
    // the pedal menu.
    void PedalFound(PedalProvider* pedal) override;
    // The selected pedal is shown again and written to the unit, whichever
    // pedal the notice is about.
    void PedalChanged(PedalProvider* pedal) override;
    void PedalCurveChanged(PedalProvider* pedal) override;

    // For tests: the controls.
    ComboMenu<PedalQBRRZProvider*>& PedalMenu() { return fPedalMenu; }
    ComboMenu<unsigned long>& TypeMenu() { return fTypeMenu; }
    PExpression& Expression() { return fExpression; }
    PClickToMidi& ClickToMidi() { return fClickToMidi; }
    PKSwitch& Switch() { return fSwitch; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void Selection(const void* sender);
    void FillTypeMenu(PedalQBRRZProvider& pedal);

    ProviderHold<PedalListProvider> fPedals;
    PExpression fExpression;
    PClickToMidi fClickToMidi;
    PKSwitch fSwitch;
    Label fPedalLabel;
    Label fTypeLabel;
    ComboMenu<PedalQBRRZProvider*> fPedalMenu;
    ComboMenu<unsigned long> fTypeMenu;
};

} // namespace Velmo
