#pragma once

// Velmo::Pedal2View: the "Pedal" tab of the rack MIDI interfaces (types 5 and
// 6), for their one pedal input. The pedal is off, sends one channel message
// governed by a threshold and a decay ("Click to MIDI"), or ("Normal") sends
// a list of messages, each when the pedal goes down or when it comes up. The
// page shows the type, the polarity, the message list with the message editor,
// the sliders and "Add" / "Remove", and writes every change to the device at
// once.
//
// The device keeps two lists of 47 bytes, one sent on press and one on
// release; the page turns its single mixed list into pairs of one down and one
// up message, the one-byte message FE standing for no message in a pair. A
// pair that does not fit in what is left of the lists is not written at all,
// so that the pairs after it keep their partners, and the remaining bytes show
// what was stored.
//
// Thread: main.

#include "ComboMenu.h"
#include "EditMidiMsg.h"
#include "Label.h"
#include "P2MsgList.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SimpleUIButton.h"
#include "Slider.h"
#include "ViewMacCarbon.h"

#include <cstdint>
#include <optional>

namespace Velmo {

class Pedal2View : public View,
                   public TransportProvider::Listener,
                   public PedalListProvider::Listener,
                   public MidiMsgClient,
                   private SimpleMessageListener {
public:
    static constexpr long kMaxRows = 12;
    // The filler that stands for no message in a pair.
    static constexpr uint8_t kFiller = 0xFE;

    Pedal2View() = default;
    ~Pedal2View() override;

    // Takes the device's pedal list, listens to its transport for the
    // firmware version, lays the page out. The type menu stays empty until
    // both the pedal and the version are known.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* device);

    void PedalFound(PedalProvider* pedal) override;
    void PedalChanged(PedalProvider* pedal) override;
    void PedalCurveChanged(PedalProvider* pedal) override;

    // Remembered whenever it comes; the type menu offers "Click to MIDI" only
    // below firmware 3.
    void RomVersion(uint32_t version, uint32_t networkVersion) override;
    void MDMListChanged() override;
    void RecordModeChanged(RecordMode mode) override;
    void TransportStateChanged(TransportState state) override;
    void SelectedTimecodeChanged(SYNCCOUNT time) override;
    void LocatePointChanged(uint32_t point, SYNCCOUNT time) override;
    void RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset) override;
    void RecordEnableChanged(uint8_t mdm, uint8_t track, bool on) override;
    void GlobalFlagsChanged() override;

    void MidiMsgChanged() override;

    // For tests: the controls.
    EditMidiMsg& Editor() { return fEditor; }
    P2MsgList& MessageList() { return fList; }
    Label& RemainingLabel() { return fRemaining; }
    ComboMenu<unsigned long>& TypeMenu() { return fType; }
    ComboMenu<unsigned long>& PolarityMenu() { return fPolarity; }
    Label& PolarityLabel() { return fPolarityLabel; }
    Slider& ThresholdSlider() { return fThreshold; }
    Slider& DecaySlider() { return fDecay; }
    SimpleUIButton& AddButton() { return fAdd; }
    SimpleUIButton& RemoveButton() { return fRemove; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void BuildTypeMenu();
    void RefreshView();
    void UpdatePedal();
    void WritePairs(PedalType2Provider& pedal);
    void ShowRemaining();
    void AddRow();
    void EnableAdd();

    EditMidiMsg fEditor;
    P2MsgList fList;
    ProviderHold<PedalListProvider> fPedals;
    ProviderHold<PedalType2Provider> fPedal;
    Label fRemaining;
    Label fTypeLabel;
    ComboMenu<unsigned long> fType;
    Label fPolarityLabel;
    ComboMenu<unsigned long> fPolarity;
    Slider fThreshold;
    Slider fDecay;
    SimpleUIButton fAdd;
    SimpleUIButton fRemove;
    std::optional<uint32_t> fVersion;
};

} // namespace Velmo
