#pragma once

// Velmo::TransportPg: the transport panel at the top of every device window.
// It drives the device's transport (stop, play, pause, record, return to
// zero), shows the device's time code in the counter and lets the user type a
// time to locate to, keeps eight locate points (Shift-click stores the
// counter's time, a plain click goes there), and sets the sync source, the
// frame format and the record mode. It shows the firmware version, and asks
// the sync engine for its global parameters once a second so that the
// device's state keeps coming back.
//
// It talks to the device only through the TransportProvider and the
// SMPTEEngineProvider of the device root, so it serves every family that has
// them. The rack sync interface (3) and the sync box (7) get the full panel,
// the other rack interfaces a reduced one (stop and play, no record mode, and
// a counter that sets the SMPTE start time while the sync source is
// "Internal").
//
// Thread: main.

#include "ComboMenu.h"
#include "DevicePrefs.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "SMPTEView.h"
#include "ThreadUtilsMac.h"
#include "ThreeStateButton.h"
#include "TwoStateButton.h"
#include "UString.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class TransportPg : public View,
                    public Timer,
                    public TransportProvider::Listener,
                    public SMPTEEngineProvider::Listener,
                    public SimpleMessageListener {
public:
    static constexpr size_t kLocatePoints = 8;
    static constexpr double kGlobalParametersPeriodSeconds = 1.0;
    // Shift held on a locate button stores the counter's time there.
    static constexpr unsigned long kShiftKey = 0x200;

    TransportPg() = default;
    ~TransportPg() override;

    // Binds the page to the device and lays it out for its type; with
    // preferences that name the device, the stored locate points come back.
    // Starts the page's timer. The window places the page itself.
    // Throws: the image loader's errors for missing artwork.
    void Init(MidiInterfaceProvider* provider, DevicePrefs* prefs);
    // Stores the eight locate points in prefs; nothing when prefs are null or
    // the page never read its locate points (a page whose Init did not get
    // there must not overwrite what is stored).
    void SaveOffPrefs(DevicePrefs* prefs);
    // The space bar: play from stop, else stop. Nothing without a transport.
    void DoSpaceKey();
    // The transport buttons; true when sender was one of them.
    bool MaybeHandleTransportUIMessage(const void* sender, unsigned long value);
    // "Locate to hh : mm : ss / ff, SHIFT click to set" on button index.
    void SetLocateToolTipString(unsigned long index, SYNCCOUNT time);

    SYNCCOUNT GetLocateTime(size_t index) const { return fLocates[index].time; }
    const UString& GetFirmwareText() const { return fFirmwareText; }
    bool HasFullTransport() const { return fFullTransport; }

    // For tests and the window: the controls.
    TwoStateButton& StopButton() { return fStop; }
    TwoStateButton& RewindButton() { return fRewind; }
    ThreeStateButton& PlayButton() { return fPlay; }
    ThreeStateButton& PauseButton() { return fPause; }
    ThreeStateButton& RecordButton() { return fRecord; }
    SMPTEView& Counter() { return fCounter; }
    TwoStateButton& LocateButton(size_t index) { return fLocates[index].button; }
    ComboMenu<unsigned long>& RecordModeMenu() { return fRecordMode; }
    ComboMenu<unsigned long>& SyncSourceMenu() { return fSyncSource; }
    ComboMenu<unsigned long>& FrameFormatMenu() { return fFrameFormat; }

    void DoDraw(DrawingContext& dc) override;
    // Asks the engine for its global parameters.
    void DoTimerCallback() override;

    void MDMListChanged() override;
    void RecordModeChanged(RecordMode mode) override;
    void TransportStateChanged(TransportState state) override;
    void SelectedTimecodeChanged(SYNCCOUNT time) override;
    void LocatePointChanged(uint32_t point, SYNCCOUNT time) override;
    void RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset) override;
    void RecordEnableChanged(uint8_t mdm, uint8_t track, bool on) override;
    void GlobalFlagsChanged() override;
    void RomVersion(uint32_t version, uint32_t networkVersion) override;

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

    void ListenToMessage(const void* sender, unsigned long value) override;

private:
    struct LocatePoint {
        TwoStateButton button;
        SYNCCOUNT time = 0;
    };

    void SetUpControls();
    void SetUpMenus(uint32_t type);
    void FillFrameFormats(bool withFilmRate);
    void ShowLamps();
    // The sync source is "Internal" on a panel without full transport: the
    // counter and the locate points then also set the SMPTE start time.
    bool FollowsStartTime() const;
    bool HandleLocateButton(const void* sender, unsigned long value);

    ProviderHold<MidiInterfaceProvider> fInterface;
    ProviderHold<TransportProvider> fTransport;
    ProviderHold<SMPTEEngineProvider> fEngine;
    uint32_t fBackground = 0;
    UString fFirmwareText;
    TwoStateButton fStop;
    TwoStateButton fRewind;
    ThreeStateButton fPlay;
    ThreeStateButton fPause;
    ThreeStateButton fRecord;
    SMPTEView fCounter;
    ComboMenu<unsigned long> fRecordMode;
    ComboMenu<unsigned long> fSyncSource;
    ComboMenu<unsigned long> fFrameFormat;
    std::array<LocatePoint, kLocatePoints> fLocates;
    bool fFullTransport = false;
    bool fLocatesRead = false;
};

} // namespace Velmo
