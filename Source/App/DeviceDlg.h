#pragma once

// Velmo::DeviceDlg: the window of one connected device. The application makes
// one per interface, binds it to the device with InitData and lists it in the
// "File" menu. The window shows the device's pages in a tab control, carries out
// the commands that act on one device (load and save a configuration file,
// refresh, factory reset, close), remembers its position and tab per device and
// shows the progress overlay while a long operation runs.
//
// Load, save, reset and their message boxes run the event loop while they wait.
// Meanwhile the window counts as busy: it refuses further commands, and the
// application defers destroying it (a rescan, quitting) until the operation has
// returned. The window also holds a reference on its device for the length of
// each operation. A save that waits for the device leaves Refresh and Close
// enabled: either abandons it. The window's dialogs, and the error boxes about
// its device, belong to it.
//
// Thread: main.

#include "CommandRouting.h"
#include "DevicePrefs.h"
#include "MMCDevicesPg.h"
#include "MappingsView.h"
#include "MidiPort.h"
#include "MutingsView.h"
#include "Pedal2View.h"
#include "PedalAndKnobsView.h"
#include "PresetsView.h"
#include "ProgressView.h"
#include "ProviderInterfaces.h"
#include "RoutingsView.h"
#include "SyncView.h"
#include "TabControl.h"
#include "TransportPg.h"
#include "UString.h"
#include "VideoView.h"
#include "ViewWindowMacCarbon.h"

#include <cstdint>
#include <memory>

class CStream;

namespace Velmo {

class DeviceDlg : public RequestHandler,
                  private Window::WindowEventClient,
                  private MidiInterfaceProvider::Listener,
                  public BaseSetupProvider::Listener,
                  private SimpleMessageListener {
public:
    // The pages a device window can show in a tab.
    enum class Page { routings, presets, mutings, mappings, sync, pedalsKnobs, pedal, video };

    DeviceDlg();
    // Saves the preferences and closes the window, abandons a pending save
    // (the old file stays as it was), then lets the device go.
    ~DeviceDlg() override;

    // Binds the window to the device and opens it. Never throws: a failure is
    // shown to the user and the window stays closed; opening it later (from
    // its menu item) is refused with an error.
    void InitData(MidiInterfaceProvider* provider, const OS_OpenParms& ports);
    // true opens the window, or brings it to the front when open; false
    // abandons a pending save (the user is told) and saves the preferences and
    // closes it. Opening throws TempolarisError code 6 when the set-up failed,
    // code 3 when no platform window could be made.
    void ShowWindow(bool show);

    // The device's name: window title and menu item text.
    const UString& GetName() const { return fName; }
    // The platform window, null while closed.
    Window* GetWindow() const { return fWindow; }
    // The device's port, null until set up: the device this window's reports
    // are about.
    const MidiPort* GetPort() const { return fPort; }
    bool IsSavePending() const { return fPendingSave != nullptr; }
    bool IsSetUp() const { return fSetUp; }
    // An operation of this window that runs the event loop is under way.
    bool IsBusy() const { return fBusyDepth > 0; }
    // Such operations of all windows together.
    static uint32_t OperationsUnderWay() { return sOperationsUnderWay; }

    const TabControl& GetTabControl() const { return fTabs; }
    TransportPg& GetTransportPage() { return fTransport; }
    MMCDevicesPg& GetMachineControlPanel() { return fMachineControl; }
    const ProgressView& GetOverlay() const { return fOverlay; }

    bool StopBeingGopher() override;
    void BecomeGopher() override;
    bool CanHandle(CommandSpecifier const& spec) override;
    bool HandleCommand(CommandSpecifier const& spec) override;

    void BaseSetupNameChanged(uint8_t setup) override;
    void BaseSetupChanged(uint8_t setup) override;
    void PresetTriggersChanged() override;

private:
    class Operation;

    void WindowClosedNotification(Window* window) override;
    void DoTextInput(const UString& text, uint32_t modifiers, unsigned char charCode) override;
    void WindowActivationChanged(Window* window, bool active) override;

    void SaveComplete(CStream* stream) override;
    void MidiInterfaceMsg(uint32_t code) override;
    void MemoryRemainingChanged(uint16_t bytes) override;
    void PanicHit(bool on) override;
    // The machine-control panel has been rebuilt with value strips.
    void ListenToMessage(const void* sender, unsigned long value) override;

    void SetUp(const OS_OpenParms& ports);
    void AddTabs(uint32_t type);
    // Sets the page up for the device and answers it with its tab's title.
    View& InitPage(Page page, const char*& title);
    void OpenWindow();
    void CloseByUser();
    void CloseWindow();
    // The pending save ends unwritten, the old file as it was; with tellUser
    // the user learns that the save did not complete.
    void AbandonPendingSave(bool tellUser);
    // Reads the device again; a pending save is abandoned (the protocol never
    // times out, so this is the way out of a save that waits for a lost reply).
    void Refresh();
    void ReadName();
    void LoadConfiguration();
    void SaveConfiguration();
    void FactoryReset();

    ProgressView fOverlay;
    Window* fWindow = nullptr;
    MidiInterfaceProvider* fProvider = nullptr;
    BaseSetupProvider* fBaseSetups = nullptr;
    MidiPort* fPort = nullptr;
    TransportPg fTransport;
    RoutingsView fRoutings;
    PresetsView fPresets;
    MutingsView fMutings;
    MappingsView fMappings;
    SyncView fSync;
    PedalAndKnobsView fPedalsAndKnobs;
    Pedal2View fPedal2;
    VideoView fVideo;
    MMCDevicesPg fMachineControl;
    TabControl fTabs;
    DevicePrefs fPrefs;
    UString fName;
    // As the machine-control panel last reported it.
    float fMachineControlHeight = 0;
    uint8_t fActiveSetup = 0;
    bool fActive = false;
    // Every step of InitData up to opening the window succeeded.
    bool fSetUp = false;
    uint32_t fBusyDepth = 0;
    // The save handed to the device, until it reports SaveComplete.
    std::unique_ptr<CStream> fPendingSave;

    static uint32_t sOperationsUnderWay;
};

} // namespace Velmo
