#pragma once

// Velmo::PExpression: the sub-page of the rack pedal page for a continuous
// expression pedal ("Roland", "Korg"): the cable the pedal's control change is
// merged into, its channel and controller, and the lowest and highest value
// sent. Every change rebuilds the whole message from all controls, so the
// pedal always sends a control change, and writes the pedal to the unit.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "ProviderInterfaces.h"
#include "TextEditBox.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PExpression : public View, private SimpleMessageListener {
public:
    // Lays out and links the controls.
    // Throws: the image loader's errors for missing artwork.
    virtual void Init();
    // Shows the pedal's settings and the sub-page; null hides it, and the
    // controls are ignored until the next pedal. The pedal is not held: the
    // pedal list owns it.
    void ShowPedal(PedalQBRRZProvider* pedal);

    // For tests: the controls.
    ComboMenu<unsigned long>& CableMenu() { return fCable; }
    ComboMenu<unsigned long>& ChannelMenu() { return fChannel; }
    NumericEditBox& ControllerField() { return fController; }
    NumericEditBox& MinimumField() { return fMinimum; }
    NumericEditBox& MaximumField() { return fMaximum; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;

    PedalQBRRZProvider* fPedal = nullptr;
    Label fCableLabel;
    ComboMenu<unsigned long> fCable;
    Label fChannelLabel;
    ComboMenu<unsigned long> fChannel;
    Label fControllerLabel;
    NumericEditBox fController;
    Label fMinimumLabel;
    NumericEditBox fMinimum;
    Label fMaximumLabel;
    NumericEditBox fMaximum;
    // The response curve's flag, kept between showing and writing; the page
    // does not edit it.
    bool fCurveOn = false;
};

} // namespace Velmo
