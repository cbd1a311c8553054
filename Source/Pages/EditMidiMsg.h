#pragma once

// Velmo::EditMidiMsg: the panel with which the user builds one MIDI message: a
// menu of message kinds, an output-cable menu, a channel menu, two number
// fields for the data bytes with their captions, and a hexadecimal field for
// system-exclusive messages. It keeps one template per kind, so that switching
// kinds back and forth brings back what was typed for each.
//
// The owner hands a message in with SetupMsg or SetMsg and hears of every edit
// through Velmo::MidiMsgClient, after which it reads GetCurrentMessage and
// GetCable. In knob mode the last data byte of a channel message belongs to
// the device (the knob's position): it is neither shown nor written.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "MIDIMsgString.h"
#include "TextEditBox.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Velmo {

// How the editor tells its owner of an edit.
class MidiMsgClient {
public:
    virtual void MidiMsgChanged() = 0;

protected:
    ~MidiMsgClient() = default;
};

class EditMidiMsg : public View, public SimpleMessageProvider, private SimpleMessageListener {
public:
    // The kinds in menu order; bit k of a kind mask offers kind k.
    static constexpr size_t kKinds = 14;
    static constexpr unsigned long kChannelKinds = 0x3F;
    static constexpr unsigned long kChannelKindsAndSysEx = 0x7F;
    static constexpr unsigned long kAllKinds = 0x3FFF;

    EditMidiMsg();

    // Places the editor in parent at rect's origin, sized to it, lays out and
    // links its widgets and shows itself. The kind and cable menus stay empty
    // until SetupMsg or SetMsg. client may be null.
    // Throws: the image loader's errors for missing artwork.
    virtual void Init(View* parent, const Rect& rect, MidiMsgClient* client, bool knobMode);

    // Stores the mask and the cable count (0 hides the cable menu). Without a
    // message the menus are rebuilt around the current message and cable;
    // with one, the cable is taken, an empty message is first filled in place
    // with 80 3C 64, and the message is shown (SetMsg).
    void SetupMsg(long numCables, uint8_t cable, unsigned long mask, MIDIMsgString* msg);
    // Shows msg: its kind's template becomes a copy of it (when the kind has
    // one), and its first byte becomes the status the kind menu selects.
    void SetMsg(const MIDIMsgString& msg);

    const MIDIMsgString& GetCurrentMessage() const { return fTemplates[fCurrent]; }
    uint8_t GetCable() const { return fCable; }

    // For tests: the controls.
    ComboMenu<unsigned long>& KindMenu() { return fKindMenu; }
    ComboMenu<unsigned long>& ChannelMenu() { return fChannelMenu; }
    ComboMenu<unsigned long>& CableMenu() { return fCableMenu; }
    Label& CableLabel() { return fCableLabel; }
    Label& ChannelLabel() { return fChannelLabel; }
    Label& LeftCaption() { return fLeftCaption; }
    Label& RightCaption() { return fRightCaption; }
    NumericEditBox& LeftField() { return fLeftField; }
    NumericEditBox& RightField() { return fRightField; }
    TextEditBox& HexField() { return fHexField; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void SetupData();
    void RefreshData();
    void OnChangeDlgItem();
    void ShowCaptions(size_t kind);

    MidiMsgClient* fClient = nullptr;
    std::array<MIDIMsgString, kKinds> fTemplates;
    Label fKindLabel;
    ComboMenu<unsigned long> fKindMenu;
    Label fChannelLabel;
    ComboMenu<unsigned long> fChannelMenu;
    Label fCableLabel;
    ComboMenu<unsigned long> fCableMenu;
    Label fLeftCaption;
    NumericEditBox fLeftField;
    Label fRightCaption;
    NumericEditBox fRightField;
    TextEditBox fHexField;
    size_t fCurrent = 0; // the template being edited
    uint8_t fCable = 1;
    long fNumCables = 8;
    unsigned long fMask = kAllKinds;
    unsigned long fStatus = 0x90;
    bool fKnobMode = false;
};

} // namespace Velmo
