#pragma once

// Velmo::PKSwitch: the sub-page of the rack pedal page for a footswitch: its
// polarity and the message the unit sends when the switch goes down and when
// it comes up, either a channel message (kind, cable, channel, data byte and
// the values for down and up) or a system-exclusive message typed as
// hexadecimal text. Each change stores what its control edits and writes the
// pedal to the unit.
//
// A typed system-exclusive text must hold F0, at most 28 data bytes and its
// F7; a longer text, or one with a status byte inside, is refused: nothing is
// stored and the field shows the stored message again. A text of fewer than
// two bytes stores an empty message.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "ProviderInterfaces.h"
#include "TextEditBox.h"
#include "ViewMacCarbon.h"

namespace Velmo {

class PKSwitch : public View, private SimpleMessageListener {
public:
    // F0, the body and F7.
    static constexpr size_t kMaxSysExText = kMaxSysExBodyLength + 2;

    // Lays out and links the controls.
    // Throws: the image loader's errors for missing artwork.
    virtual void Init();
    // Shows the pedal's settings and the sub-page; null hides it. The pedal is
    // not held: the pedal list owns it.
    void ShowPedal(PedalQBRRZProvider* pedal);
    // Shows the pedal's settings; nothing without a pedal.
    void RefreshView();

    // For tests: the controls.
    ComboMenu<unsigned long>& KindMenu() { return fKind; }
    ComboMenu<unsigned long>& PolarityMenu() { return fPolarity; }
    ComboMenu<unsigned long>& CableMenu() { return fCable; }
    ComboMenu<unsigned long>& ChannelMenu() { return fChannel; }
    NumericEditBox& DownField() { return fDown; }
    NumericEditBox& UpField() { return fUp; }
    Label& DataLabel() { return fDataLabel; }
    NumericEditBox& DataField() { return fData; }
    TextEditBox& SysExField() { return fSysEx; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    // The SysEx of the text field on cable; false when the text is refused.
    bool StoreSysEx(PedalQBRRZProvider& pedal, uint8_t cable);
    void ShowChannelControls(bool show);

    PedalQBRRZProvider* fPedal = nullptr;
    Label fKindLabel;
    ComboMenu<unsigned long> fKind;
    Label fPolarityLabel;
    ComboMenu<unsigned long> fPolarity;
    Label fCableLabel;
    ComboMenu<unsigned long> fCable;
    Label fChannelLabel;
    ComboMenu<unsigned long> fChannel;
    Label fDownLabel;
    NumericEditBox fDown;
    Label fUpLabel;
    NumericEditBox fUp;
    Label fDataLabel;
    NumericEditBox fData;
    TextEditBox fSysEx;
};

} // namespace Velmo
