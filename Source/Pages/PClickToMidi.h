#pragma once

// Velmo::PClickToMidi: the sub-page of the rack pedal page for pedal A set to
// "Click to MIDI": the unit turns a click at the pedal input into one note or
// controller message. It edits the detection threshold and decay, the kind of
// message, its cable, channel and two data bytes. A change replaces only the
// field of the control that changed, so values the controls cannot show stay
// as stored, and writes the pedal to the unit.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "ProviderInterfaces.h"
#include "Slider.h"
#include "TextEditBox.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PClickToMidi : public View, private SimpleMessageListener {
public:
    // Lays out and links the controls.
    // Throws: the image loader's errors for missing artwork.
    virtual void Init();
    // Shows the pedal's click message and the sub-page; null hides it. The
    // pedal is not held: the pedal list owns it.
    void ShowPedal(PedalQBRRZProvider* pedal);
    // Shows the pedal's click message; nothing without a pedal.
    void RefreshView();

    // For tests: the controls.
    Slider& ThresholdSlider() { return fThreshold; }
    Slider& DecaySlider() { return fDecay; }
    ComboMenu<unsigned long>& KindMenu() { return fKind; }
    ComboMenu<unsigned long>& CableMenu() { return fCable; }
    ComboMenu<unsigned long>& ChannelMenu() { return fChannel; }
    Label& Data1Label() { return fData1Label; }
    Label& Data2Label() { return fData2Label; }
    NumericEditBox& Data1Field() { return fData1; }
    NumericEditBox& Data2Field() { return fData2; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;

    PedalQBRRZProvider* fPedal = nullptr;
    Slider fThreshold;
    Slider fDecay;
    Label fKindLabel;
    ComboMenu<unsigned long> fKind;
    Label fCableLabel;
    ComboMenu<unsigned long> fCable;
    Label fChannelLabel;
    ComboMenu<unsigned long> fChannel;
    Label fData1Label;
    NumericEditBox fData1;
    Label fData2Label;
    NumericEditBox fData2;
};

} // namespace Velmo
