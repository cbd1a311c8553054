#pragma once

// Velmo::MMCDevicePg: one strip of the machine-control panel, for one tape
// machine or video recorder of the device's transport: its kind and MMC id,
// its eight track record enables (a video recorder has two, and its record
// mode), two per-machine flags, and its offset against the device's time
// code. Every action is written to the transport at once; what the strip
// shows comes from the transport at set-up and from the callbacks the panel
// passes on.
//
// Thread: main.

#include "ComboMenu.h"
#include "Label.h"
#include "OffsetFields.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "ThreeStateButton.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>

namespace Velmo {

class MMCDevicesPg;
class PngImage;

class MMCDevicePg : public View, private SimpleMessageListener {
public:
    static constexpr size_t kTracks = 8;
    static constexpr uint8_t kWaitFlag = 0x20;
    static constexpr uint8_t kSecondFlag = 0x40;

    // panel is told while the strip acts on a user's report.
    explicit MMCDevicePg(MMCDevicesPg& panel);

    // Sets the strip up for the transport's machine.
    // Throws: the image loader's errors for missing artwork.
    void Init(TransportProvider* transport, uint8_t machine);

    // From the panel; each strip keeps what concerns its machine.
    void GlobalFlagsChanged();
    void RequestedOffsetChanged(uint8_t machine, SYNCCOUNT offset);
    void RecordEnableChanged(uint8_t machine, uint8_t track, bool on);

    void DoDraw(DrawingContext& dc) override;

    uint8_t GetMachine() const { return fMachine; }
    uint32_t GetKind() const { return fKind; }

    // For tests: the controls.
    Label& NameLabel() { return fName; }
    ThreeStateButton& RecordEnable(size_t track) { return fRecordEnables[track]; }
    ComboMenu<unsigned long>& RecordModeMenu() { return fRecordMode; }
    CheckBox& WaitFlag() { return fWait; }
    CheckBox& SecondFlag() { return fSecond; }
    OffsetFields& Offset() { return fOffset; }

private:
    void ListenToMessage(const void* sender, unsigned long value) override;
    void HandleRecordEnable(size_t track);
    void HandleRecordMode();
    void HandleFlag(CheckBox& box, uint8_t flag);

    MMCDevicesPg& fPanel;
    ProviderHold<TransportProvider> fTransport;
    const PngImage* fIcon = nullptr;
    const PngImage* fBackground = nullptr;
    Label fName;
    std::array<ThreeStateButton, kTracks> fRecordEnables;
    ComboMenu<unsigned long> fRecordMode;
    CheckBox fWait;
    CheckBox fSecond;
    OffsetFields fOffset;
    uint8_t fMachine = 0;
    uint32_t fKind = 0;
};

} // namespace Velmo
