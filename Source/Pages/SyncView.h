#pragma once

// Velmo::SyncView: the "Sync" page of every device window. It shows the sync
// status the device reports (status lamps and, on the rack sync interface and
// the sync box, the measured timebase) and edits the time-code and sync
// settings: frame lock and related switches, freewheel, LTC output level,
// still-frame sensitivity, MMC device id, word-clock sample rate and ADAT
// options, and an offset added to the external timebase.
//
// It works only through the device's SMPTEEngineProvider, one operation per
// control, so it serves every family that has one, and shows the engine's
// values again whenever the engine announces a new sync status or offset.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "Slider.h"
#include "StatusView.h"
#include "TextEditBox.h"
#include "ThreeStateButton.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class SyncView : public View, public SMPTEEngineProvider::Listener, private SimpleMessageListener {
public:
    // The lamps, in the order of the flag bits they show: 4, 3, 2, 1, 6, 0.
    static constexpr size_t kLamps = 6;
    // The check boxes, top to bottom.
    enum Box : size_t {
        kFrameLock,
        kGenerateWhenStopped,
        kAutoDetectRate,
        kAutoAdatDetection,
        kAlwaysSendAdat,
        kSuperclock,
        kWordClockToVideo,
        kBoxCount
    };
    // The offset fields: hours, minutes, seconds, frames.
    static constexpr size_t kOffsetFields = 4;

    SyncView() = default;
    ~SyncView() override;

    // Binds the page to the device's engine, lays it out for its type and
    // shows the engine's values.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* provider);
    // Shows the engine's values; tells nobody.
    void RefreshDlg();

    void DoDraw(DrawingContext& dc) override;

    void SmpteFrameFormatChanged(uint8_t format) override;
    void SmpteFreewheelChanged(uint8_t freewheel) override;
    void SmpteOutputVUSettingChanged(uint8_t level) override;
    void SmpteStartTimeChanged(SYNCCOUNT start) override;
    void SmpteOffsetChanged(SYNCCOUNT offset) override;
    void SyncTimebaseAddressChanged(uint8_t source) override;
    void SyncWordClockModeChanged(uint8_t mode) override;
    void SyncWordClockOutputChanged(uint8_t output) override;
    void SyncInputCableAttributeChanged(uint8_t cable, uint8_t value) override;
    void SyncOutputCableAttributeChanged(uint8_t cable, uint8_t value) override;
    void SyncAttributeChanged() override;
    void SyncStillFrameSensitivityChanged(uint8_t value) override;
    void MMCDeviceIDChanged(uint8_t id) override;
    void UpdateMTCTime(SYNCCOUNT time) override;
    void SyncStatusChanged() override;

    // For tests: the controls.
    StatusView& Lamp(size_t index) { return fLamps[index]; }
    CheckBox& CheckBoxAt(Box box) { return fBoxes[box]; }
    Label& TimebaseLabel() { return fTimebase; }
    Slider& OutputSlider() { return fOutputLevel; }
    Slider& StillFrameSlider() { return fStillFrame; }
    ComboMenu<unsigned long>& FreewheelMenu() { return fFreewheel; }
    ComboMenu<unsigned long>& SampleRateMenu() { return fSampleRate; }
    NumericEditBox& MMCIDField() { return fMMCID; }
    NumericEditBox& AdatChainField() { return fAdatChain; }
    NumericEditBox& OffsetField(size_t index) { return fOffset[index]; }
    ThreeStateButton& SignButton() { return fSign; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    bool HandleCheckBox(const void* sender);
    void WriteOffset();
    void SetStillFrameLabel(long value);
    void SetBoxes(bool fullLayout);

    std::array<StatusView, kLamps> fLamps;
    Label fTimebase;
    std::array<CheckBox, kBoxCount> fBoxes;
    Slider fOutputLevel;
    Slider fStillFrame;
    Label fFreewheelLabel;
    ComboMenu<unsigned long> fFreewheel;
    Label fSampleRateLabel;
    ComboMenu<unsigned long> fSampleRate;
    Label fMMCIDLabel;
    NumericEditBox fMMCID;
    Label fAdatChainLabel;
    Label fAdatHoursLabel;
    NumericEditBox fAdatChain;
    Label fOffsetLabel;
    ThreeStateButton fSign;
    std::array<NumericEditBox, kOffsetFields> fOffset;
    ProviderHold<SMPTEEngineProvider> fEngine;
    bool fFull = false;
};

} // namespace Velmo
