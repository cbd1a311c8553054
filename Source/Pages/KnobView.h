#pragma once

// Velmo::KnobView: the knob half of the "Pedals/Knobs" tab of the rack sync
// interface. A menu of the knobs the device reported, the knob's step per
// click, default value, minimum and maximum, and the MIDI message editor in
// knob mode for the message the knob sends and its output cable. Every change
// is written to the knob and sent to the device at once.
//
// A channel message is held as status, data 1 and, as the last data byte, the
// knob's maximum (the editor neither shows nor writes it); a system-exclusive
// message whole, F0, body, F7, at most 28 bytes. A message the knob cannot
// keep is refused with a message box and nothing is written.
//
// Thread: main.

#include "ComboMenu.h"
#include "EditMidiMsg.h"
#include "Label.h"
#include "MIDIMsgString.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "TextEditBox.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class KnobView : public View,
                 public KnobListProvider::Listener,
                 public MidiMsgClient,
                 private SimpleMessageListener {
public:
    // F0 and F7 included.
    static constexpr size_t kMaxMessageLength = 28;
    // The number fields, left to right and top to bottom.
    enum Field : size_t { kStep, kDefault, kMinimum, kMaximum, kFieldCount };

    KnobView();
    ~KnobView() override;

    // Takes the device's knob list and lays the page out; the editor waits
    // for the first knob. The window sizes the page first.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* device);

    void KnobFound(KnobProvider* knob) override;
    void KnobChanged(KnobProvider* knob) override;
    void MidiMsgChanged() override;

    // None without knobs, or while the menu has no current item.
    KnobProvider* GetCurrentKnob() const;

    // For tests: the controls.
    ComboMenu<KnobProvider*>& KnobMenu() { return fKnobMenu; }
    NumericEditBox& FieldAt(Field field) { return fFields[field]; }
    Label& FieldLabel(Field field) { return fLabels[field]; }
    EditMidiMsg& Editor() { return fEditor; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void UpdateView();
    void UpdateKnob();
    void WriteKnob(KnobProvider& knob);

    ProviderHold<KnobListProvider> fKnobs;
    MIDIMsgString fMessage{"Note on"};
    uint8_t fCable = 0;
    Label fKnobLabel;
    ComboMenu<KnobProvider*> fKnobMenu;
    std::array<Label, kFieldCount> fLabels;
    std::array<NumericEditBox, kFieldCount> fFields;
    EditMidiMsg fEditor;
    bool fUpdating = false;
};

} // namespace Velmo
