#pragma once

// Velmo::MMCDevicesPg: the collapsible machine-control panel under the
// transport panel of the device window: one strip per machine of the
// device's transport, rebuilt whenever the list of machines changes. It hides
// itself when there is no machine and reports (this, number of machines) to
// its listener, the window, after every rebuild, so that the window can fit
// its height and move its tabs.
//
// A strip may run the event loop while it acts on the user's report (its
// message box); a list change that arrives meanwhile waits, and the panel is
// rebuilt from the event loop once no strip is acting any more, so that no
// strip is freed under its own handler.
//
// Thread: main.

#include "MMCDevicePg.h"
#include "ProviderHold.h"
#include "ProviderInterfaces.h"
#include "ThreadUtilsMac.h"
#include "ViewMacCarbon.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Velmo {

class MMCDevicesPg : public View, public TransportProvider::Listener, public SimpleMessageProvider {
public:
    // While one lives, a strip is acting on a user's report.
    class HandlerScope {
    public:
        explicit HandlerScope(MMCDevicesPg& panel);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        MMCDevicesPg& fPanel;
    };

    MMCDevicesPg();
    ~MMCDevicesPg() override;

    // Takes the device's transport and hides the panel; the strips come with
    // the transport's first MDMListChanged.
    void Init(MidiInterfaceProvider* device);

    // A change of the list that waits for a strip's handler to end.
    bool IsRebuildPending() const { return fRebuildPending; }

    size_t GetNumStrips() const { return fStrips.size(); }
    MMCDevicePg& Strip(size_t index) { return *fStrips[index]; }

    void MDMListChanged() override;
    void RecordModeChanged(RecordMode mode) override;
    void TransportStateChanged(TransportState state) override;
    void SelectedTimecodeChanged(SYNCCOUNT time) override;
    void LocatePointChanged(uint32_t point, SYNCCOUNT time) override;
    void RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset) override;
    void RecordEnableChanged(uint8_t mdm, uint8_t track, bool on) override;
    void GlobalFlagsChanged() override;
    void RomVersion(uint32_t version, uint32_t networkVersion) override;

private:
    // Runs a waiting rebuild from the event loop.
    class RebuildTimer : public Timer {
    public:
        explicit RebuildTimer(MMCDevicesPg& panel) : fPanel(panel) {}
        void DoTimerCallback() override;

    private:
        MMCDevicesPg& fPanel;
    };

    void Rebuild();

    ProviderHold<TransportProvider> fTransport;
    std::vector<std::unique_ptr<MMCDevicePg>> fStrips;
    uint32_t fHandlerDepth = 0;
    bool fRebuildPending = false;
    RebuildTimer fRebuildTimer;
};

} // namespace Velmo
